#include "media/music_file.h"

#include <algorithm>
#include <cstring>

namespace {

struct FaultText {
    MusicFault fault;
    const char* text; // "%s" stands for the detail
};

// One sentence per cause; each is the end of "Cannot play <path>: ".
constexpr FaultText kFaultTexts[] = {
    { MusicFault::Missing, "the file does not exist." },
    { MusicFault::Unreadable, "there is no permission to read the file." },
    { MusicFault::NotRegular, "it is %s, not a regular file." },
    { MusicFault::Empty, "the file is empty." },
    { MusicFault::TooLarge, "the file is larger than 64 MiB." },
    { MusicFault::NotMp3, "it is not an MP3 file (no MPEG audio found)." },
    { MusicFault::Damaged, "the file is damaged beyond playing." },
    { MusicFault::NoSoundOutput, "no sound output is available (%s)." },
    { MusicFault::Unopenable, "the file cannot be read (%s)." },
};

[[noreturn]] void Fail(MusicFault fault, const std::string& path, const std::string& detail = {})
{
    throw MusicError(MusicSentence(fault, path, detail));
}

std::uint32_t Syncsafe(const unsigned char* p) { return std::uint32_t(p[0]) << 21 | p[1] << 14 | p[2] << 7 | p[3]; }

std::uint32_t LittleEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// An ID3v2 header or footer ("ID3" or "3DI") at p, with at least 10 bytes
// there: version 2 to 4, a known revision and a size of four 7-bit bytes.
bool IsId3v2Header(const unsigned char* p, const char* magic)
{
    if (std::memcmp(p, magic, 3) != 0)
        return false;
    if (p[3] < 2 || p[3] > 4 || p[4] == 0xFF)
        return false;
    return (p[6] | p[7] | p[8] | p[9]) < 0x80;
}

// The whole tag's length from its header: header, body and the footer
// that flag 0x10 announces.
std::size_t Id3v2Length(const unsigned char* p) { return 10 + std::size_t(Syncsafe(p + 6)) + ((p[5] & 0x10) ? 10 : 0); }

}

std::string MusicSentence(MusicFault fault, const std::string& path, const std::string& detail)
{
    std::string text = "Cannot play " + path + ": ";
    for (const auto& entry : kFaultTexts) {
        if (entry.fault != fault)
            continue;
        std::string_view rest = entry.text;
        if (auto at = rest.find("%s"); at != std::string_view::npos)
            return text.append(rest.substr(0, at)).append(detail).append(rest.substr(at + 2));
        return text.append(rest);
    }
    return text + "it cannot be played.";
}

MusicFile ReadOpenMusicFile(
    std::uintmax_t size, const std::function<std::size_t(std::span<unsigned char>)>& read, const std::string& path)
{
    if (size > kMusicSizeLimit)
        Fail(MusicFault::TooLarge, path);
    // Read to the end rather than trust the size: the file may be growing.
    // One byte past the limit is enough to tell.
    std::vector<unsigned char> bytes(std::size_t(size) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used > kMusicSizeLimit)
                Fail(MusicFault::TooLarge, path);
            bytes.resize(std::min(used * 2, kMusicSizeLimit + 1));
        }
        std::size_t got = read(std::span<unsigned char>(bytes).subspan(used));
        if (got == 0)
            break;
        used += got;
    }
    bytes.resize(used);
    return CheckMusicBytes(std::move(bytes), path);
}

MusicFile CheckMusicBytes(std::vector<unsigned char> bytes, const std::string& path)
{
    if (bytes.size() > kMusicSizeLimit)
        Fail(MusicFault::TooLarge, path);
    if (bytes.empty())
        Fail(MusicFault::Empty, path);
    MusicFile music;
    music.bytes = std::move(bytes);
    music.bytes.shrink_to_fit();

    AudioBounds audio = FindAudio(music.bytes);
    if (audio.begin >= audio.end)
        Fail(MusicFault::NotMp3, path);
    music.audio_begin = audio.begin;
    music.audio_end = audio.end;
    return music;
}

AudioBounds FindAudio(std::span<const unsigned char> bytes)
{
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    const unsigned char* data = bytes.data();

    // Leading ID3v2 tags, possibly several in a row. A header whose tag
    // would run past the end is no tag we can skip: only its ten bytes go,
    // and the decoder looks for the audio behind them.
    while (end - begin >= 10 && IsId3v2Header(data + begin, "ID3")) {
        std::size_t length = Id3v2Length(data + begin);
        begin += length <= end - begin ? length : 10;
    }

    // Trailing tags in any order: ID3v1 (128 bytes, "TAG") with the
    // optional extended block before it (227 bytes, "TAG+"), APE (a
    // 32-byte footer "APETAGEX" whose size counts the items and the footer,
    // plus a 32-byte header when flagged), and an appended ID3v2 tag
    // ending in its footer "3DI".
    for (bool found = true; found;) {
        found = false;
        std::size_t left = end - begin;
        if (left >= 128 && std::memcmp(data + end - 128, "TAG", 3) == 0) {
            end -= 128;
            if (end - begin >= 227 && std::memcmp(data + end - 227, "TAG+", 4) == 0)
                end -= 227;
            found = true;
            continue;
        }
        if (left >= 32 && std::memcmp(data + end - 32, "APETAGEX", 8) == 0) {
            const unsigned char* footer = data + end - 32;
            std::uint64_t size = LittleEndian32(footer + 12);
            std::uint32_t flags = LittleEndian32(footer + 20);
            if (flags & 0x80000000u)
                size += 32;
            if (size >= 32 && size <= left) {
                end -= std::size_t(size);
                found = true;
                continue;
            }
        }
        if (left >= 10 && IsId3v2Header(data + end - 10, "3DI")) {
            std::size_t length = 20 + std::size_t(Syncsafe(data + end - 10 + 6));
            if (length <= left) {
                end -= length;
                found = true;
            }
        }
    }
    return { begin, end };
}

bool StartsWithMpegHeader(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 4)
        return false;
    const unsigned char* p = bytes.data();
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    int version = (p[1] >> 3) & 3; // 1 is reserved
    int layer = (p[1] >> 1) & 3; // 0 is reserved
    int bitrate = p[2] >> 4; // 15 is invalid
    int rate = (p[2] >> 2) & 3; // 3 is reserved
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}
