/*
 * Drives the show's window, timers, error box and exit keys through a headless back end, then
 * reads back pixels, bounds, paint counts and reported errors. Most tests create a Program, start
 * it, change controls through the global Form1, and let the loop run for a stretch of simulated
 * time before they look. Changes show up in pixels after such a run, so RunFor(0) stands before
 * the checks when no time should pass. Application and Form1 are shared globals, so one Program
 * lives at a time. The tests of a timer service or form on its own need Application to be null.
 */
#include "show_fixture.h"

#include "core/event_loop.h"
#include "core/exception.h"
#include "gui/font.h"
#include "gui/property_reader.h"
#include "gui/screen.h"

#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

TRect WholeWindow(Program& program) { return { 0, 0, program.backend.ScreenWidth(), program.backend.ScreenHeight() }; }

// Gives both labels identical text, size and layout, so their glyphs fall on the same pixels.
// Label1 draws in white and Label2 in aqua above it, so white shows wherever the two differ.
void SetBoth(const std::string& text, int size, TTextLayout layout)
{
    for (TLabel* label : { Form1->Label1, Form1->Label2 }) {
        label->Font().SetSize(size);
        label->SetLayout(layout);
        label->SetCaption(text);
    }
}

}

TEST(Window, IsBuiltFromItsDesignAndCoversTheScreen)
{
    Program program;
    // StartUp builds the window without showing it, which is what lets the design's size be seen
    // first. The full screen size comes with ShowMainForm below.
    ASSERT_TRUE(StartUp());
    // Before it is shown the window has its design's client size.
    EXPECT_EQ(Form1->Label1->BoundsRect(), DesignClientRect());
    EXPECT_EQ(program.backend.Title(), "SFD");

    Application->ShowMainForm();
    program.RunFor(0);
    TRect screen = Bounds(0, 0, 1920, 1080);
    EXPECT_EQ(Form1->Label1->BoundsRect(), screen);
    EXPECT_EQ(Form1->Label2->BoundsRect(), screen);
    EXPECT_FALSE(Form1->Image1->Visible());
    EXPECT_FALSE(Form1->Button1->Visible());
    // The button is not aligned to the window, so it keeps its design's bounds while both labels
    // grow to the full screen.
    EXPECT_EQ(Form1->Button1->BoundsRect(), DesignBounds("Button1"));

    // The hidden picture joins the alignment when shown.
    Form1->Image1->SetVisible(true);
    // The loop has not run since the picture was made visible, so the new bounds must come from
    // SetVisible itself and not from a later repaint.
    EXPECT_EQ(Form1->Image1->BoundsRect(), screen);

    for (auto [x, y] : { std::pair { 0, 0 }, { 1919, 0 }, { 0, 1079 }, { 1919, 1079 }, { 960, 540 } })
        EXPECT_EQ(program.Pixel(x, y), clFuchsia) << x << "," << y;
}

TEST(Window, SameCaptionSizeAndLayoutShowsNoWhite)
{
    Program program(800, 450);
    ASSERT_TRUE(program.Start());
    SetBoth("UBER SKULLFIZZ", 50, TTextLayout::tlCenter);
    program.RunFor(0);
    EXPECT_GT(CountColor(program, clAqua, WholeWindow(program)), 1000);
    EXPECT_EQ(CountColor(program, clWhite, WholeWindow(program)), 0);
}

TEST(Window, SplitLayoutsPutWhiteAtTheTopAndAquaAtTheBottom)
{
    Program program(800, 450);
    ASSERT_TRUE(program.Start());
    Form1->Label1->SetLayout(TTextLayout::tlTop);
    Form1->Label2->SetLayout(TTextLayout::tlBottom);
    Form1->Label1->SetCaption("MUSIC IN FASTTRACKER II");
    Form1->Label2->SetCaption("by KRELLIX");
    program.RunFor(0);
    // The top and bottom thirds of a window 450 high: 450 / 3 = 150. The middle third is not
    // looked at, so the test does not depend on how far a caption reaches into it.
    TRect top { 0, 0, 800, 150 }, bottom { 0, 300, 800, 450 };
    EXPECT_GT(CountColor(program, clWhite, top), 500);
    EXPECT_EQ(CountColor(program, clAqua, top), 0);
    EXPECT_GT(CountColor(program, clAqua, bottom), 500);
    EXPECT_EQ(CountColor(program, clWhite, bottom), 0);
}

