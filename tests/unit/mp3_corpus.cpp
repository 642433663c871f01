#include "mp3_corpus.h"

#include <algorithm>
#include <random>

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Syncsafe(std::uint32_t size)
{
    return { Bytes::value_type((size >> 21) & 0x7F), Bytes::value_type((size >> 14) & 0x7F),
        Bytes::value_type((size >> 7) & 0x7F), Bytes::value_type(size & 0x7F) };
}

Bytes BigEndian(std::uint32_t value)
{
    return { Bytes::value_type(value >> 24), Bytes::value_type(value >> 16), Bytes::value_type(value >> 8),
        Bytes::value_type(value) };
}

Bytes LittleEndian(std::uint32_t value)
{
    return { Bytes::value_type(value), Bytes::value_type(value >> 8), Bytes::value_type(value >> 16),
        Bytes::value_type(value >> 24) };
}

// An APE tag with its header and footer around one item.
Bytes ApeTag()
{
    Bytes item = LittleEndian(4) + LittleEndian(0) + Text("Title") + Bytes { 0 } + Text("song");
    auto block = [&](std::uint32_t flags) {
        return Text("APETAGEX") + LittleEndian(2000) + LittleEndian(std::uint32_t(item.size() + 32)) + LittleEndian(1)
            + LittleEndian(flags) + Bytes(8, 0);
    };
    return block(0xA0000000u) + item + block(0x80000000u);
}

Bytes Id3v1Tag() { return Text("TAG") + Text("Title") + Bytes(120, 0); }

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t length)
{
    from = std::min(from, bytes.size());
    length = std::min(length, bytes.size() - from);
    return Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + length));
}

Bytes Zeroed(Bytes bytes, std::size_t from, std::size_t length)
{
    for (std::size_t i = from; i < std::min(bytes.size(), from + length); ++i)
        bytes[i] = 0;
    return bytes;
}

Bytes Noise(std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (auto& b : bytes)
        b = Bytes::value_type(random());
    return bytes;
}

}

Bytes TinyMp3(int frames)
{
    Bytes frame(kTinyFrameBytes, 0);
    // Sync, MPEG-1, Layer III, no CRC; 128 kbit/s, 44.1 kHz, no padding;
    // mono, original. The 17 bytes of side information and the main data
    // stay zero: no main data, no scale factors, all-zero spectra.
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0xC4;
    Bytes stream;
    for (int i = 0; i < frames; ++i)
        stream = stream + frame;
    return stream;
}

Bytes Id3v2Tag(const Bytes& body, int version, unsigned char flags, std::optional<std::uint32_t> declared)
{
    std::uint32_t size = declared.value_or(std::uint32_t(body.size()));
    Bytes header = Text("ID3") + Bytes { Bytes::value_type(version), 0, flags } + Syncsafe(size);
    Bytes tag = header + body;
    if (flags & 0x10)
        tag = tag + Text("3DI") + Bytes { Bytes::value_type(version), 0, flags } + Syncsafe(size);
    return tag;
}

Bytes Id3v23Frame(const char id[4], std::uint32_t size_field, const std::string& text)
{
    return Bytes(id, id + 4) + BigEndian(size_field) + Bytes { 0, 0 } + Bytes { 0 } + Text(text);
}

Bytes FlipBytes(Bytes bytes, double rate, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (auto& b : bytes) {
        if (chance(random) < rate)
            b = Bytes::value_type(random());
    }
    return bytes;
}

