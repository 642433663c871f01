#pragma once

#include "core/clock.h"

#include <atomic>
#include <cstdint>
#include <optional>

// The one correction of the music against the show. The device starts
// when the creation handler plays the track, the show's clock a little
// later, at the sequence start; how much later depends on the machine,
// and a sound device may take its time to start consuming too. Once the
// show has started, the device's thread puts the track in place, once, so
// that song time t is heard at the show's start plus t: it drops the part
// of the track the show is past, or puts in silence for what it is ahead
// by. The feed holds the track back until then, so that the correction
// comes before anything of it is heard: moved while it plays, the music
// would jump or fall silent. Nothing links the two after that.
//
// The sound of a buffer handed over is taken to be heard `latency` after
// the hand-over.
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
    // say little about when they will be heard. A show that has not
    // started kShowAwaited after the first buffer never will (its start-up
    // failed): the correction is then given up, and Done.
    std::int64_t Before(Micros now, std::int64_t position);

    // From the device's thread, at every buffer from the correction's on,
    // the track in place for it: how many of its next `frames` frames to
    // leave out (positive) or to play twice (negative), the buffer asked
    // for at `now` after `handed` frames went to the device, the track at
    // `position`. One buffer's moment tells when it is heard only to within
    // the device's own rhythm: the sound server takes the data in pieces of
    // its own size, and a buffer's latency goes up and down by one of them.
    // The buffers that follow, averaged, tell it better, and the track
    // glides to that place, a frame in kGlideSpacing at most (0.2 %, too
    // little to be heard), for kGlideTime after the correction.
    std::int64_t Glide(Micros now, std::int64_t handed, std::int64_t position, std::int64_t frames);

    static constexpr Micros kShowAwaited = 5000000;
    static constexpr std::int64_t kGlideSpacing = 512;
    static constexpr Micros kGlideTime = 15000000;

private:
    int m_rate;
    Micros m_buffer_time;
    Micros m_latency;
    static constexpr Micros kNone = INT64_MIN;
    std::atomic<Micros> m_show_start { kNone };
    std::optional<Micros> m_first_buffer;
    std::optional<Micros> m_last_buffer;
    std::atomic<bool> m_done { false };
    // The glide: when it ends, the buffers' moments less the device's time
    // of what went before each, and the frames played since its last move.
    std::optional<Micros> m_glide_end;
    double m_early_sum { 0 };
    std::int64_t m_buffers { 0 };
    std::int64_t m_budget_frames { 0 };
};
