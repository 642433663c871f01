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
#include <regex>
#include <string>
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

namespace {

// The whole frame turning from black to white or back at given moments.
struct Toggles {
    const char* name;
    int fps;
    // In seconds from the first frame.
    std::vector<double> at;
    int seconds;
    std::vector<int> failing;
    int worst;
    // The most transitions in any run of one second's frames.
    int most;
};

std::vector<double> Every(double from, double step, int count)
{
    std::vector<double> at;
    for (int i = 0; i < count; ++i)
        at.push_back(from + i * step);
    return at;
}

const Toggles kToggles[] = {
    // Four transitions at the end of second 0 and four at the start of
    // second 1: neither second's own frames fail, the second that straddles
    // them does, and it ends in second 1.
    { "FourAndFourAcrossASecondsBoundary", 60, Every(0.6, 0.1, 8), 3, { 1 }, 1, 8 },
    { "FourAndFourAcrossASecondsBoundaryAtThirtyFps", 30, Every(0.6, 0.1, 8), 3, { 1 }, 1, 8 },
    // Nine transitions within second 2 and the tenth at the start of second
    // 3: the runs ending in second 3 that still hold seven of them fail too.
    { "ABurstFailsInEverySecondItsFailingRunsEndIn", 60, Every(2.1, 0.1, 10), 5, { 2, 3 }, 3, 10 },
    // Six in every run of a second, however it falls: three flashes pass.
    { "SixInEveryRunPass", 60, Every(1 / 6.0, 1 / 6.0, 17), 3, {}, 1, 6 },
    { "SixInEveryRunPassAtThirtyFps", 30, Every(1 / 6.0, 1 / 6.0, 17), 3, {}, 1, 6 },
};

FlashReport Analyse(const Toggles& t)
{
    FlashAnalysis analysis(kWidth, kHeight, t.fps);
    std::vector<std::uint32_t> pixels(std::size_t(kWidth * kHeight), kBlack);
    std::size_t next = 0;
    for (int k = 0; k < t.seconds * t.fps; ++k) {
        bool turns = false;
        for (; next < t.at.size() && std::lround(t.at[next] * t.fps) <= k; ++next)
            turns = !turns;
        if (turns)
            std::fill(pixels.begin(), pixels.end(), pixels.front() == kBlack ? kWhite : kBlack);
        analysis.AddFrame(reinterpret_cast<const unsigned char*>(pixels.data()), kWidth * 4);
    }
    return analysis.Report();
}

class ToggledSequence : public testing::TestWithParam<Toggles> { };

} // namespace

// A second fails when a failing run of one second's frames ends in it,
// wherever the run starts; the worst second is the one where the run with
// the most transitions ends.
TEST_P(ToggledSequence, FailsInTheSecondsItsFailingRunsEndIn)
{
    const Toggles& t = GetParam();
    FlashReport report = Analyse(t);
    ASSERT_EQ(report.seconds.size(), std::size_t(t.seconds));
    EXPECT_EQ(report.FailingSeconds(), t.failing) << DescribeFlashes(report);
    EXPECT_EQ(report.AnyWindowFails(), !t.failing.empty());
    EXPECT_EQ(report.most_general, t.most);
    EXPECT_EQ(report.WorstSecond(), t.worst) << DescribeFlashes(report);
    EXPECT_EQ(report.seconds[std::size_t(t.worst)].general, t.most);
    EXPECT_EQ(report.most_red, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ToggledSequence, testing::ValuesIn(kToggles),
    [](const testing::TestParamInfo<Toggles>& info) { return std::string(info.param.name); });

TEST(FlashReport, NamesTheFailingSecondsAndTheWorst)
{
    FlashReport report = Analyse(kToggles[0]);
    EXPECT_EQ(report.seconds[0].general, 4);
    EXPECT_EQ(SecondRanges({ 2, 8, 9, 10, 25 }), "2, 8-10, 25");
    EXPECT_EQ(SecondRanges({}), "none");
    std::string text = DescribeFlashes(report);
    EXPECT_NE(text.find("failing seconds: 1 of 3: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("worst second: 1, 4 general and 0 red flashes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("most flashes in one second: 4 general (from 0.317 s)"), std::string::npos) << text;
    EXPECT_NE(text.find("verdict: fails\n"), std::string::npos) << text;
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

namespace {

// The first match's groups of a pattern in a text, or none.
std::vector<std::string> Find(const std::string& text, const char* pattern)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern)))
        return {};
    return { match.begin() + 1, match.end() };
}

// The file's text, the lines of a quote joined into one.
std::string ReadText(const char* path)
{
    return std::regex_replace(support::ReadWholeFile(path), std::regex("\n> ?"), " ");
}

} // namespace

// As designed, the show fails from the flicker's start at 25.5 s on, and
// the warning at the top of the README and the figures of docs/flashing.md
// are what sfd-flashes reports at the release video's size: what it
// prints, not a copy of its count, so that neither can drift from it.
TEST(ShowFlashes, TheShowAsDesignedFailsAsTheReadmeWarns)
{
    support::Launch launch;
    launch.argv = { SFD_FLASHES, "--step", "3" };
    launch.cwd = SFD_ASSETS_DIR;
    support::RunResult r = support::RunToEnd(std::move(launch));
    ASSERT_EQ(r.code, 1) << r.out << r.err;
    auto failing = Find(r.out, R"(\nfailing seconds: (\d+) of (\d+): (\d+)[^\n]*)");
    auto worst = Find(r.out, R"(\nworst second: (\d+),)");
    auto most = Find(r.out, R"(\nmost flashes in one second: ([0-9.]+) general [^,]*, ([0-9.]+) red)");
    ASSERT_EQ(failing.size(), 3u) << r.out;
    ASSERT_EQ(worst.size(), 1u) << r.out;
    ASSERT_EQ(most.size(), 2u) << r.out;
    EXPECT_GE(std::stoi(failing[2]), 25) << r.out;
    EXPECT_GE(std::stoi(worst[0]), 25) << r.out;
    EXPECT_GT(std::stod(most[1]), 3) << r.out;

    std::string readme = ReadText(SFD_README);
    auto warned = Find(readme, R"(the show fails in (\d+) of its (\d+) seconds)");
    auto warned_most = Find(readme, R"(with up to ([0-9.]+) general and ([0-9.]+) red flashes in one second)");
    ASSERT_EQ(warned.size(), 2u) << "no count of failing seconds in the README's warning";
    ASSERT_EQ(warned_most.size(), 2u) << "no most flashes in the README's warning";
    EXPECT_EQ(warned[0], failing[0]) << r.out;
    EXPECT_EQ(warned[1], failing[1]) << r.out;
    EXPECT_EQ(warned_most, most) << r.out;

    std::string line = r.out.substr(r.out.find("failing seconds:"));
    line = line.substr(0, line.find('\n') + 1);
    EXPECT_NE(ReadText(SFD_FLASHING_DOC).find("    " + line), std::string::npos)
        << "docs/flashing.md does not show " << line;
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
