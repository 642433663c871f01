#pragma once

#include "gfx/geometry.h"

#include <vector>

// The pen's lines pixel by pixel, for the engines whose own lines are
// smoothed or follow another rule (Canvas 2D, GDI): a pixel is drawn when
// its centre lies in the stroke, as cairo draws without smoothing.

// One row of a line's pixels: from x, `width` pixels, at y.
struct PixelRun {
    int x;
    int y;
    int width;
};

// The pixels of a stroke from (ax, ay) to (bx, by), `radius` to either
// side, with round ends or none, in device pixels.
void StrokeRuns(double ax, double ay, double bx, double by, double radius, bool round, std::vector<PixelRun>& runs);

// A pen line from pixel centre to pixel centre: solid, `width` wide with
// round ends; or dotted, one pixel wide, its dashes of 3 over gaps of 3 in
// `dashes`, the whole line in `gaps`.
void SolidPenRuns(TPoint from, TPoint to, int width, std::vector<PixelRun>& runs);
void DottedPenRuns(TPoint from, TPoint to, std::vector<PixelRun>& gaps, std::vector<PixelRun>& dashes);

// The button's focus frame as cairo dashes it, one on, one off: every
// other pixel of the rectangle's edge, counted from its top-left corner
// clockwise.
void FrameDots(const TRect& r, std::vector<TPoint>& dots);
