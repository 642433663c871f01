#pragma once

#include "bench/figures.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A show with its sound through a private PulseAudio daemon (null sink),
// the machine kept busy by two CPU burners or not: how often the stream ran
// dry, and when the track's hits at the countdown and at THANK YOU FOR
// WATCHING! reached the sink against the moments their captions were
// presented, measured twice on the quiet machine: from the program's trace,
// and from outside.
struct PulseShowRecord {
    int buffer_frames { 0 };
    bool busy { false }; // with the two burners
    int underruns { 0 };
    // Audio minus picture at THREE, TWO, ONE, HONK HONK! and THANK YOU FOR
    // WATCHING!, in ms, from the trace: the moment the hit reaches the sink
    // (first buffer, plus the stream latency the daemon reports, plus its
    // song time) less the end of the caption's present.
    std::vector<std::optional<double>> cue_offsets_ms;
    // The same from outside: the moment the sink's monitor heard it, on the
    // monitor's capture clock, less the arrival of the caption's X damage.
    // Empty on the busy machine.
    std::vector<std::optional<double>> independent_offsets_ms;
    // Outside less trace, for the sound and for the picture.
    std::vector<std::optional<double>> heard_difference_ms;
    std::vector<std::optional<double>> shown_difference_ms;
    // From the play to the first buffer with music, by the trace.
    std::optional<double> play_to_audio_ms;
    // The recording's first sound on the capture clock less where the trace
    // and the daemon's latency put it.
    std::optional<double> first_sound_difference_ms;
    // The capture clock's line: its rate against the nominal one in parts
    // per million, the median distance of its reads from it, how many of
    // the reads it kept of how many.
    std::optional<double> clock_rate_ppm;
    std::optional<double> clock_spread_ms;
    std::size_t clock_reads_kept { 0 };
    std::size_t clock_reads { 0 };
    double worst_score { 1 }; // of the cues' alignments
    // The sink latency the recorder asked for, and the one the program's
    // stream asked for by the daemon's log.
    double recorder_latency_ms { 0 };
    std::optional<double> program_sink_latency_ms;
    // The stream's and the sink's latency as the daemon reports them.
    std::optional<double> latency_ms;
    // From outside, on the quiet machine: when the sound of a buffer was
    // heard after the program handed it over (the median of the buffers
    // after the track's glide), and how long after the show's clock the
    // countdown's hits were heard and their captions seen (medians): the
    // terms of audio minus picture.
    std::optional<double> heard_latency_ms;
    std::optional<double> sound_after_clock_ms;
    std::optional<double> picture_after_clock_ms;
    // From the press of Escape to the end of the process.
    std::optional<double> exit_ms;
};

// Busy: two CPU burners run beside it. The seconds count from the first
// frame; those of THANK YOU FOR WATCHING! need 84.
PulseShowRecord PlayPulseShow(int buffer_frames, int seconds, bool busy, const std::filesystem::path& keep);

std::vector<Figure> PulseShowFigures(const PulseShowRecord& show, bool with_goals, std::vector<std::string>& remarks);

// The program against a sound server that takes connections and answers
// nothing (a daemon stopped with SIGSTOP): from Escape to the process's end
// when it stops in the middle of the show, and from the start to the error
// box when it was stopped before.
struct StalledServerRecord {
    std::optional<double> exit_ms;
    std::optional<double> start_to_box_ms;
};
StalledServerRecord PlayStalledServer();
std::vector<Figure> StalledServerFigures(const StalledServerRecord& record, const PulseShowRecord& quiet);
