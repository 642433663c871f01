#pragma once

#include "gfx/color.h"
#include "gfx/geometry.h"
#include "gfx/style.h"

#include <span>

class PixelImage;
class TBitmap;
class TextBlock;
struct EngineContext;

// All drawing goes through a painter: a drawing context on a pixel image,
// with a stack of clips and transforms. The drawing engine stays behind it.
class Painter {
public:
    explicit Painter(PixelImage& image);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // What is painted until the matching Restore is cut to the rectangle.
    void ClipTo(const TRect& r);
    // The same, to the area less the holes in it.
    void ClipToLeavingOut(const TRect& area, std::span<const TRect> holes);
    // Later drawing is scaled, or moved, until the matching Restore.
    void Scale(double factor);
    void Translate(double x, double y);
    void Save();
    void Restore();

    // Everything within the clip.
    void Fill(TColor color);
    void FillRect(const TRect& r, TColor color);
    // The block of text with its top-left corner at (x, y); with a wrap
    // width, x is the left edge of the box its lines are centred in.
    void Text(const TextBlock& text, int x, int y, TColor color);
    // The picture at its own size, its transparent colour left undrawn.
    void Picture(TBitmap& picture, int x, int y);
    // A one-pixel dotted frame along the inside of the rectangle.
    void DottedFrame(const TRect& r, TColor color);
    // A line from pixel to pixel, without smoothing: a solid one `width`
    // wide, or a dotted one over `gaps`.
    void PenLine(TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps);
    // How far the pixels of a pen line `width` wide reach around its end
    // points: half the width for the round ends, and where their edges fall
    // on pixels, with room to spare.
    static int PenLineReach(int width);
    // Smooth shapes for drawn faces (the error box's icon).
    void Disc(double x, double y, double radius, TColor color);
    void Segment(double x1, double y1, double x2, double y2, double width, TColor color);

private:
    EngineContext* m_context;
};
