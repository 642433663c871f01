/*
 * Checks when the show opens, plays and closes its music, and what a failure of either opening or
 * playing does to the rest. A test sets costs or failures on the Program fixture's backend, starts
 * the show, runs its clock forward and reads what the backend recorded. The settings have to come
 * before the start, because the music is opened and played during it.
 */
#include "show_fixture.h"

#include "core/scope_exit.h"

#include "core/system.h"
#include "music/music.h"

#include <filesystem>
#include <unistd.h>

// The slash is added even after a directory that ends in one, so the root gives two.
TEST(Music, PathIsTheDirectoryAsReportedThenTheFileName)
{
    EXPECT_EQ(MusicPath("/home/demo/show"), "/home/demo/show/skullfizz.mp3");
    EXPECT_EQ(MusicPath("/"), "//skullfizz.mp3");
    EXPECT_EQ(MusicPath("/tmp/with space"), "/tmp/with space/skullfizz.mp3");
}

TEST(Music, StartsFromTheCurrentDirectoryBeforeTheShow)
{
    auto saved = std::filesystem::current_path();
    auto dir = std::filesystem::temp_directory_path() / "sfd-music-test";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // Back where it was however the test ends: a failed assertion returns.
    ScopeExit back([&] { std::filesystem::current_path(saved); });
    {
        Program program(320, 180);
        program.backend.open_music_cost = MillisToMicros(25);
        ASSERT_TRUE(program.Start());
        ASSERT_EQ(program.backend.Music().opened.size(), 1u);
        EXPECT_EQ(program.backend.Music().opened[0], GetCurrentDir() + "/skullfizz.mp3");
        EXPECT_EQ(program.backend.Music().plays, 1);
        // The open delays the whole show alike: the timers count from after it.
        Micros start = program.RunToSequenceStart();
        EXPECT_GE(start, program.backend.Music().played_at + MillisToMicros(1));
        program.RunTo(120000);
        EXPECT_EQ(program.backend.Music().plays, 1) << "played once, never again";
        EXPECT_EQ(program.backend.Music().closes, 0);
        // The record belongs to the backend, not to the platform, so it can still be read after
        // the reset below. The zero closes just above show that the reset is what closes the
        // device.
        auto& log = program.backend.Music();
        program.platform.reset();
        EXPECT_EQ(log.closes, 1) << "the device closes with the window";
    }
}

// However long the window takes to show, the track learns once when the
// show's clock started: at the sequence start, Timer6's first tick.
TEST(Music, IsToldOnceWhenTheShowsClockStarts)
{
    Program program(320, 180);
    program.backend.show_window_cost = MillisToMicros(300);
    ASSERT_TRUE(program.Start());
    // Still -1 here: playing has begun, but the track has not yet been told of a start.
    EXPECT_EQ(program.backend.Music().show_started_at, -1);
    Micros start = program.RunToSequenceStart();
    EXPECT_GE(start - program.backend.Music().played_at, MillisToMicros(300));
    EXPECT_EQ(program.backend.Music().show_started_at, start);
    program.RunTo(5000);
    EXPECT_EQ(program.backend.Music().show_started_at, start) << "the later ticks of Timer6 are no start";
}

struct FailureCase {
    const char* name;
    const char* backend_text;
    const char* shown;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class MusicFailure : public testing::TestWithParam<FailureCase> { };

TEST_P(MusicFailure, IsReportedBeforeTheWindowAndLeavesTheShowOut)
{
    const char* backend_text = GetParam().backend_text;
    const char* shown = GetParam().shown;
    Program program(320, 180);
    program.backend.music_failure = backend_text;
    // StartUp succeeds even though the music failed; the failure shows in the error box alone. The
    // form is shown later by hand, so that the checks between can see that no window exists yet.
    ASSERT_TRUE(StartUp());
    ASSERT_EQ(program.backend.Errors().size(), 1u);
    EXPECT_EQ(program.backend.Errors()[0].caption, "SFD");
    EXPECT_EQ(program.backend.Errors()[0].text, shown);
    EXPECT_EQ(program.backend.MainSurface(), nullptr) << "the box comes before the window";

    Application->ShowMainForm();
    program.RunFor(120000);
    // With no timer running the show cannot advance, so the label stays empty and the middle of
    // the window keeps its fuchsia. Escape must still end the program.
    EXPECT_EQ(Application->Timers().RunningCount(), 0u);
    EXPECT_EQ(Form1->Label1->Caption(), "");
    EXPECT_EQ(program.Pixel(160, 90), clFuchsia);
    EXPECT_EQ(program.backend.Music().plays, 0);
    EXPECT_EQ(Form1->Canvas().PenPos(), (TPoint { 0, 0 })) << "the pen step was skipped";

    program.backend.Queue(KeyDown(VK_ESCAPE));
    program.RunFor(1);
    EXPECT_TRUE(Application->Terminated());
}

// A full stop is added where the text lacks one and not doubled where it has one. An empty text
// becomes a stock sentence, so the box is not blank.
INSTANTIATE_TEST_SUITE_P(Table, MusicFailure,
    testing::Values(FailureCase { "Missing", "Cannot play /x/skullfizz.mp3: the file does not exist.",
                        "Cannot play /x/skullfizz.mp3: the file does not exist." },
        FailureCase { "NoFullStop", "Audio target 'nosuch' not available", "Audio target 'nosuch' not available." },
        FailureCase { "NoText", "", "Unknown error code." }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Unlike a failed open, a refused Play opens no error box and stops no timers. It is noted on
// MediaPlayer1, and the captions go on changing.
TEST(Music, ARefusedPlayIsNotReportedAndTheShowRuns)
{
    Program program(320, 180);
    program.backend.refuse_play = true;
    ASSERT_TRUE(program.Start());
    EXPECT_TRUE(program.backend.Errors().empty());
    EXPECT_TRUE(Form1->MediaPlayer1->LastCommandFailed());
    program.RunToSequenceStart();
    program.RunTo(2000);
    EXPECT_EQ(Form1->Label2->Caption(), "UBER SKULLFIZZ");
}
