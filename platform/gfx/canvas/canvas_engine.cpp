#include "gfx/painter.h"

#include "gfx/bitmap.h"
#include "gfx/canvas/canvas2d.h"
#include "gfx/pen_stroke.h"
#include "gfx/pixel_image.h"
#include "gfx/text.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The painter on Canvas 2D. Canvas 2D smooths every edge it draws, so the
// pen's lines, which cairo draws without smoothing, are worked out pixel by
// pixel with cairo's rule (gfx/pen_stroke.h) and handed over as whole-pixel
// rows, which it fills exactly.

namespace {

// The runs as Canvas 2D's whole-pixel rectangles: x, y, width, 1.
void FillRuns(int canvas, const std::vector<PixelRun>& runs, TColor color)
{
    std::vector<int> rects;
    rects.reserve(runs.size() * 4);
    for (const auto& run : runs)
        rects.insert(rects.end(), { run.x, run.y, run.width, 1 });
    sfd_fill_rects(canvas, rects.data(), int(rects.size() / 4), color);
}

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
    std::vector<TPoint> dots;
    FrameDots(r, dots);
    if (dots.empty())
        return;
    std::vector<int> rects;
    rects.reserve(dots.size() * 4);
    for (TPoint p : dots)
        rects.insert(rects.end(), { p.x, p.y, 1, 1 });
    sfd_fill_rects(context->canvas, rects.data(), int(rects.size() / 4), color);
}

void PenLine(EngineContext* context, TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps)
{
    std::vector<PixelRun> runs;
    if (style == LineStyle::Solid) {
        SolidPenRuns(from, to, width, runs);
        FillRuns(context->canvas, runs, color);
        return;
    }
    // One pixel wide in the gaps' colour, then the dashes in the pen's.
    std::vector<PixelRun> dashes;
    DottedPenRuns(from, to, runs, dashes);
    FillRuns(context->canvas, runs, gaps);
    FillRuns(context->canvas, dashes, color);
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
