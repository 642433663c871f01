#pragma once

#include "figures.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A whole show with its sound through a private PulseAudio daemon (null
// sink), the machine kept busy by two CPU burners: how often the stream
// ran dry, and when the countdown's attacks reached the sink against the
// moments their captions were presented.
struct PulseShowRecord {
    int buffer_frames { 0 };
    bool busy { false }; // with the two burners
    int underruns { 0 };
    // Audio minus picture at THREE, TWO, ONE and HONK HONK!, in ms: the
    // moment the attack reaches the sink (first buffer, plus the stream
    // latency the daemon reports, plus its song time) less the end of the
    // caption's present. Empty without the figures.
    std::vector<std::optional<double>> cue_offsets_ms;
    // The stream's and the sink's latency as the daemon reports them.
    std::optional<double> latency_ms;
    // From the press of Escape to the end of the process.
    std::optional<double> exit_ms;
};

// Busy: two CPU burners run beside it.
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
