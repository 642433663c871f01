#pragma once

#include <cstdint>
#include <vector>

namespace sfd::assetgen {

inline constexpr double kSongSeconds = 100.5;

// The whole soundtrack, interleaved stereo 16-bit at kSampleRate.
std::vector<std::int16_t> RenderSong();

} // namespace sfd::assetgen
