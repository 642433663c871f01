#include "show_fixture.h"

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr auto C = TTextLayout::tlCenter;
constexpr auto T = TTextLayout::tlTop;
constexpr auto B = TTextLayout::tlBottom;

// What is on stage beside the captions.
enum Shown : unsigned {
    kNone = 0,
    kPicture = 1 << 0,
    kButton = 1 << 1,
    kBursts = 1 << 2,
};
constexpr Shown operator|(Shown a, Shown b) { return Shown(unsigned(a) | unsigned(b)); }

// What is on stage from a moment on (milliseconds after the sequence start).
struct Moment {
    std::int64_t at;
    const char* label1;
    const char* label2;
    int size;
    TTextLayout layout1;
    TTextLayout layout2;
    Shown shown;

    bool Has(Shown what) const { return (shown & what) != 0; }
};

const std::vector<Moment> kTimeline = {
    { 0, "THIS IS THE", "THIS IS THE", 50, C, C, kNone },
    { 1700, "UBER SKULLFIZZ", "UBER SKULLFIZZ", 50, C, C, kNone },
    { 3922, "EXPERIENCE", "EXPERIENCE", 60, C, C, kNone },
    { 8402, "EXPERIENCE", "EXPERIENCE", 60, C, C, kBursts },
    { 10312, "WEL... WEL... WELCOME", "WEL... WEL... WELCOME", 40, C, C, kNone },
    { 11737, "TO OUR DEMOOO", "TO OUR DEMOOO", 50, C, C, kNone },
    { 13338, "MADE IN 2024", "MADE IN 2024", 50, C, C, kNone },
    { 15233, "BY KRELLIX AND QuIlLfOx", "BY KRELLIX AND QuIlLfOx", 40, C, C, kNone },
    { 17598, "THREE", "THREE", 60, C, C, kNone },
    { 18568, "TWO", "TWO", 60, C, C, kNone },
    { 19420, "ONE", "ONE", 60, C, C, kNone },
    { 20169, "HONK HONK!", "HONK HONK!", 60, C, C, kNone },
    { 21153, "MOTHERFLUCKER!", "MOTHERFLUCKER!", 50, C, C, kNone },
    { 25575, "", "", 50, C, C, kBursts },
    { 33126, "WHAT'S UP GUYS AND GALS?!", "WHAT'S UP GUYS AND GALS?!", 30, C, C, kBursts },
    { 36049, "WE HOPE YOU'RE HAVING A GOOD TIME!", "WE HOPE YOU'RE HAVING A GOOD TIME!", 30, C, C, kBursts },
    { 39487, "THIS DEMO IS MADE FOR YOU OLD SCHOOLERS!", "THIS DEMO IS MADE FOR YOU OLD SCHOOLERS!", 30, C, C,
        kBursts },
    { 43468, "THAT STILL LOVE RETRO COMPUTERS!", "THAT STILL LOVE RETRO COMPUTERS!", 30, C, C, kBursts },
    { 52429, "", "", 30, B, B, kPicture | kBursts },
    { 55117, "NOW WE WANT YOU", "NOW WE WANT YOU", 40, B, B, kPicture | kBursts },
    { 58231, "TO RAISE YOUR HANDS", "TO RAISE YOUR HANDS", 40, B, B, kPicture | kBursts },
    { 60141, "AND GIVE THE SF CREW", "AND GIVE THE SF CREW", 40, B, B, kPicture | kBursts },
    { 62565, "A BIG ROUND OF APPLAUSE!", "A BIG ROUND OF APPLAUSE!", 40, B, B, kPicture | kBursts },
    { 67339, "", "", 40, B, B, kPicture | kBursts },
    { 67839, "THIS DEMO INCLUDED...", "THIS DEMO INCLUDED...", 40, T, T, kPicture | kBursts },
    { 69837, "MUSIC IN FASTTRACKER II", "by KRELLIX", 30, T, B, kPicture | kBursts },
    { 72393, "PROGRAMMING IN BORLAND C++ BUILDER", "by QuIlLfOx", 30, T, B, kPicture | kBursts },
    { 75507, "PIXELART IN ASEPRITE", "by QuIlLfOx", 30, T, B, kPicture | kBursts },
    { 79356, "", "", 30, T, B, kPicture | kBursts },
    { 81200, "THANK YOU FOR WATCHING!", "THANK YOU FOR WATCHING!", 40, C, C, kBursts },
    { 93275, "", "", 40, C, C, kButton | kBursts },
};