TEST(Window, CaptionTallerThanTheWindowIsCentredAndCutAtBothEdges)
{
    Program program(320, 200);
    ASSERT_TRUE(program.Start());
    // At 96 dpi size 60 makes 80 pixels, so 200 rows have room for two whole lines, and this
    // caption wraps to more. Centring then gives a negative text top, with the overflow shared
    // between both edges.
    SetBoth("THIS DEMO IS MADE FOR YOU OLD SCHOOLERS!", 60, TTextLayout::tlCenter);
    program.RunFor(0);
    // Text reaches beyond both edges: the first and last rows hold aqua.
    EXPECT_LT(Form1->Label2->TextTop(), 0);
    EXPECT_GT(CountColor(program, clAqua, { 0, 0, 320, 50 }), 0);
    EXPECT_GT(CountColor(program, clAqua, { 0, 150, 320, 200 }), 0);
}

TEST(Window, SettingTheValueInPlaceRepaintsNothing)
{
    Program program(640, 360);
    ASSERT_TRUE(program.Start());
    SetBoth("TWO", 60, TTextLayout::tlCenter);
    Form1->Image1->SetVisible(true);
    program.RunFor(0);
    // A line put straight on the canvas serves as a marker: it belongs to no control, so a repaint
    // of the window wipes it out. The paint count is taken after it is presented, so the line does
    // not disturb the comparison.
    Form1->Canvas().Pen.Width = 5;
    Form1->Canvas().Pen.Color = clWhite;
    Form1->Canvas().MoveTo(10, 10);
    Form1->Canvas().LineTo(100, 10);
    Form1->PresentCanvas();
    auto paints = program.Paints();

    // These setters repeat values the controls already have. If one of them asked for a repaint
    // without comparing first, the count would rise and the marker at (50, 10), which lies on the
    // line from x 10 to 100, would turn fuchsia.
    SetBoth("TWO", 60, TTextLayout::tlCenter);
    Form1->Image1->SetVisible(true);
    Form1->SetColor(clFuchsia);
    Form1->Button1->SetVisible(false);
    program.RunFor(0);
    EXPECT_EQ(program.Paints(), paints);
    EXPECT_EQ(program.Pixel(50, 10), clWhite);

    // A real change as the counter-check: exactly one repaint follows, and the marker is gone.
    Form1->Label1->SetCaption("ONE");
    program.RunFor(0);
    EXPECT_EQ(program.Paints(), paints + 1);
    EXPECT_EQ(program.Pixel(50, 10), clFuchsia);
}

// One row of the table: pixels are points * dpi / 72, rounded to nearest. Size 40 at 96 dpi gives
// 53.33, so 53; size 50 at 96 dpi gives 66.67, so 67.
struct PointCase {
    int dpi;
    int points;
    int pixels;
};

class PointsToPixels : public testing::TestWithParam<PointCase> { };

TEST_P(PointsToPixels, FollowTheLogicalResolution)
{
    auto [dpi, points, pixels] = GetParam();
    Program program(640, 360, dpi);
    ASSERT_TRUE(program.Start());
    Form1->Label1->Font().SetSize(points);
    // A font height is negative when it measures the characters without the extra leading, hence
    // the minus sign. The button's font is given in pixels by its design, so the next check
    // expects it to ignore the resolution.
    EXPECT_EQ(-Form1->Label1->Font().Height(), pixels);
    EXPECT_EQ(Form1->Button1->Font().Height(), DesignNumber(DesignOf("Button1"), "Font.Height"));
}

INSTANTIATE_TEST_SUITE_P(Table, PointsToPixels,
    testing::Values(PointCase { 96, 30, 40 }, PointCase { 96, 40, 53 }, PointCase { 96, 50, 67 },
        PointCase { 96, 60, 80 }, PointCase { 120, 30, 50 }, PointCase { 120, 40, 67 }, PointCase { 120, 50, 83 },
        PointCase { 120, 60, 100 }),
    [](const testing::TestParamInfo<PointCase>& info) {
        // Test names must be unique and hold no spaces or punctuation, so both numbers are built
        // into the name: Size30At96Dpi, for instance.
        return "Size" + std::to_string(info.param.points) + "At" + std::to_string(info.param.dpi) + "Dpi";
    });

