#include "show_fixture.h"

#include "effects/flicker.h"
#include "effects/line_bursts.h"

#include <fstream>
#include <unistd.h>

namespace {

// Resident memory of this process, in kilobytes.
long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Puts the window on a black background so that lines of both colours show.
void BlackBackground(Program& program)
{
    Form1->SetColor(clBlack);
    program.RunFor(0);
}

}

TEST(Random, DrawsTheSameSequenceOnEveryRun)
{
    SetRandomState(kRandomStart);
    for (std::int32_t expected : { 1410184549, 672584604, 1915668986, 576821944, 167078712 })
        EXPECT_EQ(NextRandom(), expected);

    SetRandomState(kRandomStart);
    EXPECT_EQ(RandomBelow(0), 0);
    EXPECT_EQ(RandomState(), kRandomStart) << "a bound of 0 draws nothing";
    EXPECT_EQ(RandomBelow(65514), 61213);
}

TEST(LineBursts, StartAtTheCentreOfTheScreen)
{
    Program program(1024, 768);
    EXPECT_EQ(LineState.X1, 512);
    EXPECT_EQ(LineState.Y1, 384);
    EXPECT_EQ(LineState.X2, 512);
    EXPECT_EQ(LineState.Y2, 384);
    EXPECT_EQ(LineState.Limit, 650);
    ASSERT_TRUE(StartUp());
    EXPECT_EQ(Form1->Canvas().PenPos(), (TPoint { 512, 384 }));
}

TEST(LineBursts, DrawTheQuotedEndPointsOnAFullHdScreen)
{
    Program program(1920, 1080);
    ASSERT_TRUE(program.Start());
    TCanvas& canvas = Form1->Canvas();

    SetRandomState(kRandomStart);
    FuchsiaBurst(canvas);
    EXPECT_EQ(canvas.Pen.Width, 49);
    EXPECT_EQ(canvas.Pen.Color, clFuchsia);
    EXPECT_EQ(canvas.Pen.Style, TPenStyle::psDot);
    EXPECT_EQ(LineState.Spread1, 652);
    EXPECT_EQ(LineState.X1, 648);
    EXPECT_EQ(LineState.Y1, 138);
    EXPECT_EQ(canvas.PenPos(), (TPoint { 648, 138 }));

    SetRandomState(kRandomStart);
    AquaBurst(canvas);
    EXPECT_EQ(canvas.Pen.Width, 49);
    EXPECT_EQ(canvas.Pen.Color, clAqua);
    EXPECT_EQ(LineState.Spread2, 648);
    EXPECT_EQ(LineState.X1, 0);
    EXPECT_EQ(LineState.Y1, 0);
    EXPECT_EQ(LineState.X2, 1092);
    EXPECT_EQ(LineState.Y2, 734);
}

TEST(LineBursts, ScalingWrapsLike32BitArithmetic)
{
    std::int32_t x = 960;
    for (int i = 0; i < 7; ++i)
        x = WrappingMultiply(x, 8);
    EXPECT_EQ(x, 2013265920);
    EXPECT_EQ(WrappingMultiply(x, 8), -1073741824);
    EXPECT_EQ(WrappingMultiply(WrappingMultiply(x, 8), 8), 0);
    std::int32_t y = -139;
    for (int i = 0; i < 8; ++i)
        y = WrappingMultiply(y, 8);
    EXPECT_EQ(y, 1962934272);
}

struct JumpCase {
    const char* name;
    std::int32_t x1;
    bool jumps;
};

class JumpBack : public testing::TestWithParam<JumpCase> { };

// The pen is left away from the centre; a tick that jumps back starts its
// line at the centre, any other at the pen.
TEST_P(JumpBack, DependsOnlyOnTheFuchsiaEndAgainstTheLimit)
{
    auto [name, x1, jumps] = GetParam();
    for (bool aqua : { false, true }) {
        Program program(1920, 1080);
        ASSERT_TRUE(program.Start());
        BlackBackground(program);
        TPoint away { 1800, 1000 };
        Form1->Canvas().MoveTo(away.x, away.y);
        LineState.X1 = x1;
        LineState.Y1 = 7;
        aqua ? AquaBurst(Form1->Canvas()) : FuchsiaBurst(Form1->Canvas());
        TColor drawn = aqua ? clAqua : clFuchsia;
        EXPECT_EQ(program.Pixel(960, 540) == drawn, jumps) << x1 << (aqua ? " aqua" : " fuchsia");
        EXPECT_EQ(program.Pixel(away.x, away.y) == drawn, !jumps) << x1 << (aqua ? " aqua" : " fuchsia");
    }
}

