#include "gfx/painter.h"

#include "gfx/bitmap.h"
#include "gfx/canvas/canvas2d.h"
#include "gfx/pixel_image.h"
#include "gfx/text.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The painter on Canvas 2D. Canvas 2D smooths every edge it draws, so the
// pen's lines, which cairo draws without smoothing, are worked out here
// pixel by pixel with cairo's rule (a pixel is drawn when its centre lies in
// the stroke) and handed over as whole-pixel rows, which it fills exactly.

namespace {

struct Interval {
    double lo { 0 };
    double hi { -1 };
    bool Empty() const { return hi < lo; }
    Interval Intersected(Interval other) const { return { std::max(lo, other.lo), std::min(hi, other.hi) }; }
    Interval United(Interval other) const
    {
        if (Empty())
            return other;
        if (other.Empty())
            return *this;
        return { std::min(lo, other.lo), std::max(hi, other.hi) };
    }
};

constexpr double kWide = 1e9;

// The x for which coefficient * x + offset lies in [lo, hi].
Interval Solve(double coefficient, double offset, double lo, double hi)
{
    if (std::abs(coefficient) < 1e-12)
        return offset >= lo && offset <= hi ? Interval { -kWide, kWide } : Interval {};
    double a = (lo - offset) / coefficient;
    double b = (hi - offset) / coefficient;
    return { std::min(a, b), std::max(a, b) };
}

// A stroke of a segment, `radius` to either side, with round ends or none.
struct Stroke {
    double ax, ay, bx, by;
    double radius;
    bool round;

    // Where a row of pixel centres at height y crosses the stroke.
    Interval Across(double y) const
    {
        double dx = bx - ax;
        double dy = by - ay;
        double length = std::hypot(dx, dy);
        Interval body;
        if (length > 0) {
            double ux = dx / length;
            double uy = dy / length;
            Interval along = Solve(ux, (y - ay) * uy - ax * ux, 0, length);
            Interval aside = Solve(-uy, (y - ay) * ux + ax * uy, -radius, radius);
            body = along.Intersected(aside);
        }
        if (!round)
            return body;
        return body.United(Disc(ax, ay, y)).United(Disc(bx, by, y));
    }

    Interval Disc(double cx, double cy, double y) const
    {
        double h = radius * radius - (y - cy) * (y - cy);
        if (h < 0)
            return {};
        double w = std::sqrt(h);
        return { cx - w, cx + w };
    }

    // Appends the stroke's pixels as rows: x, y, width, 1.
    void Rows(std::vector<int>& rects) const
    {
        int top = int(std::floor(std::min(ay, by) - radius)) - 1;
        int bottom = int(std::ceil(std::max(ay, by) + radius)) + 1;
        for (int y = top; y <= bottom; ++y) {
            Interval span = Across(y + 0.5);
            if (span.Empty())
                continue;
            // Centres in [lo, hi): the far edges are left to the neighbour.
            int first = int(std::ceil(span.lo - 0.5));
            int last = int(std::ceil(span.hi - 0.5)) - 1;
            if (last < first)
                continue;
            rects.insert(rects.end(), { first, y, last - first + 1, 1 });
        }
    }
};

}

Painter::Painter(PixelImage& image)
    : m_cr(new _cairo { image.m_surface->canvas })
{
    sfd_save(m_cr->canvas);
}

Painter::~Painter()
{
    sfd_restore(m_cr->canvas);
    delete m_cr;
}

void Painter::ClipTo(const TRect& r)
{
    sfd_save(m_cr->canvas);
    int rect[] = { r.left, r.top, r.right, r.bottom };
    sfd_clip_rects(m_cr->canvas, rect, 1, 0);
}

void Painter::ClipToLeavingOut(const TRect& area, std::span<const TRect> holes)
{
    sfd_save(m_cr->canvas);
    std::vector<int> rects { area.left, area.top, area.right, area.bottom };
    for (const auto& hole : holes) {
        TRect r = hole.Intersected(area);
        if (!r.IsEmpty())
            rects.insert(rects.end(), { r.left, r.top, r.right, r.bottom });
    }
    sfd_clip_rects(m_cr->canvas, rects.data(), int(rects.size() / 4), 1);
}