// A scale changed while the show runs (a new size and resolution at once):
// the next picture is the show's own at the new ones, its fonts sized in
// points at the new resolution, those given in pixels as they were.
TEST(Window, AChangeOfScaleRepaintsAsTheShowIsAtTheNewScale)
{
    // Every third pixel of every third row of the window.
    auto picture = [](Program& program) {
        std::vector<TColor> pixels;
        for (int y = 0; y < program.backend.ScreenHeight(); y += 3)
            for (int x = 0; x < program.backend.ScreenWidth(); x += 3)
                pixels.push_back(program.Pixel(x, y));
        return pixels;
    };
    // The two programs run in separate blocks, so the first is gone before the second sets up the
    // same globals. The pictures are kept out here to outlive both.
    std::vector<TColor> changed, reference;
    {
        Program program(960, 540, 96);
        ASSERT_TRUE(program.Start());
        program.RunToSequenceStart();
        program.RunTo(2500);
        int button_height = Form1->Button1->Font().Height();
        program.backend.SetScreenScale(1920, 1080, 192);
        // The one millisecond lets the loop take in the new scale and repaint. It also moves the
        // show on from 2500 to 2501, which is why the reference run below stops at 2501.
        program.RunFor(1);
        EXPECT_EQ(Form1->Button1->Font().Height(), button_height) << "a height in pixels changed";
        changed = picture(program);
    }
    {
        Program program(1920, 1080, 192);
        ASSERT_TRUE(program.Start());
        program.RunToSequenceStart();
        program.RunTo(2501);
        reference = picture(program);
    }
    ASSERT_EQ(changed.size(), reference.size());
    // Differences are counted instead of comparing the vectors directly, so a failure prints one
    // number and not hundreds of thousands of colours.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < changed.size(); ++i)
        differing += !(changed[i] == reference[i]);
    EXPECT_EQ(differing, 0u);
}

TEST(Window, DesignHeightIsSizeFiftyAt96AndFortyAt120)
{
    // The design fixes the height in pixels, so the size in points falls as the resolution rises.
    // A height of 67, for example, is 67 * 72 / 96 = 50.25 points at 96 dpi and 67 * 72 / 120 =
    // 40.2 at 120, rounded to 50 and 40.
    for (auto [dpi, size] : { std::pair { 96, 50 }, { 120, 40 } }) {
        Program program(320, 200, dpi);
        ASSERT_TRUE(StartUp());
        EXPECT_EQ(Form1->Label1->Font().Size(), size) << dpi;
    }
}

TEST(ErrorBox, AppendsAFullStopAfterCharactersAboveTheDot)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    // The last character decides by its code. '!' and ')' come before '.', and '.' itself is not
    // doubled, so these get no stop; '/' is the very next code after '.' and does get one, like
    // digits and letters. An empty message stays empty.
    for (auto [message, shown] : { Case { "abc", "abc." }, Case { "abc1", "abc1." }, Case { "abc!", "abc!" },
             Case { "abc.", "abc." }, Case { "abc)", "abc)" }, Case { "", "" }, Case { "a/", "a/." } })
        EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

TEST(ErrorBox, ShowsHandlerFailuresWithTheTitleAndTheShowGoesOn)
{
    Program program(320, 200);
    ASSERT_TRUE(program.Start());
    int ticks = 0;
    auto* timer = new TTimer(Form1);
    timer->SetInterval(50);
    timer->SetOnTimer([&](TObject*) {
        ++ticks;
        throw Exception("Canvas does not allow drawing");
    });
    auto* quiet = new TTimer(Form1);
    quiet->SetInterval(50);
    // EAbort ends a handler silently. This timer fails as often as the other, at 50 and 100 ms,
    // yet the box must have been shown just twice, for the other one's two failures.
    quiet->SetOnTimer([](TObject*) { throw EAbort(); });
    program.RunFor(120);
    EXPECT_EQ(ticks, 2);
    ASSERT_EQ(program.backend.Errors().size(), 2u);
    EXPECT_EQ(program.backend.Errors()[0].caption, "SFD");
    EXPECT_EQ(program.backend.Errors()[0].text, "Canvas does not allow drawing.");
}

