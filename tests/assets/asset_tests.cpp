#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tools/art.h"
#include "tools/song.h"
#include "tools/synth.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kAssets = SFD_ASSETS_DIR;

Bytes ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::uint32_t Le(const Bytes& b, std::size_t at, int size)
{
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// A scratch path private to this process, so parallel test runs don't collide.
fs::path Scratch(const std::string& name)
{
    return fs::temp_directory_path() / ("sfd_asset_" + std::to_string(::getpid()) + "_" + name);
}

int RunCommand(const std::string& cmd) { return std::system(cmd.c_str()); }

// --- title picture -------------------------------------------------------------

struct Rgb {
    int r, g, b;
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

class Title : public ::testing::Test {
protected:
    static constexpr int kW = 478, kH = 375, kStride = 1436;
    Bytes bmp = ReadFile(kAssets / "title.bmp");

    Rgb At(int x, int y) const
    { // top-down coordinates over bottom-up rows
        const std::size_t p = 54 + static_cast<std::size_t>(kH - 1 - y) * kStride + static_cast<std::size_t>(x) * 3;
        return { bmp.at(p + 2), bmp.at(p + 1), bmp.at(p) };
    }
};

struct Field {
    std::size_t offset;
    int size;
    std::uint32_t expected;
};

TEST_F(Title, HeaderFieldsMatchTheLayoutTheProgramLoads)
{
    const Field fields[] = {
        { 0, 2, 0x4D42 },
        { 2, 4, 538554 },
        { 6, 2, 0 },
        { 8, 2, 0 },
        { 10, 4, 54 },
        { 14, 4, 40 },
        { 18, 4, 478 },
        { 22, 4, 375 },
        { 26, 2, 1 },
        { 28, 2, 24 },
        { 30, 4, 0 },
        { 34, 4, 538500 },
        { 38, 4, 2834 },
        { 42, 4, 2834 },
        { 46, 4, 0 },
        { 50, 4, 0 },
    };
    ASSERT_EQ(bmp.size(), 538554u);
    for (const Field& f : fields)
        EXPECT_EQ(Le(bmp, f.offset, f.size), f.expected) << "at offset " << f.offset;
    for (int row = 0; row < kH; ++row)
        for (int pad = 1434; pad < kStride; ++pad)
            ASSERT_EQ(bmp[54 + static_cast<std::size_t>(row) * kStride + pad], 0) << "row " << row;
}

TEST_F(Title, ShowsRedLetteringAGreenMascotAndAGreyBoxOnWhite)
{
    ASSERT_EQ(bmp.size(), 538554u);
    for (auto [x, y] : { std::pair { 0, 0 }, { kW - 1, 0 }, { 0, kH - 1 }, { kW - 1, kH - 1 } }) {
        const Rgb c = At(x, y);
        EXPECT_TRUE(c.r == 255 && c.g == 255 && c.b == 255) << "corner " << x << "," << y;
    }
    long red = 0, black = 0, green = 0, grey = 0, inked = 0;
    std::set<Rgb> colours;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb c = At(x, y);
            colours.insert(c);
            if (c.r == 255 && c.g == 255 && c.b == 255)
                continue;
            ++inked;
            const int hi = std::max({ c.r, c.g, c.b }), lo = std::min({ c.r, c.g, c.b });
            if (hi < 40)
                ++black;
            else if (c.r >= 150 && c.r > c.g + 80 && c.r > c.b + 80)
                ++red;
            else if (c.g >= 100 && c.g > c.r + 30 && c.g > c.b + 40)
                ++green;
            else if (hi - lo <= 20 && lo >= 60 && hi <= 225)
                ++grey;
        }
    const long total = static_cast<long>(kW) * kH;
    EXPECT_GT(inked, total / 10);
    EXPECT_GT(red, total / 50);
    EXPECT_GT(black, total / 100);
    EXPECT_GT(green, total / 50);
    EXPECT_GT(grey, total / 200);
    // A limited pixel-art palette: no smoothing or gradients crept in.
    EXPECT_GE(colours.size(), 16u);
    EXPECT_LE(colours.size(), 40u);
}

// --- icon ----------------------------------------------------------------------

TEST(Icon, IsA16x16PalettedPictureWithAMagentaKey)
{
    const Bytes bmp = ReadFile(kAssets / "icon.bmp");
    ASSERT_GE(bmp.size(), 54u + 1024u + 256u);
    EXPECT_EQ(Le(bmp, 0, 2), 0x4D42u);
    EXPECT_EQ(Le(bmp, 2, 4), bmp.size());
    EXPECT_EQ(Le(bmp, 14, 4), 40u);
    EXPECT_EQ(Le(bmp, 18, 4), 16u);
    EXPECT_EQ(Le(bmp, 22, 4), 16u);
    EXPECT_EQ(Le(bmp, 28, 2), 8u);
    EXPECT_EQ(Le(bmp, 30, 4), 0u);
    const std::uint32_t pixels = Le(bmp, 10, 4);
    ASSERT_EQ(pixels, 54u + 1024u);
    ASSERT_EQ(bmp.size(), pixels + 256u);

    auto entry = [&](int i) { return Rgb { bmp[54 + i * 4 + 2], bmp[54 + i * 4 + 1], bmp[54 + i * 4] }; };
    const Rgb key = entry(0);
    EXPECT_TRUE(key.r == 255 && key.g == 0 && key.b == 255);

    std::set<int> used;
    int transparent = 0, green = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const int idx = bmp[pixels + i];
        used.insert(idx);
        const Rgb c = entry(idx);
        if (idx == 0)
            ++transparent;
        else
            EXPECT_FALSE(c.r == 255 && c.g == 0 && c.b == 255) << "index " << idx << " is magenta too";
        if (c.g > c.r + 30 && c.g > c.b + 40)
            ++green;
    }
    EXPECT_GE(transparent, 16);
    EXPECT_GE(green, 40);
    EXPECT_GT(used.size(), 6u);
    for (std::uint32_t corner : { 0u, 15u, 240u, 255u })
        EXPECT_EQ(bmp[pixels + corner], 0) << "corner " << corner;
}

