#include "gfx/painter.h"

#include "gfx/bitmap.h"
#include "gfx/cairo_support.h"
#include "gfx/pixel_image.h"
#include "gfx/text.h"

#include <cmath>

Painter::Painter(PixelImage& image)
    : m_cr(cairo_create(image.m_surface))
{
}

Painter::~Painter() { cairo_destroy(m_cr); }

void Painter::ClipTo(const TRect& r)
{
    cairo_save(m_cr);
    cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(m_cr);
}

void Painter::ClipToLeavingOut(const TRect& area, std::span<const TRect> holes)
{
    cairo_save(m_cr);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(m_cr, area.left, area.top, area.Width(), area.Height());
    for (const auto& hole : holes) {
        TRect r = hole.Intersected(area);
        if (!r.IsEmpty())
            cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    }
    cairo_clip(m_cr);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
}

void Painter::Scale(double factor)
{
    cairo_save(m_cr);
    cairo_scale(m_cr, factor, factor);
}

void Painter::Translate(double x, double y)
{
    cairo_save(m_cr);
    cairo_translate(m_cr, x, y);
}

void Painter::Save() { cairo_save(m_cr); }

void Painter::Restore() { cairo_restore(m_cr); }

void Painter::Fill(TColor color)
{
    SetSourceColor(m_cr, color);
    cairo_paint(m_cr);
}

void Painter::FillRect(const TRect& r, TColor color)
{
    SetSourceColor(m_cr, color);
    cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    cairo_fill(m_cr);
}

void Painter::Text(const TextLayout& text, int x, int y, TColor color) { text.Draw(m_cr, x, y, color); }

void Painter::Picture(TBitmap& picture, int x, int y)
{
    cairo_set_source_surface(m_cr, picture.TransparentSurface(), x, y);
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(m_cr, x, y, picture.Width(), picture.Height());
    cairo_fill(m_cr);
}

void Painter::DottedFrame(const TRect& r, TColor color)
{
    static const double dash[] = { 1.0 };
    cairo_save(m_cr);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(m_cr, 1);
    cairo_set_dash(m_cr, dash, 1, 0);
    SetSourceColor(m_cr, color);
    cairo_rectangle(m_cr, r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

void Painter::PenLine(TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps)
{
    cairo_save(m_cr);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_move_to(m_cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(m_cr, to.x + 0.5, to.y + 0.5);
    if (style == LineStyle::Dotted) {
        static const double dots[] = { 3.0, 3.0 };
        cairo_set_line_width(m_cr, 1);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
        SetSourceColor(m_cr, gaps);
        cairo_stroke_preserve(m_cr);
        cairo_set_dash(m_cr, dots, 2, 0);
        SetSourceColor(m_cr, color);
        cairo_stroke(m_cr);
    } else {
        cairo_set_line_width(m_cr, width);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
        SetSourceColor(m_cr, color);
        cairo_stroke(m_cr);
    }
    cairo_restore(m_cr);
}

void Painter::Disc(double x, double y, double radius, TColor color)
{
    cairo_arc(m_cr, x, y, radius, 0, 2 * M_PI);
    SetSourceColor(m_cr, color);
    cairo_fill(m_cr);
}

void Painter::Segment(double x1, double y1, double x2, double y2, double width, TColor color)
{
    cairo_save(m_cr);
    cairo_set_line_width(m_cr, width);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(m_cr, x1, y1);
    cairo_line_to(m_cr, x2, y2);
    SetSourceColor(m_cr, color);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}