// Out of memory in words: what() of std::bad_alloc is the name of a type.
TEST(ErrorBox, SaysEachKindOfFailureInWords)
{
    struct Case {
        std::exception_ptr failure;
        const char* text;
    };
    // An Exception and a standard exception are shown with their own text, while bad_alloc gets
    // fixed words. Each text also passes through the full stop rule.
    const Case cases[] = {
        { std::make_exception_ptr(Exception("Cannot draw into the window")), "Cannot draw into the window." },
        { std::make_exception_ptr(std::bad_alloc()), "Out of memory." },
        { std::make_exception_ptr(std::runtime_error("vector::reserve")), "vector::reserve." },
    };
    Program program(320, 200);
    ASSERT_TRUE(program.Start());
    for (const Case& c : cases)
        Application->HandleException(c.failure);
    ASSERT_EQ(program.backend.Errors().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(program.backend.Errors()[i].text, cases[i].text);
}

namespace {

// The designs here carry one fault each, so the error can be traced to it. The parts are the
// object's name, its class, its properties and its children.
const DesignObject kBadHandler { "Form1", "TForm1", { { "OnCreate", Ident { "FormCreat" } } }, {} };
const DesignObject kBadClass { "Form1", "TForm1", {}, { { "Label1", "TLabl", {} } } };
const DesignObject kBadProperty { "Form1", "TForm1", {}, { { "Label1", "TLabel", { { "Captoin", "x" } } } } };
const DesignObject kBadField { "Form1", "TForm1", {}, { { "Label9", "TLabel", {} } } };
// The class name is a known one, but the window's Label1 field is a TLabel, so binding a button to
// it must be refused.
const DesignObject kWrongType { "Form1", "TForm1", {}, { { "Label1", "TButton", {} } } };
const DesignObject kBadValue { "Form1", "TForm1", {}, { { "Timer1", "TTimer", { { "Interval", "fast" } } } } };

// The last member is the word the error message has to contain, so that whoever reads the message
// can find the fault in the design. The designs are held by pointer and live for the whole run.
struct BadDesignCase {
    const char* name;
    const DesignObject* design;
    const char* named;
};

class BadDesign : public testing::TestWithParam<BadDesignCase> { };

// A window class whose design is chosen by the test.
struct TestForm : TForm1 {
    explicit TestForm(TComponent* owner)
        : TForm1(owner)
    {
    }
};

}

TEST_P(BadDesign, FailsWithAnErrorThatNamesTheFault)
{
    auto [name, design, named] = GetParam();
    Program program(320, 200);
    auto* form = new TestForm(Application);
    try {
        // Either of the two steps may raise the error, and the test does not care which. The
        // program is deliberately not started, so the faulty design is read without the show's own
        // window around it.
        LoadDesign(*form, *design);
        form->Loaded();
        FAIL() << "loaded";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find(named), std::string::npos) << error.Message();
    }
    delete form;
}

INSTANTIATE_TEST_SUITE_P(Table, BadDesign,
    testing::Values(BadDesignCase { "UnknownHandler", &kBadHandler, "FormCreat" },
        BadDesignCase { "UnknownClass", &kBadClass, "TLabl" },
        BadDesignCase { "UnknownProperty", &kBadProperty, "Captoin" },
        BadDesignCase { "FieldNotInTheClass", &kBadField, "Label9" },
        BadDesignCase { "FieldOfAnotherClass", &kWrongType, "Label1" },
        BadDesignCase { "IntervalNotANumber", &kBadValue, "Interval" }),
    [](const testing::TestParamInfo<BadDesignCase>& info) { return std::string(info.param.name); });

namespace {
struct BrokenForm : TForm {
    explicit BrokenForm(TComponent* owner)
        : TForm(owner, kBadHandler)
    {
    }
};
}

TEST(StartUp, AFailingWindowBuildIsReportedAndLeavesNoWindow)
{
    Program program(320, 200);
    Application->SetTitle("SFD");
    BrokenForm* form = nullptr;
    EXPECT_THROW(Application->CreateForm(form), Exception);
    // CreateForm takes the pointer by reference. When the build throws, it must stay null and no
    // main form may be registered, or later code could reach a half-built window.
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_FALSE(program.backend.WindowExists());
}

class ExitKeys : public testing::TestWithParam<TShiftState> { };

