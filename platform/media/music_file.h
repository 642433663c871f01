#pragma once

#include "core/music_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The music file is the one input the program takes from outside, so it is
// opened, checked and read by our own code before any decoder sees a byte.

// Why a track cannot be played: one plain sentence each.
enum class MusicFault {
    Missing,
    Unreadable,
    NotRegular,
    Empty,
    TooLarge,
    NotMp3,
    Damaged,
    NoSoundOutput,
    Unopenable, // any other failure of the system to open or read it
};

// The largest file taken; the track itself is about 2 MB.
constexpr std::size_t kMusicSizeLimit = std::size_t(64) << 20;

// "Cannot play <path>: ...", ending in a full stop. `detail` is the kind of
// file for NotRegular ("a directory"), the list of what was tried for
// NoSoundOutput ("PulseAudio and ALSA") and the system's text for
// Unopenable; empty where the cause needs none.
std::string MusicSentence(MusicFault fault, const std::string& path, const std::string& detail = {});

// The whole file in memory and the stretch of it that holds the audio, the
// tags at either end left out.
struct MusicFile {
    std::vector<unsigned char> bytes;
    std::size_t audio_begin { 0 };
    std::size_t audio_end { 0 };

    std::span<const unsigned char> Audio() const
    {
        return std::span<const unsigned char>(bytes).subspan(audio_begin, audio_end - audio_begin);
    }
};

// Opens the path without blocking and without following it into anything
// but a regular file, and reads it whole. Throws MusicError with the
// sentence of the cause.
MusicFile ReadMusicFile(const std::string& path);

// The rest of ReadMusicFile, the same on every system, once the file is
// open and known to be a regular one of `size` bytes: reads it to the end
// with `read` (which fills some of the span it is given, returns how much,
// 0 at the end, and throws on a failure) and checks the bytes.
MusicFile ReadOpenMusicFile(
    std::uintmax_t size, const std::function<std::size_t(std::span<unsigned char>)>& read, const std::string& path);

// The checks ReadMusicFile makes on the bytes it has read: within the size
// limit, not empty, and some audio between the tags. Throws MusicError with
// the sentence of the cause, naming `path`.
MusicFile CheckMusicBytes(std::vector<unsigned char> bytes, const std::string& path);

// Where the audio lies between the leading ID3v2 tags and the trailing
// APE, ID3v1 and appended ID3v2 tags. Every size is checked against the
// bytes at hand; a tag header that does not hold up is not skipped whole.
struct AudioBounds {
    std::size_t begin { 0 };
    std::size_t end { 0 };
};
AudioBounds FindAudio(std::span<const unsigned char> bytes);

// Whether the bytes start with a plausible MPEG audio frame header.
bool StartsWithMpegHeader(std::span<const unsigned char> bytes);
