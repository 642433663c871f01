#pragma once

#include <vector>

// A glyph's outline rasterised as pango draws its text with slight
// hinting (FreeType's autohinter in its light mode): the bottom edges of
// its bars and stems moved to whole pixels, their tops by as much, which
// keeps their widths, everything between stretched to follow, nothing
// moved sideways; then each pixel's coverage of the outline, by the
// non-zero rule, exact across and in eighths down.

struct OutlinePoint {
    double x;
    double y; // downwards, from the baseline
};

// Closed contours of straight segments, in pixels.
using Outline = std::vector<std::vector<OutlinePoint>>;

struct Coverage {
    int left { 0 }; // of the first column, from the pen
    int top { 0 }; // of the first row, from the baseline, downwards
    int width { 0 };
    int height { 0 };
    std::vector<unsigned char> values; // 0 to 255, row by row
};

// Moves the outline's horizontal edges as said, for a face of `em` pixels.
void SnapHorizontalEdges(Outline& outline, double em);
Coverage Rasterise(const Outline& outline);