TEST_P(ExitKeys, EscapeWithAnyModifierEnds)
{
    Program program(320, 200);
    ASSERT_TRUE(program.Start());
    // An ordinary key with the same modifiers comes first, to show that neither the modifiers nor
    // just any key press ends the show.
    program.backend.Queue(KeyDown('A', GetParam()));
    program.RunFor(10);
    EXPECT_FALSE(Application->Terminated());
    program.backend.Queue(KeyDown(VK_ESCAPE, GetParam()));
    // A second Escape is already waiting when the first one ends the program; it must do no harm.
    program.backend.Queue(KeyDown(VK_ESCAPE, GetParam()));
    program.RunFor(10);
    EXPECT_TRUE(Application->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Table, ExitKeys, testing::Values(0, ssShift, ssCtrl, ssAlt, ssShift | ssCtrl | ssAlt),
    [](const testing::TestParamInfo<TShiftState>& info) {
        std::string name;
        // Joins the names of the bits that are set, as in ShiftCtrlAlt. No bits would give an
        // empty name, which the test framework does not accept, so that case gets a word of its
        // own.
        for (auto [bit, key] : { std::pair { ssShift, "Shift" }, { ssCtrl, "Ctrl" }, { ssAlt, "Alt" } })
            if (info.param & bit)
                name += key;
        return name.empty() ? std::string("NoModifier") : name;
    });

TEST(Exit, CloseRequestEnds)
{
    Program program(320, 200);
    ASSERT_TRUE(program.Start());
    program.backend.Queue({ InputEvent::Kind::CloseRequest });
    program.RunFor(10);
    EXPECT_TRUE(Application->Terminated());
}

TEST(Exit, ButtonTakesTheFocusOnlyByTabOrReactivation)
{
    Program program(640, 360);
    ASSERT_TRUE(program.Start());
    // Runs the loop after each key, so that a key is fully handled before the focus or the end of
    // the program is checked.
    auto key = [&](std::uint16_t k, TShiftState shift = 0) {
        program.backend.Queue(KeyDown(k, shift));
        program.RunFor(1);
    };
    key(VK_TAB);
    EXPECT_EQ(Form1->ActiveControl(), nullptr);

    Form1->Button1->SetVisible(true);
    EXPECT_EQ(Form1->ActiveControl(), nullptr);
    key(VK_TAB);
    EXPECT_EQ(Form1->ActiveControl(), Form1->Button1);
    // Once the button has the focus, Escape no longer reaches the window's exit, and Return with
    // Shift does not press the button. Plain Return does.
    key(VK_ESCAPE);
    key(VK_RETURN, ssShift);
    EXPECT_FALSE(Application->Terminated());
    key(VK_RETURN);
    EXPECT_TRUE(Application->Terminated());
}

TEST(Exit, ShowingTheButtonLeavesTheFocusAndEscapeWorking)
{
    Program program(640, 360);
    ASSERT_TRUE(program.Start());
    Form1->Button1->SetVisible(true);
    program.backend.Queue(KeyDown(VK_ESCAPE));
    program.RunFor(1);
    EXPECT_TRUE(Application->Terminated());
}

TEST(Exit, ReactivationFocusesTheVisibleButton)
{
    Program program(640, 360);
    ASSERT_TRUE(program.Start());
    Form1->Button1->SetVisible(true);
    program.backend.Queue({ InputEvent::Kind::Deactivated });
    program.backend.Queue({ InputEvent::Kind::Activated });
    program.RunFor(1);
    EXPECT_EQ(Form1->ActiveControl(), Form1->Button1);
}

TEST(Exit, ClickOnTheButtonEnds)
{
    Program program(640, 360);
    ASSERT_TRUE(program.Start());
    Form1->Button1->SetVisible(true);
    // Pressed on the button but released elsewhere: no click.
    program.backend.Queue(MouseDownAt(100, 100));
    program.backend.Queue(MouseUpAt(500, 300));
    program.RunFor(1);
    EXPECT_FALSE(Application->Terminated());
    program.backend.Queue(MouseDownAt(100, 100));
    // Press and release need to be on the same button, not on the same point, so a release one
    // pixel away still counts as a click.
    program.backend.Queue(MouseUpAt(101, 101));
    program.RunFor(1);
    EXPECT_TRUE(Application->Terminated());
}

TEST(Timers, KeepTheirCountWithoutDriftOrBursts)
{
    Program program(320, 200);
    std::vector<Micros> ticks;
    TTimer timer(Application);
    timer.SetEnabled(false);
    timer.SetInterval(100);
    timer.SetOnTimer([&](TObject*) { ticks.push_back(program.Now()); });
    EXPECT_FALSE(timer.IsRunning());

    timer.SetEnabled(true);
    Micros origin = program.Now();
    program.RunFor(250);
    timer.SetEnabled(true); // already on: the count goes on
    program.RunFor(100);
    ASSERT_EQ(ticks.size(), 3u);
    // The ticks fall at 100, 200 and 300. Had switching on again at 250 restarted the count, the
    // third could not have come before 350.
    EXPECT_EQ(ticks[2] - origin, MillisToMicros(300));

    // A handler that runs long once: the missed ticks come as one, at once,
    // and the next ones stay on the original grid.
    bool slow = true;
    timer.SetOnTimer([&](TObject*) {
        ticks.push_back(program.Now() - origin);
        // True on the first tick alone: the handler moves the clock from 100 to 350, as if it had
        // worked that long. The ticks due at 200 and 300 merge into one at 350, and the grid goes
        // on with 400 and 500.
        if (std::exchange(slow, false))
            program.backend.Virtual().AdvanceTo(program.Now() + MillisToMicros(250));
    });
    ticks.clear();
    origin = program.Now(); // a new handler restarts the count
    Application->RunUntil(origin + MillisToMicros(500));
    EXPECT_EQ(ticks,
        (std::vector<Micros> { MillisToMicros(100), MillisToMicros(350), MillisToMicros(400), MillisToMicros(500) }));

    timer.SetEnabled(false);
    auto count = timer.TickCount();
    program.RunFor(1000);
    EXPECT_EQ(timer.TickCount(), count);
}

TEST(Timers, NeedAnIntervalAndAHandlerToRun)
{
    Program program(320, 200);
    TTimer timer(Application);
    timer.SetInterval(0);
    timer.SetOnTimer([](TObject*) {});
    EXPECT_FALSE(timer.IsRunning());
    timer.SetInterval(5);
    EXPECT_TRUE(timer.IsRunning());
    timer.SetOnTimer(nullptr);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(Timers, NoTimerLeftFailsAndStaysMarkedOn)
{
    Program program(320, 200);
    Application->Timers().SetLimit(0);
    TTimer timer(Application);
    timer.SetEnabled(false);
    timer.SetOnTimer([](TObject*) {});
    try {
        timer.SetEnabled(true);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Not enough timers available");
    }
    // The flag is set before the timer is obtained and is not taken back on failure. A raised
    // limit alone therefore does not start the timer, as setting the flag to the value it has is
    // no change.
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.IsRunning());
    Application->Timers().SetLimit(10);
    timer.SetEnabled(true); // already marked on: nothing happens
    EXPECT_FALSE(timer.IsRunning());
}

TEST(Window, PictureIsCentredUnscaledWithItsWhiteLeftOut)
{
    struct Case {
        int width, height, left, top;
    };
    // Left and top are half the space left over, rounded towards zero: (1080 - 375) / 2 = 352.5
    // gives 352, and (200 - 375) / 2 = -87.5 gives -87. In the small window the picture is cut at
    // the edges.
    for (auto [width, height, left, top] : { Case { 1920, 1080, 721, 352 }, Case { 320, 200, -79, -87 } }) {
        Program program(width, height);
        ASSERT_TRUE(program.Start());
        Form1->Image1->SetVisible(true);
        program.RunFor(0);
        TBitmap& picture = Form1->Image1->Picture();
        ASSERT_EQ(picture.Width(), 478);
        ASSERT_EQ(picture.Height(), 375);
        int drawn = 0, see_through = 0;
        // The loops cover just the part of the picture inside the window, so neither the window
        // nor the picture is read outside its bounds.
        for (int y = std::max(0, top); y < std::min(height, top + picture.Height()); y += 3) {
            for (int x = std::max(0, left); x < std::min(width, left + picture.Width()); x += 3) {
                TColor source = ColorOfPixel(picture.Pixel(x - left, y - top));
                TColor expected = source == clWhite ? clFuchsia : source;
                ASSERT_EQ(program.Pixel(x, y), expected) << width << ": " << x << "," << y;
                (source == clWhite ? see_through : drawn)++;
            }
        }
        EXPECT_GT(drawn, 1000);
        EXPECT_GT(see_through, 1000);
        if (left > 0) {
            EXPECT_EQ(program.Pixel(left - 1, top + picture.Height() / 2), clFuchsia);
        }
    }
}

namespace {
// A control whose painting fails, as a drawing error of the platform would.
struct FailingControl : TControl {
    explicit FailingControl(TComponent* owner)
        : TControl(owner)
    {
    }
    void Paint(Painter&) override { throw Exception("Canvas does not allow drawing"); }
};
}

TEST(ErrorBox, AFailingRepaintIsReportedAndTheLoopGoesOn)
{
    Program program(320, 200);
    ASSERT_TRUE(program.Start());
    auto* failing = new FailingControl(Form1);
    failing->SetParent(Form1);
    failing->SetBounds(10, 10, 50, 50);
    program.RunToSequenceStart();
    program.RunTo(2000);
    EXPECT_FALSE(Application->Terminated());
    ASSERT_FALSE(program.backend.Errors().empty());
    EXPECT_EQ(program.backend.Errors()[0].text, "Canvas does not allow drawing.");
    // The caption expected two seconds into the sequence proves that the show's own timers kept
    // running while the repaints failed.
    EXPECT_EQ(Form1->Label2->Caption(), "UBER SKULLFIZZ");
}

TEST(ErrorBox, AFailureBetweenPressAndReleaseCancelsTheClick)
{
    Program program(640, 360);
    ASSERT_TRUE(program.Start());
    Form1->Button1->SetVisible(true);
    auto* timer = new TTimer(Form1);
    timer->SetInterval(5);
    timer->SetOnTimer([](TObject* sender) {
        // Switches itself off before it throws, so there is exactly one failure, 5 ms after the
        // press and before the release at 10 ms.
        static_cast<TTimer*>(sender)->SetEnabled(false);
        throw Exception("Not enough timers available");
    });
    program.backend.Queue(MouseDownAt(100, 100));
    program.RunFor(10);
    program.backend.Queue(MouseUpAt(100, 100));
    program.RunFor(1);
    EXPECT_EQ(program.backend.Errors().size(), 1u);
    EXPECT_FALSE(Application->Terminated());
}

// The loop and what runs on it need no application object: a timer service
// on its own clock, a form on its own loop.

namespace {

// Turns failures into text by throwing them again and catching them by type. The list is held by
// reference and must outlive the sink; a failure of another type than Exception passes through.
ErrorSink Recorder(std::vector<std::string>& failures)
{
    return [&failures](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            failures.push_back(e.Message());
        }
    };
}

}

