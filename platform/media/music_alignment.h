#pragma once

#include "core/clock.h"

#include <atomic>
#include <cstdint>
#include <optional>

// The one correction of the music against the show. The track starts when
// the creation handler plays it, the show's clock a little later, at the
// sequence start; how much later depends on the machine, and a sound
// device may take its time to start consuming too. Once the show has
// started, the device's thread moves the track, once, so that song time t
// is heard at the show's start plus t: it drops the part of the track it
// is behind by, or puts in silence for what it is ahead by. Nothing links
// the two after that.
//
// The sound of a buffer handed over is taken to be heard `latency` after
// the hand-over, which for SDL's devices is one buffer: what they ask the
// sound server to hold.
class MusicAlignment {
public:
    MusicAlignment(int rate, int buffer_frames, Micros latency);

    // From the program's thread, at the sequence start; later calls are
    // ignored.
    void ShowStarted(Micros at);
    bool Done() const { return m_done; }

    // From the device's thread, before it fills a buffer at `now` that
    // starts at `position`, in sample frames from the track's start: how
    // many frames to drop from the track (positive) or of silence to put
    // in before it (negative); 0 until the correction is due and after it.
    // It is due at the first buffer after the show's start that comes at
    // the device's own pace, a buffer's time or more after the one
    // before: buffers asked for in a burst (the device filling its queue)
    // say little about when they will be heard.
    std::int64_t Before(Micros now, std::int64_t position);

private:
    int m_rate;
    Micros m_buffer_time;
    Micros m_latency;
    static constexpr Micros kNone = INT64_MIN;
    std::atomic<Micros> m_show_start { kNone };
    std::optional<Micros> m_last_buffer;
    std::atomic<bool> m_done { false };
};
