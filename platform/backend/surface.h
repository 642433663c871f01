#pragma once

#include "gfx/color.h"
#include "gfx/geometry.h"
#include "gfx/pixel_image.h"

#include <span>

// The pixel seam: what the window draws into, and the call that shows a part
// of it. The real surface is the SDL window; tests use an offscreen buffer.
class Surface {
public:
    virtual ~Surface() = default;

    // The window's pixels to draw into. They may change when the window
    // changes size, so callers fetch them for each drawing.
    virtual PixelImage& Target() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Shows the given parts of the pixels on screen, in one go.
    virtual void Present(std::span<const TRect> areas) = 0;
    void Present(const TRect& area) { Present(std::span<const TRect>(&area, 1)); }
};
