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

namespace Engine {

EngineTarget* NewTarget(int width, int height)
{
    return new EngineTarget { sfd_canvas_new(width, height), width, height };
}

// Canvas 2D draws into canvases only: the memory is given the pixels as the
// drawing is finished, and gives them back when changed.
EngineTarget* WrapTarget(unsigned char* data, int width, int height, int stride)
{
    return new EngineTarget { sfd_canvas_new(width, height), width, height, data, stride };
}

// The page's canvas, which the browser shows as drawn when the program next
// returns to it.
EngineTarget* ScreenTarget(int width, int height)
{
    return new EngineTarget { sfd_canvas_page(width, height), width, height };
}

void FreeTarget(EngineTarget* target)
{
    sfd_canvas_free(target->canvas);
    delete target;
}

std::size_t TargetStride(const EngineTarget* target)
{
    return target->memory ? std::size_t(target->memory_stride) : std::size_t(target->width) * 4;
}

unsigned char* TargetPixels(EngineTarget* target)
{
    if (target->memory) {
        FinishTarget(target);
        return target->memory;
    }
    target->copy.resize(TargetStride(target) * std::size_t(target->height));
    sfd_canvas_read(target->canvas, target->copy.data(), int(TargetStride(target)));
    return target->copy.data();
}

void FinishTarget(EngineTarget* target)
{
    if (target->memory)
        sfd_canvas_read(target->canvas, target->memory, target->memory_stride);
}

void TargetChanged(EngineTarget* target)
{
    if (target->memory)
        sfd_canvas_write(target->canvas, target->memory, target->memory_stride);
    else if (target->copy.size() == TargetStride(target) * std::size_t(target->height))
        sfd_canvas_write(target->canvas, target->copy.data(), int(TargetStride(target)));
}

std::string TargetFailure(const EngineTarget* target)
{
    return target->canvas < 0 ? "the browser refused a canvas" : "";
}

// The page's canvas keeps its context from one painter to the next: each
// leaves it as it found it.
EngineContext* Begin(EngineTarget* target)
{
    sfd_save(target->canvas);
    return new EngineContext { target->canvas };
}

void End(EngineContext* context)
{
    sfd_restore(context->canvas);
    delete context;
}

void Save(EngineContext* context) { sfd_save(context->canvas); }

void Restore(EngineContext* context) { sfd_restore(context->canvas); }

void Clip(EngineContext* context, std::span<const TRect> rects, ClipRule rule)
{
    std::vector<int> corners;
    for (const auto& r : rects)
        corners.insert(corners.end(), { r.left, r.top, r.right, r.bottom });
    sfd_clip_rects(context->canvas, corners.data(), int(rects.size()), rule == ClipRule::EvenOdd);
}

void Scale(EngineContext* context, double factor) { sfd_scale(context->canvas, factor); }

void Translate(EngineContext* context, double x, double y) { sfd_translate(context->canvas, x, y); }

void Fill(EngineContext* context, TColor color) { sfd_fill_all(context->canvas, color); }

void FillRect(EngineContext* context, const TRect& r, TColor color)
{
    if (r.IsEmpty())
        return;
    int rect[] = { r.left, r.top, r.Width(), r.Height() };
    sfd_fill_rects(context->canvas, rect, 1, color);
}

void DottedFrame(EngineContext* context, const TRect& r, TColor color)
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
    sfd_fill_rects(context->canvas, rects.data(), int(rects.size() / 4), color);
}

void PenLine(EngineContext* context, TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps)
{
    double ax = from.x + 0.5;
    double ay = from.y + 0.5;
    double bx = to.x + 0.5;
    double by = to.y + 0.5;
    std::vector<int> rects;
    if (style == LineStyle::Solid) {
        Stroke { ax, ay, bx, by, width / 2.0, true }.Rows(rects);
        sfd_fill_rects(context->canvas, rects.data(), int(rects.size() / 4), color);
        return;
    }
    // One pixel wide in the gaps' colour, then dashes of three over gaps of
    // three in the pen's.
    Stroke { ax, ay, bx, by, 0.5, false }.Rows(rects);
    sfd_fill_rects(context->canvas, rects.data(), int(rects.size() / 4), gaps);
    rects.clear();
    double length = std::hypot(bx - ax, by - ay);
    for (double at = 0; at < length; at += 6) {
        double end = std::min(at + 3, length);
        double ux = (bx - ax) / length;
        double uy = (by - ay) / length;
        Stroke { ax + ux * at, ay + uy * at, ax + ux * end, ay + uy * end, 0.5, false }.Rows(rects);
    }
    sfd_fill_rects(context->canvas, rects.data(), int(rects.size() / 4), color);
}

void Disc(EngineContext* context, double x, double y, double radius, TColor color)
{
    sfd_disc(context->canvas, x, y, radius, color);
}

void Segment(EngineContext* context, double x1, double y1, double x2, double y2, double width, TColor color)
{
    sfd_segment(context->canvas, x1, y1, x2, y2, width, color);
}

void DrawPicture(EngineContext* context, EnginePicture* picture, int x, int y)
{
    sfd_draw_canvas(context->canvas, picture->canvas, x, y);
}

EnginePicture* NewPicture(std::span<const std::uint32_t> argb, int width, int height)
{
    return new EnginePicture { sfd_picture_new(argb.data(), width, height) };
}

void FreePicture(EnginePicture* picture)
{
    sfd_canvas_free(picture->canvas);
    delete picture;
}

}
