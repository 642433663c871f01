#include "show_fixture.h"

#include "app/launch_options.h"

#include <sstream>
#include <string>
#include <vector>

// sfd's command line, and the rehearsal it can ask for.

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    CommandLine::Action action;
    bool iconic;
    std::optional<Micros> start_at;
    Look look { Look::AsDesigned };
};

const LineCase kLines[] = {
    { "NoArguments", {}, CommandLine::Action::Show, false, std::nullopt },
    { "Help", { "--help" }, CommandLine::Action::Help, false, std::nullopt },
    { "Version", { "--version" }, CommandLine::Action::Version, false, std::nullopt },
    { "HelpWinsOverVersion", { "--version", "--help" }, CommandLine::Action::Help, false, std::nullopt },
    { "Iconic", { "-iconic" }, CommandLine::Action::Show, true, std::nullopt },
    { "IconicTwoDashes", { "--iconic" }, CommandLine::Action::Show, true, std::nullopt },
    { "StartAt", { "--start-at", "71" }, CommandLine::Action::Show, false, MillisToMicros(71000) },
    { "StartAtWithEquals", { "--start-at=9.5" }, CommandLine::Action::Show, false, MillisToMicros(9500) },
    { "StartAtZero", { "--start-at", "0" }, CommandLine::Action::Show, false, 0 },
    { "StartAtTheEnd", { "--start-at", "93.275" }, CommandLine::Action::Show, false, MillisToMicros(93275) },
    { "StartAtPastTheEnd", { "--start-at", "93.276" }, CommandLine::Action::Refuse, false, std::nullopt },
    { "StartAtNegative", { "--start-at", "-1" }, CommandLine::Action::Refuse, false, std::nullopt },
    { "StartAtHuge", { "--start-at", "1e300" }, CommandLine::Action::Refuse, false, std::nullopt },
    { "StartAtNotANumber", { "--start-at", "soon" }, CommandLine::Action::Refuse, false, std::nullopt },
    { "StartAtWithoutValue", { "--start-at" }, CommandLine::Action::Refuse, false, std::nullopt },
    { "UnknownOption", { "--fullscreen" }, CommandLine::Action::Refuse, false, std::nullopt },
    { "StrayArgumentIgnored", { "skullfizz.mp3" }, CommandLine::Action::Show, false, std::nullopt },
    { "Gentle", { "--gentle" }, CommandLine::Action::Show, false, std::nullopt, Look::Gentle },
    { "GentleStartAt", { "--start-at", "40", "--gentle" }, CommandLine::Action::Show, false, MillisToMicros(40000),
        Look::Gentle },
};

class CommandLineTable : public testing::TestWithParam<LineCase> { };

} // namespace

