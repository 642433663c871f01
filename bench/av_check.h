#pragma once

#include "bench/trace_log.h"
#include "support/align.h"
#include "support/monitor_recorder.h"
#include "support/screen_watch.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Sound against picture from outside the program: when the null sink's
// monitor heard each cue's moment of the track, and when the cue's caption
// reached the screen by X DAMAGE. The trace only says which damage belongs
// to which cue.

struct AvCue {
    const char* timer;
    std::int64_t interval_ms;
    const char* caption;
};

struct AvCueCheck {
    // The recording's frame at which the track's song time `interval` lies.
    std::optional<std::int64_t> frame;
    double score { 0 }; // of the alignment, 1 for an exact copy
    std::optional<double> heard_us; // that frame on the capture clock
    std::optional<double> shown_us; // the caption's damage came in
    std::optional<double> OffsetMs() const
    {
        if (!heard_us || !shown_us)
            return std::nullopt;
        return (*heard_us - *shown_us) / 1000.0;
    }
};

struct AvCheck {
    std::optional<LineFit> clock; // capture clock: recorded frame to monotonic µs
    std::optional<double> first_sound_us; // the recording's first sound on that clock
    std::optional<std::int64_t> first_heard_track; // the track's frame heard first
    Following path; // the track followed through the recording
    std::vector<AvCueCheck> cues;
};

// The damage of the caption of a cue: the paint that follows the cue's
// first tick at or after `from`, and the first damage of most of the screen
// at or after that paint's present began. The trace only picks the damage.
const ScreenDamage* CueDamage(const std::vector<ScreenDamage>& damage, std::int64_t screen_area, const TraceLog& trace,
    std::string_view timer, std::int64_t from = INT64_MIN);

// The track's own PCM as the program decodes it, mono, once per process.
const std::vector<float>& TrackMono(const std::string& path);

AvCheck CheckAv(const MonitorRecording& recording, const std::vector<ScreenDamage>& damage, std::int64_t screen_area,
    const TraceLog& trace, std::span<const AvCue> cues, const std::vector<float>& track);
