#pragma once

#include "media/music_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A small MP3 made by hand: MPEG-1 Layer III frames at 44.1 kHz and
// 128 kbit/s, mono, with empty side information (they decode to silence,
// 1152 samples each).
Bytes TinyMp3(int frames);
constexpr int kTinyFrameBytes = 417;

// An ID3v2 tag: the 10-byte header (version 2.`version`, `flags`, the
// syncsafe `declared` size, or the body's size when not given), then
// `body`.
Bytes Id3v2Tag(
    const Bytes& body, int version = 3, unsigned char flags = 0, std::optional<std::uint32_t> declared = std::nullopt);
// One ID3v2.3 text frame with its size field as given, whatever the text.
Bytes Id3v23Frame(const char id[4], std::uint32_t size_field, const std::string& text);

// Every byte flipped with the given probability, from a fixed seed.
Bytes FlipBytes(Bytes bytes, double rate, std::uint32_t seed);

Bytes operator+(Bytes a, const Bytes& b);

// What a case must do: play to its end, be refused with the sentence of a
// cause, or either (the damage is random).
struct CorpusCase {
    std::string name;
    Bytes bytes;
    enum class Outcome { Plays, Refused, PlaysOrRefused } outcome;
    std::optional<MusicFault> fault; // for Refused
};

// The fuzz corpus: hand-made damage around the tiny MP3 and, for the byte
// flips, the start of the real track at `real_track` (skipped when empty).
std::vector<CorpusCase> MusicCorpus(const Bytes& real_track);
