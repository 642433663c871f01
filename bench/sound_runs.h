#pragma once

#include "bench/figures.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The sound's first seconds at a null sink, recorded at its monitor from
// before the program starts and followed against the decoded track: the
// breaks in it (silence put in, or part of the track left out), and the
// sound against the picture at the first cues with a hit after 1.5 s,
// from outside; under PulseAudio, and under PipeWire through its
// PulseAudio server and through SDL's own PipeWire driver.

enum class SoundPath { PulseAudio, PipeWirePulse, PipeWire };

const char* Describe(SoundPath path);

struct SoundStartRecord {
    SoundPath path { SoundPath::PulseAudio };
    bool followed { false }; // the recording's music found in the track
    // From the music's first sound for two seconds.
    std::vector<std::int64_t> breaks_frames; // as Break::frames
    std::vector<double> breaks_at_ms; // from the music's first sound
    // The track's frame heard first.
    std::optional<std::int64_t> first_frame;
    // Audio minus picture from outside, at the second and third captions.
    std::vector<std::optional<double>> offsets_ms;
    // When song time t was heard less the show's start plus t, each second
    // of song: the sound against the show's own clock, the picture left out.
    std::vector<std::optional<double>> heard_late_ms;
    std::string note; // why a run gave nothing
};

// One run: the program's first `seconds` from its first frame.
SoundStartRecord PlaySoundStart(SoundPath path, int seconds, const std::filesystem::path& keep, int run);

// Whether PipeWire can run here, else why not.
std::optional<std::string> PipeWireMissing();

std::vector<Figure> SoundStartFigures(const std::vector<SoundStartRecord>& runs, std::vector<std::string>& remarks);

// The sound beside CPU burners, `per_core` of them for each core: the
// program's breaks at one null sink and, in the same run, those of paplay
// playing the decoded track at another with the same latency asked for,
// both followed against the track from outside.
struct SoundUnderLoadRecord {
    int burners { 0 };
    bool priority { true };
    int frames { 0 };
    std::optional<int> breaks; // none when the recording was not followed
    std::optional<int> anchor_breaks;
    // The program's breaks that paplay had within 0.1 s too: the sound
    // server's, or the machine's.
    std::optional<int> shared_breaks;
    double longest_ms { 0 };
    double anchor_longest_ms { 0 };
    std::string text; // each break, for a remark
};

// `priority`: whether the program asks for its sound thread's priority;
// `frames`: the device buffer both the program and paplay ask for.
SoundUnderLoadRecord PlayUnderLoad(
    int per_core, int seconds, bool priority, int frames, const std::filesystem::path& keep);
std::vector<Figure> SoundUnderLoadFigures(
    const std::vector<SoundUnderLoadRecord>& runs, std::vector<std::string>& remarks);
