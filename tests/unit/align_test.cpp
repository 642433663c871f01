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
