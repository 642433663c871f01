#pragma once

// The cairo and pango engine's handles, shared by its drawing
// (cairo_engine.cpp) and its text (cairo_text.cpp).

#include "gfx/color.h"
#include "gfx/engine.h"

#include <cairo.h>

typedef struct _PangoLayout PangoLayout;

struct EngineTarget {
    cairo_surface_t* surface;
};

struct EngineContext {
    cairo_t* cr;
};

struct EnginePicture {
    cairo_surface_t* surface;
    int width;
    int height;
};

struct EngineLayout {
    PangoLayout* layout;
};

// Makes a colour the source of the drawing that follows.
inline void SetSourceColor(cairo_t* cr, TColor c)
{
    cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}
