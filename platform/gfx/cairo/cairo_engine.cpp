#include "gfx/cairo/cairo_engine.h"

#include <cmath>
#include <cstring>

// The engine's drawing on cairo: image surfaces in cairo's RGB24 as the
// targets, a cairo context per painter, ARGB32 surfaces as the pictures.

namespace Engine {

EngineTarget* NewTarget(int width, int height)
{
    return new EngineTarget { cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height) };
}

EngineTarget* WrapTarget(unsigned char* data, int width, int height, int stride)
{
    return new EngineTarget { cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, height, stride) };
}

// cairo has no screen of its own: the window's pixels are in memory.
EngineTarget* ScreenTarget(int width, int height) { return NewTarget(width, height); }

void FreeTarget(EngineTarget* target)
{
    cairo_surface_destroy(target->surface);
    delete target;
}

std::size_t TargetStride(const EngineTarget* target)
{
    return std::size_t(cairo_image_surface_get_stride(target->surface));
}

unsigned char* TargetPixels(EngineTarget* target)
{
    cairo_surface_flush(target->surface);
    return cairo_image_surface_get_data(target->surface);
}

void FinishTarget(EngineTarget* target) { cairo_surface_flush(target->surface); }

void TargetChanged(EngineTarget* target) { cairo_surface_mark_dirty(target->surface); }

std::string TargetFailure(const EngineTarget* target)
{
    cairo_status_t status = cairo_surface_status(target->surface);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

EngineContext* Begin(EngineTarget* target) { return new EngineContext { cairo_create(target->surface) }; }

void End(EngineContext* context)
{
    cairo_destroy(context->cr);
    delete context;
}

void Save(EngineContext* context) { cairo_save(context->cr); }

void Restore(EngineContext* context) { cairo_restore(context->cr); }

void Clip(EngineContext* context, std::span<const TRect> rects, ClipRule rule)
{
    cairo_t* cr = context->cr;
    if (rule == ClipRule::EvenOdd)
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const auto& r : rects)
        cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void Scale(EngineContext* context, double factor) { cairo_scale(context->cr, factor, factor); }

void Translate(EngineContext* context, double x, double y) { cairo_translate(context->cr, x, y); }

void Fill(EngineContext* context, TColor color)
{
    SetSourceColor(context->cr, color);
    cairo_paint(context->cr);
}

void FillRect(EngineContext* context, const TRect& r, TColor color)
{
    SetSourceColor(context->cr, color);
    cairo_rectangle(context->cr, r.left, r.top, r.Width(), r.Height());
    cairo_fill(context->cr);
}

void DottedFrame(EngineContext* context, const TRect& r, TColor color)
{
    static const double dash[] = { 1.0 };
    cairo_t* cr = context->cr;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, dash, 1, 0);
    SetSourceColor(cr, color);
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void PenLine(EngineContext* context, TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps)
{
    cairo_t* cr = context->cr;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr, to.x + 0.5, to.y + 0.5);
    if (style == LineStyle::Dotted) {
        static const double dots[] = { 3.0, 3.0 };
        cairo_set_line_width(cr, 1);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        SetSourceColor(cr, gaps);
        cairo_stroke_preserve(cr);
        cairo_set_dash(cr, dots, 2, 0);
        SetSourceColor(cr, color);
        cairo_stroke(cr);
    } else {
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        SetSourceColor(cr, color);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void Disc(EngineContext* context, double x, double y, double radius, TColor color)
{
    cairo_arc(context->cr, x, y, radius, 0, 2 * M_PI);
    SetSourceColor(context->cr, color);
    cairo_fill(context->cr);
}

void Segment(EngineContext* context, double x1, double y1, double x2, double y2, double width, TColor color)
{
    cairo_t* cr = context->cr;
    cairo_save(cr);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    SetSourceColor(cr, color);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void DrawPicture(EngineContext* context, EnginePicture* picture, int x, int y)
{
    cairo_t* cr = context->cr;
    cairo_set_source_surface(cr, picture->surface, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y, picture->width, picture->height);
    cairo_fill(cr);
}

EnginePicture* NewPicture(std::span<const std::uint32_t> argb, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Alpha is 0 or 255 only, so cairo's premultiplied pixels are these.
    for (int y = 0; data && y < height; ++y)
        std::memcpy(data + std::size_t(y) * stride, argb.data() + std::size_t(y) * width, std::size_t(width) * 4);
    cairo_surface_mark_dirty(surface);
    return new EnginePicture { surface, width, height };
}

void FreePicture(EnginePicture* picture)
{
    cairo_surface_destroy(picture->surface);
    delete picture;
}

}
