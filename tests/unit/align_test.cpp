#include "media/mp3_decoder.h"
#include "support/align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The benchmark's check from outside finds the track's hits in a recording
// of the sink and reads the recording's clock from its reads; both must
// hold up where the recording is quieter, noisy or starts with reads far off.

namespace {

constexpr int kRate = 44100;

// A tenth of a second of noise with a tone, over and over with a little
// change each time: a beat that gives the correlation many near peaks.
std::vector<float> Beats(std::size_t length)
{
    std::vector<float> signal(length);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double noise = double(seed >> 8) / double(1 << 24) - 0.5;
        std::size_t beat = i / (kRate / 10);
        double tone = std::sin(double(i % (kRate / 10)) * (0.05 + 0.001 * double(beat % 7)));
        signal[i] = float(8000.0 * tone + 3000.0 * noise);
    }
    return signal;
}

} // namespace

TEST(AlignStretch, FindsAKnownLagWithinASample)
{
    struct Case {
        const char* what;
        std::int64_t lag;
        float gain;
        float noise;
    };
    const Case cases[] = {
        { "an exact copy further in", 1234, 1.0f, 0.0f },
        { "a quieter, noisy copy further back", -2047, 0.5f, 2000.0f },
        { "an odd lag of a few samples", 3, 1.0f, 0.0f },
        { "a lag near the end of the range", 5990, 1.0f, 500.0f },
    };
    std::vector<float> signal = Beats(kRate * 3);
    for (const auto& c : cases) {
        std::vector<float> recording(signal.size());
        std::uint32_t seed = 99;
        for (std::size_t i = 0; i < recording.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            float noise = c.noise * (float(seed >> 8) / float(1 << 24) - 0.5f);
            auto from = std::int64_t(i) - c.lag;
            float heard = from >= 0 && from < std::int64_t(signal.size()) ? signal[std::size_t(from)] : 0.0f;
            recording[i] = c.gain * heard + noise;
        }
        auto found = AlignStretch(signal, recording, kRate, kRate, -6000, 6000);
        ASSERT_TRUE(found) << c.what;
        EXPECT_LE(std::llabs(found->lag - c.lag), 1) << c.what;
        EXPECT_GT(found->score, 0.9) << c.what;
    }
}

TEST(AlignStretch, RefusesASilentStretchAndLagsOutsideTheRecording)
{
    std::vector<float> silence(kRate, 0.0f);
    std::vector<float> signal = Beats(kRate);
    EXPECT_FALSE(AlignStretch(silence, signal, 0, kRate / 2, -100, 100));
    // Every lag would put the stretch past the recording's end.
    EXPECT_FALSE(AlignStretch(signal, signal, kRate / 2, kRate / 4, kRate, kRate + 100));
}

TEST(FitLineRobust, StandsAStaleMinorityAndLateReads)
{
    // Reads of 512 frames, each 11.6 ms, on a clock 84 ppm fast, the first
    // third with a latency 0.6 s off and a few others late.
    const double per_frame = 1e6 / kRate;
    std::vector<Point> points;
    for (int i = 0; i < 600; ++i) {
        double x = 512.0 * i;
        double y = 5000.0 + x * per_frame * (1 - 84e-6) + (i % 3) * 30.0;
        if (i < 200)
            y += 586000.0;
        if (i % 97 == 50)
            y += 20000.0;
        points.push_back({ x, y });
    }
    auto fit = FitLineRobust(points, per_frame, 4.0, 500.0);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->Value(0), 5030.0, 100.0);
    EXPECT_NEAR(fit->slope / per_frame - 1, -84e-6, 5e-6);
    EXPECT_LE(fit->used, 400u);
}

// The sound's breaks, found by following a recording of the track: what a
// sink recorded of a stream that ran dry, or of a player that jumped, in
// the music's first seconds.
TEST(FollowSignal, FindsEachBreakWithItsSizeAndNoneInACleanCopy)
{
    struct Case {
        const char* what;
        std::int64_t starts_at; // the track's frame the recording starts with
        std::vector<Break> breaks; // at a recording frame: silence (negative) or a jump (positive)
    };
    const Case cases[] = {
        { "a clean copy from the start", 0, {} },
        { "a clean copy from further in", 1500, {} },
        { "40 ms of silence put in 0.1 s in", 1500, { { kRate / 10, -1764 } } },
        { "a tenth of a second left out", 700, { { kRate, 4410 } } },
        { "a gap, then a jump", 0, { { kRate / 3, -900 }, { kRate * 3 / 2, 300 } } },
        { "a stall of a fifth of a second", 2000, { { kRate / 2, -8820 } } },
    };
    std::vector<float> track;
    {
        auto decoder = OpenMp3(SFD_ASSETS_DIR "/skullfizz.mp3");
        std::vector<std::int16_t> stereo(std::size_t(kRate) * 6 * 2);
        stereo.resize(decoder->Read(stereo.data(), std::size_t(kRate) * 6) * 2);
        track = MonoMix(stereo);
    }
    for (const auto& c : cases) {
        // A fifth of a second of silence, then the track as the case breaks it.
        std::vector<float> recording(kRate / 5, 0.0f);
        std::size_t from = recording.size();
        auto next = std::size_t(c.starts_at);
        for (const Break& b : c.breaks) {
            std::size_t until = from + std::size_t(b.at);
            while (recording.size() < until)
                recording.push_back(track[next++]);
            if (b.frames < 0)
                recording.insert(recording.end(), std::size_t(-b.frames), 0.0f);
            else
                next += std::size_t(b.frames);
        }
        while (next < track.size())
            recording.push_back(track[next++]);
        Following following = FollowSignal(track, recording, from, kRate * 2, kRate);
        ASSERT_TRUE(following.first_lag) << c.what;
        EXPECT_EQ(*following.first_lag, c.starts_at - std::int64_t(from)) << c.what;
        ASSERT_EQ(following.breaks.size(), c.breaks.size()) << c.what;
        for (std::size_t i = 0; i < c.breaks.size(); ++i) {
            EXPECT_EQ(following.breaks[i].frames, c.breaks[i].frames) << c.what;
            // At the first window after it that holds none of it.
            double after = double(following.breaks[i].at - std::int64_t(from) - c.breaks[i].at);
            EXPECT_GE(after, -2048.0) << c.what;
            EXPECT_LE(after, 2 * 2048.0 + double(std::max<std::int64_t>(-c.breaks[i].frames, 0))) << c.what;
        }
    }
}
