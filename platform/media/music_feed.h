#pragma once

#include "core/clock.h"
#include "media/mp3_decoder.h"
#include "media/music_alignment.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What a sound device's thread reads the track from: the decoder, which
// runs there and nowhere else once playing, and the one correction against
// the show. Set up (skipped, positioned, aligned) before the device runs.
class MusicFeed {
public:
    explicit MusicFeed(std::unique_ptr<Mp3Decoder> decoder);

    PcmFormat Format() const { return m_decoder->Format(); }
    // Sample frames of the track taken so far: skipped, dropped or played.

    void Skip(std::int64_t frames);
    // Goes on from that sample frame; the track then stays where it is put.
    void SeekTo(std::int64_t frame);
    // From now on the track is held back, silence in its place, until it
    // is put in place once to agree with the show, for a device that asks
    // for buffers of `buffer_frames` and whose sound comes `latency` after
    // it was handed over.
    void AlignWithTheShow(int buffer_frames, Micros latency);
    // From the program's thread.
    void ShowStarted(Micros at);

    // Fills a whole buffer of `frames` sample frames (interleaved 16-bit),
    // asked for at `now`: silence while the track is held back, else the
    // correction where it is due, the track, and silence after its end.
    // Returns how many frames of the track it holds.
    std::size_t Fill(std::int16_t* out, std::size_t frames, Micros now);

    // The next frame of the track it hands over.
    std::int64_t Position() const { return m_position; }

private:
    // Reads `frames` frames of the track into `out`, `glide` of them left
    // out or played twice where the sound changes least.
    std::size_t ReadGliding(std::int16_t* out, std::size_t frames, std::int64_t glide);

    std::unique_ptr<Mp3Decoder> m_decoder;
    std::size_t m_channels;
    std::int64_t m_position { 0 };
    // Frames of silence still to be put in before the track goes on.
    std::int64_t m_silence { 0 };
    // Frames handed to the device, the track's and silence.
    std::int64_t m_handed { 0 };
    std::optional<MusicAlignment> m_alignment;
    std::vector<std::int16_t> m_scratch;
};