std::vector<CorpusCase> MusicCorpus(const Bytes& real_track)
{
    using enum CorpusCase::Outcome;
    const Bytes tiny = TinyMp3(24);
    const Bytes short_tiny = TinyMp3(3);
    const Bytes padding(64, 0);
    std::vector<CorpusCase> cases = {
        { "Tiny", tiny, Plays, {} },
        // A frame size that makes a tag reader copy gigabytes; the tag is
        // skipped whole by its own header, frames and all.
        { "Id3FrameSize7FFFFFFF", Id3v2Tag(Id3v23Frame("TIT2", 0x7FFFFFFF, "skullfizz") + padding) + short_tiny, Plays,
            {} },
        { "Id3FrameSizeFFFFFFFF", Id3v2Tag(Id3v23Frame("TIT2", 0xFFFFFFFF, "skullfizz") + padding) + short_tiny, Plays,
            {} },
        { "Id3FrameSizePastTheEnd", Id3v2Tag(Id3v23Frame("TPE1", 100000, "x") + padding) + short_tiny, Plays, {} },
        { "Id3v24FrameSizeMaximal", Id3v2Tag(Id3v23Frame("TIT2", 0x7F7F7F7F, "x") + padding, 4) + short_tiny, Plays,
            {} },
        { "TagSizeLargerThanTheFile", Id3v2Tag(Id3v23Frame("TIT2", 5, "name"), 3, 0, 1 << 20) + tiny, Plays, {} },
        { "HugeFakeTag", Id3v2Tag({}, 4, 0, 0x0FFFFFFF) + tiny, Plays, {} },
        { "TagSizeNotSyncsafe", Text("ID3") + Bytes { 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF } + tiny, Plays, {} },
        { "RepeatedTagsWithFooter", Id3v2Tag(padding, 4, 0x10) + Id3v2Tag(Id3v23Frame("TIT2", 5, "name")) + tiny, Plays,
            {} },
        { "TagAndNothingElse", Id3v2Tag(Id3v23Frame("TIT2", 5, "name") + padding), Refused, MusicFault::NotMp3 },
        { "TrailingApeAndId3v1", tiny + ApeTag() + Id3v1Tag(), Plays, {} },
        { "TrailingId3v1Only", short_tiny + Id3v1Tag(), Plays, {} },
        { "CutFrameHeader", tiny + Bytes { 0xFF, 0xFB }, Plays, {} },
        { "CutInsideAFrame", tiny + Slice(tiny, 0, 200), Plays, {} },
        { "ZeroStretchInTheMiddle", Zeroed(tiny, 4000, 3000), Plays, {} },
        { "ZerosBeforeTheAudio", Bytes(3000, 0) + tiny, Plays, {} },
        { "ZerosOnly", Bytes(20000, 0), Refused, MusicFault::NotMp3 },
        { "NoiseOnly", Noise(65536, 20240601), Refused, MusicFault::NotMp3 },
        { "PlainText", Text("This is not music, it is a shopping list.\nEggs\nMilk\n"), Refused, MusicFault::NotMp3 },
        { "Bytes0", {}, Refused, MusicFault::Empty },
        { "Bytes1", { 0xFF }, Refused, MusicFault::NotMp3 },
        { "Bytes4", Slice(tiny, 0, 4), Refused, MusicFault::Damaged },
        { "Bytes10", Slice(tiny, 0, 10), Refused, MusicFault::Damaged },
        { "FlippedTinyRate001", FlipBytes(tiny, 0.01, 1), PlaysOrRefused, {} },
        { "FlippedTinyRate05", FlipBytes(tiny, 0.05, 2), PlaysOrRefused, {} },
    };
    if (real_track.empty())
        return cases;

    // About six seconds of the real track: real Huffman data for the flips.
    const Bytes real = Slice(real_track, 0, 128 * 1024);
    cases.push_back({ "RealStart", real, Plays, {} });
    cases.push_back({ "RealCutMidStream", Slice(real, 0, real.size() / 2 + 77), Plays, {} });
    cases.push_back({ "RealThenNoise", Slice(real, 0, real.size() / 2) + Noise(real.size() / 2, 7), Plays, {} });
    cases.push_back({ "RealWithZeroStretch", Zeroed(real, 40000, 8000), Plays, {} });
    cases.push_back(
        { "RealBehindAFrameSize7FFFFFFF", Id3v2Tag(Id3v23Frame("TIT2", 0x7FFFFFFF, "skullfizz")) + real, Plays, {} });
    const std::pair<const char*, double> rates[]
        = { { "0001", 0.0001 }, { "001", 0.001 }, { "01", 0.01 }, { "05", 0.05 } };
    for (auto [name, rate] : rates) {
        for (std::uint32_t seed : { 1u, 2u, 3u })
            cases.push_back({ std::string("FlippedRealRate") + name + "Seed" + std::to_string(seed),
                FlipBytes(real, rate, seed), PlaysOrRefused, {} });
    }
    return cases;
}