void ExpectOnStage(const Moment& m, std::int64_t now)
{
    SCOPED_TRACE("at " + std::to_string(now) + " ms, expecting the stage of " + std::to_string(m.at) + " ms");
    EXPECT_EQ(Form1->Label1->Caption(), m.label1);
    EXPECT_EQ(Form1->Label2->Caption(), m.label2);
    EXPECT_EQ(Form1->Label1->Font().Size(), m.size);
    EXPECT_EQ(Form1->Label2->Font().Size(), m.size);
    EXPECT_EQ(Form1->Label1->Layout(), m.layout1);
    EXPECT_EQ(Form1->Label2->Layout(), m.layout2);
    EXPECT_EQ(Form1->Image1->Visible(), m.Has(kPicture));
    EXPECT_EQ(Form1->Button1->Visible(), m.Has(kButton));
    for (int burst : { 1, 2, 3 })
        EXPECT_EQ(Form1->TimerNumber(burst)->IsRunning(), m.Has(kBursts)) << "Timer" << burst;
}

std::set<int> RunningTimers()
{
    std::set<int> running;
    for (int n = 1; n <= kTimerCount; ++n) {
        if (Form1->TimerNumber(n)->IsRunning())
            running.insert(n);
    }
    return running;
}

}

TEST(Show, RunsItsTimelineCueByCue)
{
    Program program(640, 360);
    program.backend.open_music_cost = MillisToMicros(30);
    program.backend.show_window_cost = MillisToMicros(4);
    ASSERT_TRUE(program.Start());
    // Nothing is shown before the sequence start.
    EXPECT_EQ(Form1->Label1->Caption(), "");
    EXPECT_EQ(Form1->Label1->Font().Height(), DesignNumber(DesignOf("Label1"), "Font.Height"));
    program.RunToSequenceStart();

    for (std::size_t i = 0; i < kTimeline.size(); ++i) {
        const Moment& m = kTimeline[i];
        if (i > 0) {
            program.RunTo(m.at - 1);
            ExpectOnStage(kTimeline[i - 1], m.at - 1);
        }
        program.RunTo(m.at);
        ExpectOnStage(m, m.at);
        program.RunTo(m.at + (i + 1 < kTimeline.size() ? (kTimeline[i + 1].at - m.at) / 2 : 5000));
        ExpectOnStage(m, m.at);
        EXPECT_EQ(Form1->TimerNumber(6)->IsRunning(), m.at < 1700);
    }
    // The bursts, the flicker, Timer5 and the last cue's timer run on.
    EXPECT_EQ(RunningTimers(), (std::set<int> { 1, 2, 3, 4, 5, kTimerCount }));
    EXPECT_TRUE(program.backend.Errors().empty());
}

// Every caption a cue shows is laid out before the sequence starts, at the
// size and width it is shown at: a cue only picks what its labels kept.
TEST(Show, NoCueLaysOutACaptionAtItsCue)
{
    struct Screen {
        int width, height, dpi;
    };
    for (Screen screen : { Screen { 640, 360, 96 }, Screen { 1920, 1080, 192 } }) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " at "
            + std::to_string(screen.dpi) + " dpi");
        Program program(screen.width, screen.height, screen.dpi);
        ASSERT_TRUE(program.Start());
        std::uint64_t label1 = Form1->Label1->LayoutsMade();
        std::uint64_t label2 = Form1->Label2->LayoutsMade();
        std::uint64_t paints = program.Paints();
        program.RunToSequenceStart();
        for (std::size_t i = 0; i < kTimeline.size(); ++i) {
            const Moment& m = kTimeline[i];
            program.RunTo(m.at + 1);
            // Each caption was painted: the burst's start alone repaints nothing.
            if (i == 0 || std::string_view(m.label1) != kTimeline[i - 1].label1) {
                EXPECT_GT(program.Paints(), paints) << "no paint at " << m.at << " ms";
            }
            EXPECT_EQ(Form1->Label1->LayoutsMade(), label1) << "at " << m.at << " ms: \"" << m.label1 << "\"";
            EXPECT_EQ(Form1->Label2->LayoutsMade(), label2) << "at " << m.at << " ms: \"" << m.label2 << "\"";
            paints = program.Paints();
        }
        EXPECT_TRUE(program.backend.Errors().empty());
        // A caption of no cue is laid out when it is first shown, and only then.
        for (const char* caption : { "ON NO CUE", "", "ON NO CUE" }) {
            Form1->Label1->SetCaption(caption);
            program.RunFor(1);
        }
        EXPECT_EQ(Form1->Label1->LayoutsMade(), label1 + 1);
    }
}

