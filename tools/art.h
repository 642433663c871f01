#pragma once

#include <cstdint>
#include <vector>

#include "tools/bmp.h"

namespace sfd::assetgen {

std::vector<std::uint8_t> MakeTitleBmp();
std::vector<std::uint8_t> MakeIconBmp();

inline constexpr int kTitleWidth = 478;
inline constexpr int kTitleHeight = 375;
inline constexpr int kIconSize = 16;

} // namespace sfd::assetgen