void Painter::Scale(double factor)
{
    sfd_save(m_cr->canvas);
    sfd_scale(m_cr->canvas, factor);
}

void Painter::Translate(double x, double y)
{
    sfd_save(m_cr->canvas);
    sfd_translate(m_cr->canvas, x, y);
}

void Painter::Save() { sfd_save(m_cr->canvas); }

void Painter::Restore() { sfd_restore(m_cr->canvas); }

void Painter::Fill(TColor color) { sfd_fill_all(m_cr->canvas, color); }

void Painter::FillRect(const TRect& r, TColor color)
{
    if (r.IsEmpty())
        return;
    int rect[] = { r.left, r.top, r.Width(), r.Height() };
    sfd_fill_rects(m_cr->canvas, rect, 1, color);
}

void Painter::Text(const TextLayout& text, int x, int y, TColor color) { text.Draw(m_cr, x, y, color); }

void Painter::Picture(TBitmap& picture, int x, int y)
{
    if (auto* surface = picture.TransparentSurface())
        sfd_draw_canvas(m_cr->canvas, surface->canvas, x, y);
}

void Painter::DottedFrame(const TRect& r, TColor color)
{
    if (r.IsEmpty())
        return;
    // Every other pixel along the frame, counted from its top-left corner
    // clockwise, as a dash of one over a gap of one.
    std::vector<int> rects;
    int w = r.Width() - 1;
    int h = r.Height() - 1;
    auto dot = [&](int x, int y, int along) {
        if (along % 2 == 0)
            rects.insert(rects.end(), { x, y, 1, 1 });
    };
    for (int i = 0; i <= w; ++i)
        dot(r.left + i, r.top, i);
    for (int i = 1; i <= h; ++i)
        dot(r.right - 1, r.top + i, w + i);
    for (int i = 1; i <= w; ++i)
        dot(r.right - 1 - i, r.bottom - 1, w + h + i);
    for (int i = 1; i < h; ++i)
        dot(r.left, r.bottom - 1 - i, 2 * w + h + i);
    sfd_fill_rects(m_cr->canvas, rects.data(), int(rects.size() / 4), color);
}

void Painter::PenLine(TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps)
{
    double ax = from.x + 0.5;
    double ay = from.y + 0.5;
    double bx = to.x + 0.5;
    double by = to.y + 0.5;
    std::vector<int> rects;
    if (style == LineStyle::Solid) {
        Stroke { ax, ay, bx, by, width / 2.0, true }.Rows(rects);
        sfd_fill_rects(m_cr->canvas, rects.data(), int(rects.size() / 4), color);
        return;
    }
    // One pixel wide in the gaps' colour, then dashes of three over gaps of
    // three in the pen's.
    Stroke { ax, ay, bx, by, 0.5, false }.Rows(rects);
    sfd_fill_rects(m_cr->canvas, rects.data(), int(rects.size() / 4), gaps);
    rects.clear();
    double length = std::hypot(bx - ax, by - ay);
    for (double at = 0; at < length; at += 6) {
        double end = std::min(at + 3, length);
        double ux = (bx - ax) / length;
        double uy = (by - ay) / length;
        Stroke { ax + ux * at, ay + uy * at, ax + ux * end, ay + uy * end, 0.5, false }.Rows(rects);
    }
    sfd_fill_rects(m_cr->canvas, rects.data(), int(rects.size() / 4), color);
}

void Painter::Disc(double x, double y, double radius, TColor color) { sfd_disc(m_cr->canvas, x, y, radius, color); }

void Painter::Segment(double x1, double y1, double x2, double y2, double width, TColor color)
{
    sfd_segment(m_cr->canvas, x1, y1, x2, y2, width, color);
}
