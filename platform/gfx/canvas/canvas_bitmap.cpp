#include "gfx/bitmap.h"

#include "gfx/canvas/canvas2d.h"

// The picture's Canvas 2D side: a canvas of its own with the transparent
// colour see-through.

TBitmap::~TBitmap() { ForgetTransparentSurface(); }

void TBitmap::ForgetTransparentSurface()
{
    if (m_keyed) {
        sfd_canvas_free(m_keyed->canvas);
        delete m_keyed;
    }
    m_keyed = nullptr;
}

cairo_surface_t* TBitmap::TransparentSurface()
{
    if (m_keyed || Empty())
        return m_keyed;
    m_keyed = new _cairo_surface { sfd_canvas_new(m_width, m_height) };
    sfd_canvas_write_keyed(m_keyed->canvas, m_pixels.data(), PixelOf(TransparentColor()));
    return m_keyed;
}
