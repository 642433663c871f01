// The flash analysis: on frame sequences whose answer is known, and on the
// whole show as designed and gentle, played headless as sfd-capture and
// sfd-flashes play it.

#include "capture/flash_analysis.h"
#include "capture/show_frames.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace {

// 0x00RRGGBB, as the offscreen surface holds it.
constexpr std::uint32_t Pixel(int r, int g, int b) { return std::uint32_t(r << 16 | g << 8 | b); }
constexpr std::uint32_t kBlack = Pixel(0, 0, 0);
constexpr std::uint32_t kWhite = Pixel(255, 255, 255);
constexpr std::uint32_t kRed = Pixel(255, 0, 0);
// A grey of red's relative luminance, 0.2126.
constexpr std::uint32_t kGreyOfRed = Pixel(127, 127, 127);
// (R - G - B) * 320 = 207, R / (R + G + B) = 0.74; relative luminance 0.464.
constexpr std::uint32_t kOrange = Pixel(255, 160, 0);
// Relative luminance 0.85 and 1: both brighter than a flash's darker side.
constexpr std::uint32_t kPaleGrey = Pixel(237, 237, 237);
// 0.200 and 0.287: less than a tenth apart.
constexpr std::uint32_t kGrey20 = Pixel(124, 124, 124);
constexpr std::uint32_t kGrey29 = Pixel(146, 146, 146);

// The grey of a relative luminance.
std::uint32_t GreyOf(double luminance)
{
    double c = luminance <= 0.0031308 ? luminance * 12.92 : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
    int level = int(std::lround(c * 255));
    return Pixel(level, level, level);
}

struct Sequence {
    const char* name;
    // The share of the frame that changes; the rest stays black.
    double share;
    // The changing part's colour in frame k at 60 frames a second.
    std::function<std::uint32_t(int)> color;
    bool general_fails;
    bool red_fails;
};

constexpr int kFps = 60;
constexpr int kWidth = 160, kHeight = 90;

// Two colours in turn, `hertz` times a second each.
std::function<std::uint32_t(int)> Alternating(std::uint32_t a, std::uint32_t b, double hertz)
{
    return [=](int k) { return int(std::floor(k * 2 * hertz / kFps)) % 2 ? b : a; };
}

// From black up to 0.3 and back five times a second, 0.05 a frame: no
// frame changes by a tenth, each swing does.
std::uint32_t Fading(int k)
{
    int phase = k % 12;
    return GreyOf(0.05 * (phase <= 6 ? phase : 12 - phase));
}

const Sequence kSequences[] = {
    { "BlackAndWhiteAtTenHertzFail", 1.0, Alternating(kBlack, kWhite, 10), true, false },
    { "BlackAndWhiteAtTwoHertzPass", 1.0, Alternating(kBlack, kWhite, 2), false, false },
    { "ThreeFlashesASecondPass", 1.0, Alternating(kBlack, kWhite, 3), false, false },
    { "FourFlashesASecondFail", 1.0, Alternating(kBlack, kWhite, 4), true, false },
    { "TenHertzInOnePercentPasses", 0.01, Alternating(kBlack, kWhite, 10), false, false },
    { "TenHertzInAFortiethPasses", 0.025, Alternating(kBlack, kWhite, 10), false, false },
    { "TenHertzInAThirtiethFails", 1 / 30.0, Alternating(kBlack, kWhite, 10), true, false },
    { "RedAndBlackAtFiveHertzFailBothRules", 1.0, Alternating(kBlack, kRed, 5), true, true },
    { "RedAndItsGreyAtFiveHertzFailTheRedRule", 1.0, Alternating(kGreyOfRed, kRed, 5), false, true },
    { "RedAndItsGreyAtTwoHertzPass", 1.0, Alternating(kGreyOfRed, kRed, 2), false, false },
    // Orange is not a saturated red: a quarter of its light is green.
    { "OrangeAndItsGreyAtFiveHertzPass", 1.0, Alternating(GreyOf(0.464), kOrange, 5), false, false },
    { "BrightStatesAtTenHertzPass", 1.0, Alternating(kPaleGrey, kWhite, 10), false, false },
    { "StepsBelowATenthAtTenHertzPass", 1.0, Alternating(kGrey20, kGrey29, 10), false, false },
    { "AFadeFlashesLikeACut", 1.0, Fading, true, false },
};

FlashReport Analyse(const Sequence& s, int frames)
{
    FlashAnalysis analysis(kWidth, kHeight, kFps);
    std::vector<std::uint32_t> pixels(std::size_t(kWidth * kHeight), kBlack);
    auto changing = std::size_t(std::lround(s.share * kWidth * kHeight));
    for (int k = 0; k < frames; ++k) {
        std::fill_n(pixels.begin(), changing, s.color(k));
        analysis.AddFrame(reinterpret_cast<const unsigned char*>(pixels.data()), kWidth * 4);
    }
    return analysis.Report();
}

class KnownSequence : public testing::TestWithParam<Sequence> { };

} // namespace

