#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// One input of the music fuzzer, run the way the program runs its track:
// the bytes through the checks that ReadMusicFile makes and the decoder's
// probe that OpenMp3 makes, the start of the device's buffer skipped
// (SkipStart), a seek where the show starts later (PlayFrom), then reads of
// the device's buffer size (Fill), up to a few seconds of sound.
//
// The last kStepBytes bytes of an input choose the steps and the rest is the
// file, so that the fuzzer can change the one without the other: two bytes
// (big-endian) of the moment to start at in steps of 2 ms, 0 playing from
// the start, and one byte choosing the device's buffer size. An input
// shorter than that is all file, run with the program's own steps.
constexpr std::size_t kStepBytes = 3;

struct MusicInputRun {
    std::string refusal; // the sentence, where the track is refused
    std::size_t frames { 0 }; // sample frames read after the skip and the seek
    std::string broken; // the first promise of the decoder that the run saw broken
};

MusicInputRun RunMusicInput(std::span<const unsigned char> input);

// The file as an input with the program's own steps: the device's buffer
// that it asks for, started `start_at_ms` into the show (rounded down to
// the 2 ms steps).
std::vector<unsigned char> MusicInput(std::span<const unsigned char> file, unsigned start_at_ms = 0);