TEST(Generators, CommittedPicturesMatchWhatTheGeneratorsDrawNow)
{
    EXPECT_TRUE(ReadFile(kAssets / "title.bmp") == sfd::assetgen::MakeTitleBmp()) << "run `make assets`";
    EXPECT_TRUE(ReadFile(kAssets / "icon.bmp") == sfd::assetgen::MakeIconBmp()) << "run `make assets`";
}

// --- soundtrack ----------------------------------------------------------------

struct Pcm {
    int rate = 0, channels = 0;
    std::vector<std::int16_t> samples;
    double Seconds() const { return channels ? static_cast<double>(samples.size()) / channels / rate : 0; }

    // RMS of the channel average over [t0, t1), in full-scale units.
    double Rms(double t0, double t1) const
    {
        const auto a = static_cast<std::size_t>(std::max(0.0, t0) * rate), b = static_cast<std::size_t>(t1 * rate);
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = a; i < b && (i + 1) * channels <= samples.size(); ++i, ++n) {
            double m = 0;
            for (int c = 0; c < channels; ++c)
                m += samples[i * channels + c];
            m /= channels * 32768.0;
            sum += m * m;
        }
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    }
};

Pcm ParseWav(const Bytes& w)
{
    Pcm p;
    if (w.size() < 12 || std::memcmp(w.data(), "RIFF", 4) || std::memcmp(w.data() + 8, "WAVE", 4))
        return p;
    for (std::size_t at = 12; at + 8 <= w.size();) {
        const std::uint32_t len = Le(w, at + 4, 4);
        if (!std::memcmp(w.data() + at, "fmt ", 4)) {
            p.channels = static_cast<int>(Le(w, at + 10, 2));
            p.rate = static_cast<int>(Le(w, at + 12, 4));
        } else if (!std::memcmp(w.data() + at, "data", 4)) {
            const std::size_t n = std::min<std::size_t>(len, w.size() - at - 8) / 2;
            p.samples.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                p.samples[i] = static_cast<std::int16_t>(Le(w, at + 8 + 2 * i, 2));
        }
        at += 8 + len + (len & 1);
    }
    return p;
}

class Track : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const fs::path wav = Scratch("decoded.wav");
        const std::string cmd = std::string("\"") + SFD_LAME + "\" --quiet --decode \""
            + (kAssets / "skullfizz.mp3").string() + "\" \"" + wav.string() + "\"";
        exit_code = RunCommand(cmd);
        pcm = ParseWav(ReadFile(wav));
        fs::remove(wav);
    }
    static inline int exit_code = -1;
    static inline Pcm pcm;
};

TEST_F(Track, DecodesToAtLeast95SecondsOfStereoWithNoSilentSecondAndNoClipping)
{
    ASSERT_EQ(exit_code, 0);
    EXPECT_EQ(pcm.rate, 44100);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_GE(pcm.Seconds(), 95.0);
    for (int s = 0; s < 94; ++s)
        EXPECT_GT(pcm.Rms(s, s + 1), 0.005) << "second " << s << " is silent";
    const auto [lo, hi] = std::minmax_element(pcm.samples.begin(), pcm.samples.end());
    ASSERT_FALSE(pcm.samples.empty());
    EXPECT_GT(*lo, -32768);
    EXPECT_LT(*hi, 32767);
}

TEST_F(Track, HitsLandOnTheShowsCues)
{
    ASSERT_EQ(exit_code, 0);
    // Cue times of the show, in seconds: each needs a clear attack right after it, not before.
    const double cues[] = { 1.700, 3.922, 8.402, 10.312, 13.338, 15.233, 17.598, 18.568, 19.420, 21.153, 25.575, 33.126,
        52.429, 67.839, 81.200, 93.275 };
    for (double c : cues) {
        const double before = pcm.Rms(c - 0.05, c - 0.005), after = pcm.Rms(c, c + 0.05);
        EXPECT_GT(after, 1.8 * before) << "no hit at " << c << " s";
    }
}

TEST(Generators, CommittedTrackMatchesWhatTheSynthesizerRendersNow)
{
    const fs::path wav = Scratch("render.wav"), mp3 = Scratch("render.mp3");
    sfd::assetgen::WriteFile(wav.string(), sfd::assetgen::EncodeWav(sfd::assetgen::RenderSong()));
    const std::string cmd = std::string("\"") + SFD_LAME + "\" " + SFD_LAME_OPTIONS + " \"" + wav.string() + "\" \""
        + mp3.string() + "\"";
    ASSERT_EQ(RunCommand(cmd), 0);
    const Bytes fresh = ReadFile(mp3);
    fs::remove(wav);
    fs::remove(mp3);
    EXPECT_TRUE(fresh == ReadFile(kAssets / "skullfizz.mp3")) << "run `make assets`";
}

} // namespace
