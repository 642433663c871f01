#include "show_fixture.h"

#include "sequencer/cue_sheet.h"

#include <algorithm>
#include <climits>
#include <string>

// The design sized its button and its captions for its narrow "System"
// face; the stand-in face must fit them too.

namespace {

bool Ink(TColor c) { return RedOf(c) < 100 && GreenOf(c) < 100 && BlueOf(c) < 100; }

// The box around the dark pixels inside the area.
TRect InkBox(Program& program, const TRect& area)
{
    TRect box { INT_MAX, INT_MAX, INT_MIN, INT_MIN };
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (Ink(program.Pixel(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box.left == INT_MAX ? TRect {} : box;
}

TRect ButtonCaptionInk(int dpi)
{
    Program program(1920, 1080, dpi);
    EXPECT_TRUE(program.Start());
    Form1->Button1->SetVisible(true);
    program.RunFor(0);
    TRect button = Form1->Button1->BoundsRect();
    EXPECT_EQ(button, DesignBounds("Button1"));
    EXPECT_EQ(Form1->Button1->Font().Height(), DesignNumber(DesignOf("Button1"), "Font.Height"))
        << "the button's text does not scale with the resolution";
    // Inside the face's frame and the focus rectangle's place.
    TRect face { button.left + 6, button.top + 6, button.right - 6, button.bottom - 6 };
    return InkBox(program, face);
}

} // namespace

TEST(ButtonCaption, StaysInsideTheButtonWithMarginsAtEitherResolution)
{
    TRect at96 = ButtonCaptionInk(96);
    TRect at120 = ButtonCaptionInk(120);
    for (const TRect& ink : { at96, at120 }) {
        ASSERT_FALSE(ink.IsEmpty()) << "no caption on the button";
        EXPECT_GE(ink.left, 8 + 8);
        EXPECT_LE(ink.right, 8 + 401 - 8);
        EXPECT_GE(ink.top, 16 + 8);
        EXPECT_LE(ink.bottom, 16 + 185 - 8);
        // Capitals of a 67-pixel face.
        EXPECT_GE(ink.Height(), 45);
        EXPECT_LE(ink.Height(), 60);
    }
    EXPECT_EQ(at96, at120);
}

namespace {

bool CaptionColour(TColor c) { return c == clWhite || c == clAqua; }

// Text pixels on the window's outermost rows and columns: a glyph cut by
// the edge.
int PixelsOnTheEdges(Program& program, int width, int height)
{
    int count = 0;
    for (int x = 0; x < width; ++x)
        count += CaptionColour(program.Pixel(x, 0)) + CaptionColour(program.Pixel(x, height - 1));
    for (int y = 0; y < height; ++y)
        count += CaptionColour(program.Pixel(0, y)) + CaptionColour(program.Pixel(width - 1, y));
    return count;
}

} // namespace

// Every caption of the cue sheet, with the size and layouts it is shown
// in, on a 1024 x 768 screen: lines wrap to the window's width and no glyph
// is cut by its edges.
TEST(CueSheetCaptions, NoGlyphIsCutByTheWindowsEdgesAt1024By768)
{
    constexpr int kWidth = 1024, kHeight = 768;
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.Start());
    program.RunFor(0);
    int checked = 0;
    for (const auto& cue : CueSheet()) {
        // The cues one after another, without time passing: their timers
        // start but none falls due.
        RunCue(Form1->Stage(), cue.timer);
        program.RunFor(0);
        if (Form1->Label1->Caption().empty() && Form1->Label2->Caption().empty())
            continue;
        ++checked;
        EXPECT_EQ(PixelsOnTheEdges(program, kWidth, kHeight), 0)
            << "Timer" << cue.timer << ": \"" << Form1->Label1->Caption() << "\" / \"" << Form1->Label2->Caption()
            << "\" at " << Form1->Label1->Font().Size() << " points";
    }
    EXPECT_GE(checked, 25);
}