TEST(Show, FlickerStartsFromCreationNotFromTheSequenceStart)
{
    Program program(320, 180);
    program.backend.open_music_cost = MillisToMicros(40);
    program.backend.show_window_cost = MillisToMicros(9);
    ASSERT_TRUE(program.Start());
    Micros created = MillisToMicros(40);
    Micros start = program.RunToSequenceStart();
    std::int64_t c = (start - created) / 1000;
    EXPECT_EQ(c, 9);

    program.RunTo(25384 - c - 1);
    EXPECT_FALSE(Form1->Timer4->IsRunning());
    program.RunTo(25384 - c);
    EXPECT_TRUE(Form1->Timer4->IsRunning());
    EXPECT_EQ(Form1->Color(), clFuchsia);
    program.RunTo(25384 - c + 100);
    EXPECT_NE(Form1->Color(), clFuchsia);
    EXPECT_EQ(Form1->Timer4->TickCount(), 1u);
}

TEST(Show, RepeatedTicksRepaintNothingAndRestartNothing)
{
    Program program(320, 180);
    ASSERT_TRUE(program.Start());
    program.RunToSequenceStart();
    program.RunTo(1);
    auto paints = program.Paints();
    program.RunTo(1699);
    EXPECT_GE(Form1->Timer6->TickCount(), 1699u);
    EXPECT_EQ(program.Paints(), paints);

    // The second ticks of Timer7 (3400) and Timer8 (7844) show nothing new.
    program.RunTo(1701);
    paints = program.Paints();
    program.RunTo(3921);
    EXPECT_EQ(Form1->Timer7->TickCount(), 2u);
    EXPECT_EQ(program.Paints(), paints);
    program.RunTo(3923);
    paints = program.Paints();
    program.RunTo(8401);
    EXPECT_EQ(Form1->Timer8->TickCount(), 2u);
    EXPECT_EQ(program.Paints(), paints);

    // Timer5 ticks again at 50768 after creation and leaves the flicker's
    // rhythm alone; Timer36's later ticks change nothing.
    program.RunTo(30000);
    auto flicker_before = Form1->Timer4->TickCount();
    program.RunTo(60000);
    EXPECT_EQ(Form1->Timer5->TickCount(), 2u);
    EXPECT_EQ(Form1->Timer4->TickCount() - flicker_before, 300u);
    program.RunTo(93275 * 2 + 1);
    EXPECT_EQ(Form1->Timer36->TickCount(), 2u);
    EXPECT_EQ(Form1->Label1->Caption(), "");
    EXPECT_TRUE(Form1->Button1->Visible());
}

TEST(Show, NoTimerLeftInTheFirstCueSkipsTheRestOfItUntilTheNextTick)
{
    Program program(320, 180);
    ASSERT_TRUE(program.Start());
    // Timer5 and Timer6 run; room for Timer7 to Timer19 only.
    Application->Timers().SetLimit(15);
    program.RunToSequenceStart();
    ASSERT_EQ(program.backend.Errors().size(), 1u);
    EXPECT_EQ(program.backend.Errors()[0].text, "Not enough timers available.");
    EXPECT_TRUE(Form1->Timer19->IsRunning());
    EXPECT_TRUE(Form1->Timer20->Enabled());
    EXPECT_FALSE(Form1->Timer20->IsRunning());
    EXPECT_FALSE(Form1->Timer21->Enabled());

    Application->Timers().SetLimit(TimerService::kDefaultLimit);
    program.RunTo(1);
    EXPECT_FALSE(Form1->Timer20->IsRunning());
    for (int n = 21; n <= kTimerCount; ++n)
        EXPECT_TRUE(Form1->TimerNumber(n)->IsRunning()) << n;
    EXPECT_EQ(program.backend.Errors().size(), 1u);

    // The failed cue never fires, so the first bursts never come; the rest
    // of the show goes on.
    program.RunTo(9000);
    EXPECT_FALSE(Form1->Timer1->IsRunning());
    EXPECT_EQ(Form1->Label2->Caption(), "EXPERIENCE");
    program.RunTo(26000);
    EXPECT_TRUE(Form1->Timer1->IsRunning());
}

