#include "show_fixture.h"

#include "effects/flicker.h"
#include "effects/line_bursts.h"
#include "effects/look.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <tuple>
#include <vector>

// The gentle look: its colours, and the show it leaves as it was.

namespace {

double Linear(int component)
{
    double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}

// Every colour the gentle flicker can take, and both lines, lie within less
// than a flash's 0.1 of relative luminance of each other, and none is a
// saturated red, whatever the random source draws.
TEST(GentleLook, NoTwoOfItsColoursAreAFlashApartAndNoneIsASaturatedRed)
{
    UseLook(Look::Gentle);
    std::vector<TColor> colors { LineColor(clFuchsia), LineColor(clAqua) };
    for (std::int32_t drawn = 0; drawn < 65514; ++drawn)
        colors.push_back(FlickerColor(drawn));
    UseLook(Look::AsDesigned);
    double darkest = 1, brightest = 0;
    for (TColor color : colors) {
        double luminance = RelativeLuminance(color);
        darkest = std::min(darkest, luminance);
        brightest = std::max(brightest, luminance);
        double r = Linear(RedOf(color)), g = Linear(GreenOf(color)), b = Linear(BlueOf(color));
        ASSERT_LT(r, 0.8 * (r + g + b)) << std::hex << color;
        ASSERT_LT(RedOf(color), 0.8 * (RedOf(color) + GreenOf(color) + BlueOf(color))) << std::hex << color;
    }
    EXPECT_LT(brightest - darkest, 0.1);
    EXPECT_NEAR(darkest, kGentleDarkest, 0.005);
    EXPECT_NEAR(brightest, kGentleBrightest, 0.005);
    // The background still changes: the drawn values are not all one colour.
    std::sort(colors.begin(), colors.end());
    EXPECT_GT(std::unique(colors.begin(), colors.end()) - colors.begin(), 1000);
    // As designed, the drawn value is the colour and the lines keep theirs.
    EXPECT_EQ(FlickerColor(61213), 61213);
    EXPECT_EQ(LineColor(clAqua), clAqua);
}

namespace {

// What the show has on stage at a moment, and where its random source and
// lines stand.
struct Stage {
    std::int64_t at;
    std::string label1, label2;
    int size;
    TTextLayout layout1, layout2;
    bool picture, button;
    std::uint64_t random;
    TLineState lines;
    TPoint pen;
    std::uint64_t paints;

    auto Tie() const
    {
        return std::tie(label1, label2, size, layout1, layout2, picture, button, random, lines.X1, lines.Y1, lines.X2,
            lines.Y2, pen.x, pen.y, paints);
    }
    bool operator==(const Stage& other) const { return Tie() == other.Tie(); }
};

void PrintTo(const Stage& s, std::ostream* out)
{
    *out << s.at << " ms: \"" << s.label1 << "\" / \"" << s.label2 << "\" " << s.size << " pt, picture " << s.picture
         << ", button " << s.button << ", random state " << s.random << ", fuchsia end " << s.lines.X1 << ","
         << s.lines.Y1 << ", aqua end " << s.lines.X2 << "," << s.lines.Y2 << ", pen " << s.pen.x << "," << s.pen.y
         << ", " << s.paints << " paints";
}

// Which pixels are not the background: the lines and the captions.
std::vector<bool> Drawn(Program& program, int width, int height)
{
    std::vector<bool> drawn;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            drawn.push_back(program.Pixel(x, y) != Form1->Color());
    return drawn;
}

struct ShowRun {
    std::vector<Stage> stages;
    std::vector<std::vector<bool>> drawn;
};

constexpr int kWidth = 480, kHeight = 270;
// Inside the first bursts, in the flicker, in the credits.
const std::int64_t kDrawnAt[] = { 9000, 40050, 71000 };

// The whole show every 50 ms, and its drawn pixels at a few moments.
ShowRun Play(Look look)
{
    ShowRun run;
    Program program(kWidth, kHeight, 96, look);
    EXPECT_TRUE(program.Start());
    program.RunToSequenceStart();
    for (std::int64_t at = 0; at <= 95000; at += 50) {
        program.RunTo(at);
        run.stages.push_back({ at, Form1->Label1->Caption(), Form1->Label2->Caption(), Form1->Label1->Font().Size(),
            Form1->Label1->Layout(), Form1->Label2->Layout(), Form1->Image1->Visible(), Form1->Button1->Visible(),
            RandomState(), LineState, Form1->Canvas().PenPos(), program.Paints() });
        if (std::find(std::begin(kDrawnAt), std::end(kDrawnAt), at) != std::end(kDrawnAt))
            run.drawn.push_back(Drawn(program, kWidth, kHeight));
    }
    return run;
}

}

// The gentle show has the show's cues at the same moments, its captions,
// picture and button, the same random draws in the same order, the same
// line ends and pen, and repaints when it repaints, so that its lines go
// when the show's go; only their colours and the background's differ.
TEST(GentleShow, KeepsTheCuesCaptionsRandomDrawsAndLinesOfTheShow)
{
    ShowRun designed = Play(Look::AsDesigned);
    ShowRun gentle = Play(Look::Gentle);
    ASSERT_EQ(gentle.stages.size(), designed.stages.size());
    for (std::size_t i = 0; i < designed.stages.size(); ++i)
        ASSERT_EQ(gentle.stages[i], designed.stages[i]);
    ASSERT_EQ(gentle.drawn.size(), std::size(kDrawnAt));
    for (std::size_t i = 0; i < std::size(kDrawnAt); ++i)
        EXPECT_TRUE(gentle.drawn[i] == designed.drawn[i]) << "other pixels drawn at " << kDrawnAt[i] << " ms";
    // The show did move on: captions came and went, lines were drawn.
    EXPECT_NE(designed.stages[200].label1, designed.stages[1800].label1);
    EXPECT_GT(std::count(designed.drawn[1].begin(), designed.drawn[1].end(), true), 0);
}

// Gentle colours are fewer than the values drawn. A new value whose colour
// is the one on screen still repaints, as the show repaints for it, so that
// the lines go; the same value again repaints nothing, as in the show.
TEST(GentleLook, ANewValueRepaintsWhereItsColourIsTheOneShown)
{
    Program program(160, 90, 96, Look::Gentle);
    ASSERT_TRUE(program.Start());
    program.RunFor(0);
    std::uint64_t before = RandomState();
    std::int32_t next = RandomBelow(65514);
    SetRandomState(before);
    Form1->SetColor(GentleFlickerColor(next));
    program.RunFor(0);
    std::uint64_t paints = program.Paints();
    FlickerTick(*Form1);
    program.RunFor(0);
    EXPECT_EQ(program.Paints(), paints + 1);
    SetRandomState(before);
    FlickerTick(*Form1);
    program.RunFor(0);
    EXPECT_EQ(program.Paints(), paints + 1);
}