TEST(TimerServiceAlone, TicksOnItsClockAndReportsAFailingHandlerToItsSink)
{
    ASSERT_EQ(Application, nullptr);
    VirtualClock clock;
    TimerService service(clock);
    std::vector<std::string> failures;
    service.SetErrorSink(Recorder(failures));
    std::vector<Micros> ticks;
    TTimer timer(nullptr, service);
    timer.SetEnabled(false);
    timer.SetInterval(100);
    timer.SetOnTimer([&](TObject*) {
        ticks.push_back(clock.Now());
        if (ticks.size() == 2)
            throw Exception("Not enough timers available");
    });
    timer.SetEnabled(true);
    for (Micros t = 0; t <= MillisToMicros(350); t += MillisToMicros(50)) {
        clock.AdvanceTo(t);
        // One call delivers at most one tick, so the loop goes on until nothing is due at this
        // moment.
        while (service.DeliverOneDue()) { }
    }
    EXPECT_EQ(ticks, (std::vector<Micros> { MillisToMicros(100), MillisToMicros(200), MillisToMicros(300) }));
    EXPECT_EQ(failures, std::vector<std::string> { "Not enough timers available" });
    EXPECT_EQ(service.NextDue(), MillisToMicros(400)) << "a failing timer keeps its schedule";
}