TEST(Show, NoTimerLeftInCreationMeansNoSequenceStart)
{
    Program program(320, 180);
    Application->Timers().SetLimit(1);
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(program.backend.Errors().size(), 1u);
    EXPECT_EQ(program.backend.Errors()[0].text, "Not enough timers available.");
    EXPECT_TRUE(Form1->Timer5->IsRunning());
    EXPECT_FALSE(Form1->Timer6->IsRunning());
    program.RunFor(20000);
    EXPECT_EQ(Form1->Timer6->TickCount(), 0u);
    EXPECT_EQ(Form1->Label2->Caption(), "");
}

namespace {

// A step's kind by its type: a new kind of step must be named here.
struct StepKind {
    const char* operator()(const SetSize&) const { return "size"; }
    const char* operator()(const SetCaptions&) const { return "captions"; }
    const char* operator()(const SetLayouts&) const { return "layouts"; }
    const char* operator()(const SwitchOff&) const { return "off"; }
    const char* operator()(const SwitchOn&) const { return "on"; }
    const char* operator()(const SetPicture&) const { return "picture"; }
    const char* operator()(const SetButton&) const { return "button"; }
    const char* operator()(const AlignMusic&) const { return "music"; }
};

// The kinds of a cue's steps, in order.
std::string StepKinds(const Cue& cue)
{
    std::string kinds;
    for (auto& step : cue.steps) {
        if (!kinds.empty())
            kinds += ' ';
        kinds += std::visit(StepKind {}, step);
    }
    return kinds;
}

}

// The order of the steps decides which of them are carried out when one
// fails, so it is part of each cue.
TEST(Show, EachCueTakesItsStepsInItsOrder)
{
    const std::vector<std::pair<std::string, std::vector<int>>> orders = {
        { "on", { 5, 20 } },
        { "music size captions on", { 6 } },
        { "off captions", { 7, 11, 14, 15, 16, 21, 22, 23 } },
        { "off size captions", { 8, 10, 12 } },
        { "size off captions", { 9, 13, 17, 19 } },
        { "off captions on", { 18 } },
        { "off captions picture layouts", { 24 } },
        { "size off captions picture", { 25 } },
        { "off captions picture", { 26, 27, 28, 29 } },
        { "layouts off captions picture", { 30, 32, 33, 34 } },
        { "size layouts off captions picture", { 31, 35 } },
        { "layouts off captions picture button", { 36 } },
    };
    std::set<int> seen;
    for (auto& cue : CueSheet()) {
        bool found = false;
        for (auto& [kinds, timers] : orders) {
            if (std::find(timers.begin(), timers.end(), cue.timer) != timers.end()) {
                EXPECT_EQ(StepKinds(cue), kinds) << "Timer" << cue.timer;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "Timer" << cue.timer;
        seen.insert(cue.timer);
    }
    EXPECT_EQ(seen.size(), 32u);
    // Timer9 switches off the bursts, Timer20 and Timer8, in that order.
    auto nine = std::find_if(CueSheet().begin(), CueSheet().end(), [](const Cue& c) { return c.timer == 9; });
    ASSERT_NE(nine, CueSheet().end());
    EXPECT_EQ(std::get<SwitchOff>(nine->steps[1]).timers, (std::vector<int> { 1, 2, 3, 20, 8 }));
}

TEST(Show, GoesOnBehindOpenErrorBoxesWhichStackUpToALimit)
{
    Program program(320, 180);
    program.backend.error_box_open_for = MillisToMicros(3000);
    ASSERT_TRUE(program.Start());
    // Room for Timer7 to Timer19: each later tick of Timer6 fails on the
    // next timer of its list, opening a box on top of the one before.
    Application->Timers().SetLimit(15);
    program.RunToSequenceStart();
    // Seventeen failures (Timer20 to Timer36); the boxes stop at sixteen.
    ASSERT_EQ(program.backend.Errors().size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(program.backend.Errors()[i].at - program.backend.Errors()[0].at, MillisToMicros(std::int64_t(i)));
    // The cue at 1.7 s came while the boxes were open.
    EXPECT_EQ(Form1->Label2->Caption(), "UBER SKULLFIZZ");
    EXPECT_FALSE(Form1->Timer6->IsRunning());
}

TEST(Show, AQuitRequestClosesAnOpenErrorBox)
{
    Program program(320, 180);
    program.backend.error_box_open_for = MillisToMicros(10000);
    program.backend.music_failure = "Couldn't open skullfizz.mp3";
    // Escape is for the window, which takes no input behind the box; a quit
    // request of the session ends the program all the same.
    program.backend.Queue(KeyDown(VK_ESCAPE));
    program.backend.Queue({ InputEvent::Kind::Quit });
    EXPECT_TRUE(StartUp());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_LT(program.Now(), MillisToMicros(10000));
}
