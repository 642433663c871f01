#include "canvas.h"

#include "form.h"
#include "surface.h"
#include "trace.h"

#include <algorithm>
#include <cstdlib>

void TCanvas::MoveTo(int x, int y)
{
    m_pen_pos = { x, y };
}

void TCanvas::LineTo(int x, int y)
{
    TPoint from = m_pen_pos;
    m_pen_pos = { x, y };
    Surface* surface = m_form.DrawingSurface();
    if (!surface)
        return;

    TRect client = m_form.ClientRect();
    int width = std::max(Pen.Width, 1);
    int reach = width / 2 + 2;
    TRect box { std::min(from.x, x) - reach, std::min(from.y, y) - reach, std::max(from.x, x) + reach + 1,
        std::max(from.y, y) + reach + 1 };
    box = box.Intersected(client);
    if (box.IsEmpty())
        return;

    [[maybe_unused]] auto draw_start = SFD_TRACE_NOW();
    cairo_t* cr = cairo_create(surface->Target());
    m_form.ClipToWindowArea(cr, box);

    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5);
    auto source = [cr](TColor c) { cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0); };
    if (Pen.Style == TPenStyle::psDot && Pen.Width <= 1) {
        // A thin dotted pen: dots in the pen's colour, gaps in the brush's,
        // which is the window's colour.
        static const double dots[] = { 3.0, 3.0 };
        cairo_set_line_width(cr, 1);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        source(m_form.Color());
        cairo_stroke_preserve(cr);
        cairo_set_dash(cr, dots, 2, 0);
        source(Pen.Color);
        cairo_stroke(cr);
    } else {
        // Wide pens draw solid whatever their style, with round ends.
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        source(Pen.Color);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    m_damage = m_damage.United(box);
    SFD_TRACE("line", "-", SFD_TRACE_NOW() - draw_start, Pen.Width);
}

TRect TCanvas::TakeDamage()
{
    TRect damage = m_damage;
    m_damage = {};
    return damage;
}