namespace {

// A window class of the test's own: every field binds, one handler.
struct LoneForm : TForm {
    LoneForm(TComponent* owner, const DesignObject& design)
        : TForm(owner, design)
    {
    }
    // Finds the handler a design refers to by name; an unknown name yields nothing. The returned
    // handler holds this form's pointer, so it must not be called after the form is deleted.
    std::optional<TMethod> MethodAddress(std::string_view name) override
    {
        if (name != "Flash")
            return std::nullopt;
        return TMethod { TNotifyEvent { [this](TObject*) { SetColor(clAqua); } } };
    }
    bool BindField(std::string_view, TComponent*) override { return true; }
};

// The timer lists Enabled twice, off before its interval and handler and on after them. Taken in
// that order, it starts once, with both in place.
const DesignObject kLoneDesign { "Lone", "LoneForm", { { "Color", Ident { "clFuchsia" } } },
    {
        { "Label1", "TLabel",
            { { "Align", Ident { "alClient" } }, { "Alignment", Ident { "taCenter" } },
                { "Layout", Ident { "tlCenter" } }, { "WordWrap", true }, { "Transparent", true },
                { "Font.Height", -40 }, { "Font.Name", "System" }, { "Font.Color", Ident { "clWhite" } },
                { "Caption", "ALONE" } } },
        { "Timer1", "TTimer",
            { { "Enabled", false }, { "Interval", 100 }, { "OnTimer", Ident { "Flash" } }, { "Enabled", true } } },
    } };

}

TEST(FormAlone, PaintsItsDesignAndRunsItsTimerOnALoopWithoutAnApplication)
{
    ASSERT_EQ(Application, nullptr);
    HeadlessBackend backend(320, 200);
    UiLoop loop(backend);
    std::vector<std::string> failures;
    loop.SetErrorSink(Recorder(failures));
    TComponent root(nullptr);
    root.SetLoop(&loop);
    auto* form = new LoneForm(&root, kLoneDesign);
    // Loading follows construction because the form's own MethodAddress and BindField are virtual:
    // during the base constructor the overrides of LoneForm would not yet be in effect.
    LoadDesign(*form, kLoneDesign);
    form->Loaded();
    form->Show(TWindowState::wsMaximized);
    loop.SetWindow(form);

    loop.RunUntil(MillisToMicros(50));
    EXPECT_EQ(backend.Pixels().PixelAt(5, 5), clFuchsia);
    int white = 0;
    for (int y = 0; y < 200; y += 2)
        for (int x = 0; x < 320; x += 2)
            white += backend.Pixels().PixelAt(x, y) == clWhite;
    EXPECT_GT(white, 50) << "no caption";

    loop.RunUntil(MillisToMicros(150));
    EXPECT_EQ(backend.Pixels().PixelAt(5, 5), clAqua) << "the timer's handler did not run and repaint";
    EXPECT_TRUE(failures.empty());
    // The loop lets go of the window before it is deleted, so it is not left holding a pointer to
    // a dead form.
    loop.SetWindow(nullptr);
    delete form;
    EXPECT_FALSE(backend.WindowExists());
}