TEST_P(CommandLineTable, IsReadAsTheUsageSays)
{
    const LineCase& c = GetParam();
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.request.iconic, c.iconic);
    EXPECT_EQ(line.request.start_at, c.start_at);
    EXPECT_EQ(line.request.look, c.look);
    EXPECT_EQ(line.error.empty(), c.action != CommandLine::Action::Refuse) << line.error;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTable, testing::ValuesIn(kLines),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(Usage, NamesTheTrackTheOptionsAndTheFlashing)
{
    std::string usage = Usage();
    for (const char* part : { "skullfizz.mp3", "--start-at", "--iconic", "--gentle", "--help", "--version", "Escape",
             "ten times", "photosensitivity", "93.275" })
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    // The desktop's settings, which Windows has none of.
    for (const char* part : { "SDL_VIDEODRIVER", "SDL_AUDIODRIVER" }) {
#ifdef _WIN32
        EXPECT_EQ(usage.find(part), std::string::npos) << part;
#else
        EXPECT_NE(usage.find(part), std::string::npos) << part;
#endif
    }
    EXPECT_EQ(ExitButtonAfterSequenceStart(), MillisToMicros(93275));
    // A line a terminal would wrap breaks the option columns.
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

namespace {

std::vector<TColor> Frame(Program& program)
{
    std::vector<TColor> pixels;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            pixels.push_back(program.Pixel(x, y));
    return pixels;
}

// The frame at `ms` after the sequence start, of a run from the start.
std::vector<TColor> FromTheStart(std::int64_t ms, Look look)
{
    Program program(1920, 1080, 96, look);
    EXPECT_TRUE(program.Start());
    program.RunToSequenceStart();
    program.RunTo(ms);
    return Frame(program);
}

// The first frame of a run rehearsed as the command line asks.
std::vector<TColor> Rehearsed(const std::vector<std::string>& args)
{
    LaunchRequest request = ParseCommandLine(args).request;
    EXPECT_TRUE(request.start_at);
    Program program(1920, 1080, 96, request.look);
    EXPECT_TRUE(program.platform->Start(request.start_at.value_or(0)));
    EXPECT_EQ(program.backend.Pixels().PresentCount(), 0u) << "the rehearsal painted";
    Application->ShowMainForm();
    program.RunFor(0);
    return Frame(program);
}

struct RehearsalCase {
    const char* name;
    std::int64_t ms;
    std::vector<std::string> args;
    Look look;
};

class RehearsalFrame : public testing::TestWithParam<RehearsalCase> { };

} // namespace

// Started at a moment, the show's first frame is the frame a run from the
// start has at that moment: captions, picture, colour and every line drawn
// since the last repaint; the gentle show's is the gentle run's.
TEST_P(RehearsalFrame, IsTheFrameOfARunFromTheStart)
{
    const RehearsalCase& c = GetParam();
    auto expected = FromTheStart(c.ms, c.look);
    auto got = Rehearsed(c.args);
    ASSERT_EQ(got.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        differing += got[i] != expected[i];
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Moments, RehearsalFrame,
    testing::Values(RehearsalCase { "InsideTheFirstBursts", 9000, { "--start-at", "9" }, Look::AsDesigned },
        RehearsalCase { "InTheFlicker", 40050, { "--start-at", "40.05" }, Look::AsDesigned },
        RehearsalCase { "InTheCredits", 71000, { "--start-at", "71" }, Look::AsDesigned },
        RehearsalCase { "GentleInTheFlicker", 40000, { "--gentle", "--start-at", "40" }, Look::Gentle }),
    [](const testing::TestParamInfo<RehearsalCase>& info) { return std::string(info.param.name); });

// The rehearsal itself, on the headless back end: time jumps without the
// back end's clock moving, input waits for the end but a quit request does
// not, and music played meanwhile starts at the end as far in as it would
// be by then; afterwards the back end's clock goes on from the rehearsed
// moment.
TEST(RehearsalAlone, RunsAheadOfItsBackEndAndCatchesUpAtTheEnd)
{
    HeadlessBackend backend(320, 180);
    Rehearsal rehearsal(backend);
    Micros start = backend.GetClock().Now();
    rehearsal.Begin();
    auto track = rehearsal.OpenMusic("skullfizz.mp3");
    rehearsal.WaitEvent(start + MillisToMicros(500));
    ASSERT_TRUE(track->Play());
    EXPECT_EQ(backend.Music().plays, 0) << "the rehearsal was heard";

    backend.Queue({ .kind = InputEvent::Kind::KeyDown, .key = VK_ESCAPE });
    backend.Queue({ .kind = InputEvent::Kind::Quit });
    InputEvent event;
    ASSERT_TRUE(rehearsal.PollEvent(event));
    EXPECT_EQ(event.kind, InputEvent::Kind::Quit);
    EXPECT_FALSE(rehearsal.PollEvent(event)) << "a key reached the rehearsal";

    rehearsal.WaitEvent(start + MillisToMicros(40500));
    EXPECT_EQ(rehearsal.GetClock().Now(), start + MillisToMicros(40500));
    EXPECT_EQ(backend.GetClock().Now(), start);
    rehearsal.End();
    EXPECT_FALSE(rehearsal.Rehearsing());
    EXPECT_EQ(backend.Music().plays, 1);
    EXPECT_EQ(backend.GetClock().Now() - backend.Music().played_at, MillisToMicros(40000));

    ASSERT_TRUE(rehearsal.PollEvent(event));
    EXPECT_EQ(event.kind, InputEvent::Kind::KeyDown) << "the held key was lost";
    rehearsal.WaitEvent(rehearsal.GetClock().Now() + MillisToMicros(100));
    EXPECT_EQ(rehearsal.GetClock().Now(), start + MillisToMicros(40600));
    EXPECT_EQ(backend.GetClock().Now(), start + MillisToMicros(100));
}

// The rehearsal asks its back end for input only on some of the loop's
// passes, as each ask costs a real machine a trip to the display; a quit
// request that comes in the middle of it still ends it within a few passes.
TEST(RehearsalAlone, AQuitInTheMiddleEndsItWithinAFewPasses)
{
    HeadlessBackend backend(320, 180);
    Rehearsal rehearsal(backend);
    rehearsal.Begin();
    InputEvent event;
    for (unsigned pass = 0; pass < 3 * Rehearsal::kPassesPerAsk + 5; ++pass)
        ASSERT_FALSE(rehearsal.PollEvent(event));
    backend.Queue({ .kind = InputEvent::Kind::Quit });
    unsigned passes = 1;
    while (!rehearsal.PollEvent(event) && passes <= 2 * Rehearsal::kPassesPerAsk)
        ++passes;
    EXPECT_EQ(event.kind, InputEvent::Kind::Quit);
    EXPECT_LE(passes, Rehearsal::kPassesPerAsk);
}
