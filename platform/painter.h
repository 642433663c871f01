#pragma once

#include "cairo_types.h"
#include "color.h"
#include "geometry.h"

class TBitmap;
class TextLayout;

// What a control paints itself with: one drawing context on the window's
// pixels, already clipped to the part being painted. The platform makes
// one for each paint; controls only use its operations.
class Painter {
public:
    explicit Painter(cairo_t* cr)
        : m_cr(cr)
    {
    }

    void FillRect(const TRect& r, TColor color);
    // The block of text with its top-left corner at (x, y).
    void Text(const TextLayout& text, int x, int y, TColor color);
    // The picture at its own size, its transparent colour left undrawn.
    void Picture(TBitmap& picture, int x, int y);
    // A one-pixel dotted frame along the inside of the rectangle.
    void DottedFrame(const TRect& r, TColor color);

    // What is painted until the matching Restore is cut to the rectangle.
    void ClipTo(const TRect& r);
    void Restore();

    cairo_t* Context() const { return m_cr; }

private:
    cairo_t* m_cr;
};