TEST_P(KnownSequence, MeetsOrFailsTheThresholdsAsTheyAreDefined)
{
    const Sequence& s = GetParam();
    FlashReport report = Analyse(s, 3 * kFps);
    EXPECT_EQ(report.most_general > 6, s.general_fails) << report.most_general << " general transitions";
    EXPECT_EQ(report.most_red > 6, s.red_fails) << report.most_red << " red transitions";
    EXPECT_EQ(report.FailingSeconds().empty(), !s.general_fails && !s.red_fails) << DescribeFlashes(report);
    ASSERT_EQ(report.seconds.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Table, KnownSequence, testing::ValuesIn(kSequences),
    [](const testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

// The seconds are counted from the first frame; the worst second is the one
// with the most transitions, and the worst run of a second can straddle two.
TEST(FlashReport, NamesTheFailingSecondsAndTheWorst)
{
    // Two seconds still, then five flashes in the third second, the last
    // one's end in the fourth, then still again.
    Sequence burst { "Burst", 1.0,
        [](int k) { return k >= 120 && k < 180 ? Alternating(kBlack, kWhite, 5)(k) : kBlack; }, true, false };
    FlashReport report = Analyse(burst, 5 * kFps);
    EXPECT_EQ(report.FailingSeconds(), std::vector<int>({ 2 }));
    EXPECT_EQ(report.WorstSecond(), 2);
    EXPECT_EQ(report.seconds[2].general, 9);
    EXPECT_EQ(report.seconds[3].general, 1);
    EXPECT_EQ(report.most_general, 10);
    EXPECT_EQ(SecondRanges({ 2, 8, 9, 10, 25 }), "2, 8-10, 25");
    EXPECT_EQ(SecondRanges({}), "none");
    std::string text = DescribeFlashes(report);
    EXPECT_NE(text.find("failing seconds: 1 of 5: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("worst second: 2, 4.5 general and 0 red flashes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("most flashes in one second: 5 general"), std::string::npos) << text;
}

namespace {

// The whole show at 1920x1080 and 60 frames a second, the size of the
// release's video: the captions, the picture and the lines are drawn in
// pixels of fixed size, so their share of the screen, which the area rule
// weighs, is that of a full HD screen. Every third pixel of every third row
// is looked at; the area is the same share of those.
FlashReport AnalyseTheShow(Look look)
{
    CaptureOptions options;
    options.look = look;
    ShowFrames show(options);
    std::string error;
    EXPECT_TRUE(show.Start(error)) << error;
    FlashAnalysis analysis(options.width, options.height, options.fps, 3);
    for (std::int64_t k = 0; k < show.Count(); ++k) {
        if (show.Advance(k)) {
            auto pixels = show.Pixels();
            analysis.AddFrame(pixels.data, pixels.stride);
        } else
            analysis.AddSameFrame();
    }
    EXPECT_TRUE(show.Backend().Errors().empty());
    return analysis.Report();
}

} // namespace

TEST(ShowFlashes, TheGentleShowPassesInEverySecond)
{
    FlashReport report = AnalyseTheShow(Look::Gentle);
    EXPECT_EQ(report.frames, 5717);
    EXPECT_EQ(report.FailingSeconds(), std::vector<int> {}) << DescribeFlashes(report);
    EXPECT_FALSE(report.AnyWindowFails()) << DescribeFlashes(report);
}

// The README's warning stays true: as designed, the show fails, and only
// from the flicker's start at 25.5 s.
TEST(ShowFlashes, TheShowAsDesignedFailsFromTheFlickerOn)
{
    FlashReport report = AnalyseTheShow(Look::AsDesigned);
    auto failing = report.FailingSeconds();
    ASSERT_FALSE(failing.empty());
    EXPECT_GE(failing.front(), 25) << DescribeFlashes(report);
    EXPECT_GE(report.WorstSecond(), 25);
    EXPECT_GT(report.most_red, 6) << DescribeFlashes(report);
}

// sfd-flashes says the same on standard output, and its exit status is the
// verdict.
TEST(FlashesProgram, PrintsTheFiguresAndAnswersWithTheVerdict)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        { { "--duration", "2", "--size", "320x180" }, 0, "failing seconds: 0 of 2: none\n" },
        { { "--start-at", "30", "--duration", "2", "--size", "320x180" }, 1, "verdict: fails\n" },
        { { "--start-at", "30", "--duration", "2", "--size", "320x180", "--gentle", "--step", "2" }, 0,
            "verdict: passes\n" },
        { { "--out", "x.mp4" }, 2, nullptr },
        { { "--step", "0" }, 2, nullptr },
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv { SFD_FLASHES };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        support::Launch launch;
        launch.argv = argv;
        launch.cwd = SFD_ASSETS_DIR;
        support::RunResult r = support::RunToEnd(std::move(launch));
        EXPECT_EQ(r.code, c.code) << c.args.front() << ": " << r.err;
        if (c.says)
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        else
            EXPECT_NE(r.err.find("usage: sfd-flashes"), std::string::npos) << r.err;
    }
}
