#pragma once

// For platform code that draws with cairo itself.

#include "gfx/color.h"

#include <cairo.h>
#include <memory>

// A drawing context on a surface, destroyed however the drawing ends (a
// control's painting may throw).
using CairoContext = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
inline CairoContext DrawOn(cairo_surface_t* target) { return { cairo_create(target), &cairo_destroy }; }

// Makes a colour the source of the drawing that follows.
inline void SetSourceColor(cairo_t* cr, TColor c)
{
    cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}