// The large values are 960 (the centre of a screen 1920 pixels wide) and
// -139 (a fuchsia x on one 1024 pixels wide) multiplied by 8 several times
// in 32-bit arithmetic.
INSTANTIATE_TEST_SUITE_P(Table, JumpBack,
    testing::Values(JumpCase { "AtTheLimit", 650, false }, JumpCase { "OnePastTheLimit", 651, true },
        JumpCase { "Negative", -139, false }, JumpCase { "CentreScaledSevenTimes", 2013265920, true },
        JumpCase { "CentreScaledEightTimesWrapsNegative", -1073741824, false }, JumpCase { "Zero", 0, false },
        JumpCase { "NegativeScaledEightTimesWrapsPositive", 1962934272, true }),
    [](const testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

TEST(LineBursts, AFuchsiaTickAfterAnAquaTickNeverJumpsBack)
{
    Program program(1920, 1080);
    ASSERT_TRUE(program.Start());
    LineState.X1 = 5000;
    AquaBurst(Form1->Canvas());
    TPoint aqua_end = Form1->Canvas().PenPos();
    for (int i = 0; i < 50; ++i)
        ScaleFuchsiaEnd();
    EXPECT_EQ(LineState.X1, 0);
    BlackBackground(program);
    FuchsiaBurst(Form1->Canvas());
    EXPECT_EQ(program.Pixel(aqua_end.x, aqua_end.y), clFuchsia);
}

TEST(LineBursts, AFactorOfZeroClearsTheFuchsiaEnd)
{
    Program program(320, 180);
    // Find the moment in the sequence where the next factor drawn is 0.
    SetRandomState(kRandomStart);
    std::uint64_t before_zero = RandomState();
    while (RandomBelow(9) != 0)
        before_zero = RandomState();
    SetRandomState(before_zero);
    LineState.X1 = 700;
    LineState.Y1 = -20;
    ScaleFuchsiaEnd();
    EXPECT_EQ(LineState.Factor, 0);
    EXPECT_EQ(LineState.X1, 0);
    EXPECT_EQ(LineState.Y1, 0);
}

TEST(LineBursts, DottedThinPensFillTheirGapsWithTheBackground)
{
    Program program(400, 200);
    ASSERT_TRUE(program.Start());
    BlackBackground(program);
    TCanvas& canvas = Form1->Canvas();
    canvas.Pen.Style = TPenStyle::psDot;
    canvas.Pen.Color = clAqua;
    canvas.Pen.Width = 1;
    canvas.MoveTo(10, 50);
    canvas.LineTo(390, 50);
    int aqua = CountColor(program, clAqua, { 10, 50, 390, 51 });
    EXPECT_GT(aqua, 100);
    EXPECT_LT(aqua, 300);
    EXPECT_EQ(CountColor(program, clAqua, { 10, 52, 390, 53 }), 0);

    // A wide pen draws solid whatever its style.
    canvas.Pen.Width = 9;
    canvas.MoveTo(10, 120);
    canvas.LineTo(390, 120);
    EXPECT_EQ(CountColor(program, clAqua, { 20, 117, 380, 124 }), 360 * 7);
}

TEST(LineBursts, PileUpUntilTheCaptionsChangeAndVanishAtEachColourChange)
{
    Program program(1920, 1080);
    ASSERT_TRUE(program.Start());
    program.RunToSequenceStart();

    // The first line of the stretch is aqua and starts at the centre.
    program.RunTo(8402 + 149);
    EXPECT_EQ(Form1->Canvas().PenPos(), (TPoint { 960, 540 }));
    int before = CountColor(program, clAqua, { 960, 540, 1920, 1080 });
    program.RunTo(8402 + 150);
    EXPECT_EQ(Form1->Canvas().PenPos(), (TPoint { LineState.X2, LineState.Y2 }));
    EXPECT_GT(CountColor(program, clAqua, { 960, 540, 1920, 1080 }), before);

    program.RunTo(10311);
    TPoint first_stretch_end = Form1->Canvas().PenPos();
    EXPECT_GT(CountColor(program, clAqua, { 960, 600, 1920, 1080 }), 1000);
    program.RunTo(10312);
    EXPECT_EQ(CountColor(program, clAqua, { 960, 600, 1920, 1080 }), 0);

    // Repaints in the pause leave the pen where the first stretch ended.
    program.RunTo(25575);
    EXPECT_EQ(Form1->Canvas().PenPos(), first_stretch_end);

    // From the flicker on, each colour change paints over every line: with
    // empty captions the whole window is the new colour.
    program.RunTo(26000);
    int checked = 0;
    while (program.Now() < program.sequence_start + MillisToMicros(33000) && checked < 20) {
        auto flicker = Form1->Timer4->TickCount();
        Application->RunUntil(*program.NextDue());
        if (Form1->Timer4->TickCount() == flicker)
            continue;
        ++checked;
        TColor color = Form1->Color();
        for (int y = 0; y < 1080; y += 37)
            for (int x = 0; x < 1920; x += 41)
                ASSERT_EQ(program.Pixel(x, y), color) << x << "," << y << " after colour change " << checked;
    }
    EXPECT_EQ(checked, 20);
}

TEST(LineBursts, NeverDrawOverTheExitButton)
{
    Program program(1920, 1080);
    ASSERT_TRUE(program.Start());
    program.RunToSequenceStart();
    program.RunTo(93276);
    ASSERT_TRUE(Form1->Button1->Visible());
    std::vector<TColor> face;
    for (int y = 16; y < 16 + 185; ++y)
        for (int x = 8; x < 8 + 401; ++x)
            face.push_back(program.Pixel(x, y));
    program.RunTo(98000);
    std::size_t i = 0, changed = 0;
    for (int y = 16; y < 16 + 185; ++y)
        for (int x = 8; x < 8 + 401; ++x)
            changed += program.Pixel(x, y) != face[i++];
    EXPECT_EQ(changed, 0u);
}

TEST(Soak, EightHoursOfShowDrawNoBlueRaiseNoErrorAndKeepMemoryFlat)
{
    Program program(160, 90);
    ASSERT_TRUE(program.Start());
    program.RunToSequenceStart();
    program.RunTo(60 * 1000);
    long resident = ResidentKb();
    std::uint64_t changes = 0;
    TColor last = Form1->Color();
    while (program.Now() < program.sequence_start + MillisToMicros(8 * 3600 * 1000LL)) {
        Application->RunUntil(*program.NextDue());
        TColor color = Form1->Color();
        ASSERT_EQ(BlueOf(color), 0);
        ASSERT_FALSE(GreenOf(color) == 255 && RedOf(color) > 233);
        changes += color != last;
        last = color;
    }
    EXPECT_GT(changes, 8 * 30000u);
    EXPECT_TRUE(program.backend.Errors().empty());
    if (kMemoryIsMeasurable) {
        EXPECT_LT(ResidentKb() - resident, 1024);
    }
}

TEST(Flicker, TakesTheDrawnValueAsTheColour)
{
    Program program(160, 90);
    ASSERT_TRUE(program.Start());
    SetRandomState(kRandomStart);
    FlickerTick(*Form1);
    EXPECT_EQ(Form1->Color(), 61213);
    EXPECT_EQ(RedOf(61213), 29);
    EXPECT_EQ(GreenOf(61213), 239);
}

TEST(LineBursts, FollowTheScreenWhenItChangesSize)
{
    Program program(1920, 1080);
    ASSERT_TRUE(program.Start());
    program.RunToSequenceStart();
    program.RunTo(30000);
    program.backend.SetScreenSize(1280, 720);
    program.RunTo(30001);
    EXPECT_EQ(Form1->Label1->BoundsRect(), Bounds(0, 0, 1280, 720));
    for (int i = 0; i < 40; ++i) {
        program.RunFor(250);
        EXPECT_GE(LineState.X2, 640);
        EXPECT_LT(LineState.X2, 640 + 648);
        EXPECT_GE(LineState.Y2, 360);
        EXPECT_LT(LineState.Y2, 360 + 648);
    }
}

TEST(LineBursts, PresentOnlyTheLineAndScalingDrawsNothing)
{
    Program program(1920, 1080);
    ASSERT_TRUE(program.Start());
    program.RunFor(0);
    auto& pixels = program.backend.Pixels();
    EXPECT_EQ(pixels.LastPresented(), Bounds(0, 0, 1920, 1080));

    auto presents = pixels.PresentCount();
    auto paints = program.Paints();
    for (int i = 0; i < 100; ++i)
        Form1->Timer3Timer(nullptr);
    Form1->PresentCanvas();
    EXPECT_EQ(pixels.PresentCount(), presents);
    EXPECT_EQ(program.Paints(), paints);

    TPoint from = Form1->Canvas().PenPos();
    Form1->Timer2Timer(nullptr);
    Form1->PresentCanvas();
    TPoint to = Form1->Canvas().PenPos();
    // The box presented is the line's extent, its end pixels and the canvas's reach around them: a pixel more
    // than the reach on each side allows for the end pixels, with one to spare.
    constexpr int kMargin = 1;
    int reach = TCanvas::LineReach(Form1->Canvas().Pen.Width) + kMargin;
    TRect shown = pixels.LastPresented();
    EXPECT_EQ(pixels.PresentCount(), presents + 1);
    EXPECT_TRUE(shown.Contains(from.x, from.y) && shown.Contains(std::min(to.x, 1919), std::min(to.y, 1079)));
    EXPECT_LE(shown.Width(), std::abs(to.x - from.x) + 2 * reach);
    EXPECT_LE(shown.Height(), std::abs(to.y - from.y) + 2 * reach);
}
