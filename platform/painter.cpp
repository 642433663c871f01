#include "painter.h"

#include "bitmap.h"
#include "cairo_support.h"
#include "text.h"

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

void Painter::ClipTo(const TRect& r)
{
    cairo_save(m_cr);
    cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(m_cr);
}

void Painter::Restore() { cairo_restore(m_cr); }