// A window surface that cannot be made (SDL without pixels for the window,
// a cairo surface in error) is an error with its text, not a crash.
TEST(StartUp, AFailingWindowSurfaceReachesTheErrorBoxAndTheProgramEndsWithZero)
{
    HeadlessBackend backend(320, 200);
    backend.Pixels().failure = "Cannot draw into the window: out of memory";
    // RunProgram returns when the show ends, so the key that ends it has to be queued beforehand,
    // for a moment well after the first failed repaints.
    backend.QueueAt(MillisToMicros(2500), KeyDown(VK_ESCAPE));
    EXPECT_EQ(RunProgram(backend), 0);
    ASSERT_FALSE(backend.Errors().empty());
    EXPECT_EQ(backend.Errors()[0].text, "Cannot draw into the window: out of memory.");
}

// A repaint of the whole window takes time; a tick due before it would end
// comes first, and the repaint shows both changes.
TEST(LookAhead, ATickDueDuringAFullRepaintComesFirstAndShares)
{
    Program program(640, 360);
    program.backend.full_present_cost = MillisToMicros(3);
    ASSERT_TRUE(program.Start());
    // Only this test's timers run.
    Form1->Timer5->SetEnabled(false);
    Form1->Timer6->SetEnabled(false);
    program.RunFor(0);
    // The first full repaint maps the window's pixels too: the next measures.
    EXPECT_EQ(Application->GetLoop().FullPaintCost(), 0);
    Form1->SetColor(clBlack);
    program.RunFor(0);
    ASSERT_EQ(Application->GetLoop().FullPaintCost(), MillisToMicros(3));

    Micros origin = program.Now();
    std::map<std::string, Micros> ticked;
    auto make = [&](const char* name, std::uint32_t interval, std::function<void()> step) {
        auto* timer = new TTimer(Form1);
        timer->SetEnabled(false);
        timer->SetInterval(interval);
        // Records the first tick and switches the timer off before its step runs, so each step
        // happens once. The name and the step are copied into the handler, as it outlives this
        // call.
        timer->SetOnTimer([&ticked, &program, name, step](TObject* sender) {
            if (!ticked.count(name))
                ticked[name] = program.Now();
            static_cast<TTimer*>(sender)->SetEnabled(false);
            step();
        });
        timer->SetEnabled(true);
    };
    // Count 3 ms for a repaint from each tick. From 100 it would last until 103, so the caption at
    // 101 goes first; from 101 until 104, so the line at 102 does too; from 102 until 105, and the
    // tick due at 105 is no longer before its end.
    make("colour", 100, [] { Form1->SetColor(clAqua); });
    make("caption", 101, [] { SetBoth("ONE", 60, TTextLayout::tlCenter); });
    make("line", 102, [] {
        Form1->Canvas().Pen = { TPenStyle::psSolid, 5, clWhite };
        Form1->Canvas().MoveTo(10, 10);
        Form1->Canvas().LineTo(100, 10);
    });
    make("later", 105, [] {});
    auto paints = program.Paints();
    program.RunFor(120);

    EXPECT_EQ(ticked["colour"] - origin, MillisToMicros(100));
    EXPECT_EQ(ticked["caption"] - origin, MillisToMicros(101)) << "the cue waited for the repaint";
    EXPECT_EQ(ticked["line"] - origin, MillisToMicros(102));
    EXPECT_EQ(ticked["later"] - origin, MillisToMicros(105)) << "a tick after the repaint's end was moved";
    EXPECT_EQ(program.Paints(), paints + 1) << "the colour and the caption in one repaint";
    EXPECT_EQ(program.Pixel(5, 300), clAqua);
    EXPECT_GT(CountColor(program, clAqua, { 0, 100, 640, 260 }), 0);
    EXPECT_EQ(program.Pixel(50, 10), clWhite) << "the line drawn ahead of the repaint was painted over";
}
