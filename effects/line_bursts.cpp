#include "effects/line_bursts.h"

#include "effects/look.h"
#include "effects/random.h"
#include "gui/canvas.h"
#include "gui/screen.h"

TLineState LineState;

namespace {

void JumpBackIfFar(TCanvas& canvas)
{
    if (LineState.X1 > LineState.Limit)
        canvas.MoveTo(Screen->Width() / 2, Screen->Height() / 2);
}

}

void FillLineState()
{
    LineState.X1 = Screen->Width() / 2;
    LineState.Y1 = Screen->Height() / 2;
    LineState.X2 = Screen->Width() / 2;
    LineState.Y2 = Screen->Height() / 2;
}

void FuchsiaBurst(TCanvas& canvas)
{
    JumpBackIfFar(canvas);
    canvas.Pen.Style = TPenStyle::psDot;
    LineState.Spread1 = LineState.Limit + 2;
    canvas.Pen.Width = RandomBelow(100);
    canvas.Pen.Color = LineColor(clFuchsia);
    LineState.X1 = Screen->Width() / 2 - RandomBelow(LineState.Spread1);
    LineState.Y1 = Screen->Height() / 2 - RandomBelow(LineState.Spread1);
    canvas.LineTo(LineState.X1, LineState.Y1);
}

void AquaBurst(TCanvas& canvas)
{
    // Tests the fuchsia burst's end, not its own.
    JumpBackIfFar(canvas);
    canvas.Pen.Style = TPenStyle::psDot;
    LineState.X1 = 0;
    LineState.Y1 = 0;
    LineState.Spread2 = LineState.Limit - 2;
    canvas.Pen.Width = RandomBelow(100);
    canvas.Pen.Color = LineColor(clAqua);
    LineState.X2 = Screen->Width() / 2 + RandomBelow(LineState.Spread2);
    LineState.Y2 = Screen->Height() / 2 + RandomBelow(LineState.Spread2);
    canvas.LineTo(LineState.X2, LineState.Y2);
}

void ScaleFuchsiaEnd()
{
    LineState.Factor = RandomBelow(9);
    LineState.X1 = WrappingMultiply(LineState.X1, LineState.Factor);
    LineState.Y1 = WrappingMultiply(LineState.Y1, LineState.Factor);
}
