#pragma once

#include "color.h"
#include "geometry.h"

#include <cairo.h>
#include <memory>
#include <span>

// A drawing context on a surface, destroyed however the drawing ends (a
// control's painting may throw).
using CairoContext = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
inline CairoContext DrawOn(cairo_surface_t* target) { return { cairo_create(target), &cairo_destroy }; }

// Makes a colour the source of the drawing that follows.
inline void SetSourceColor(cairo_t* cr, TColor c)
{
    cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

// The pixel seam: what the window draws into, and the call that shows a part
// of it. The real surface is the SDL window; tests use an offscreen buffer.
class Surface {
public:
    virtual ~Surface() = default;

    // An RGB24 cairo image surface over the window's pixels. It may change
    // when the window changes size, so callers fetch it for each drawing.
    virtual cairo_surface_t* Target() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Shows the given parts of the pixels on screen, in one go.
    virtual void Present(std::span<const TRect> areas) = 0;
    void Present(const TRect& area) { Present(std::span<const TRect>(&area, 1)); }
};
