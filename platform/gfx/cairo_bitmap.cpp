#include "gfx/bitmap.h"

#include "gfx/cairo_support.h"

// The picture's drawing-library side, which the web edition has on Canvas 2D.

TBitmap::~TBitmap() { ForgetTransparentSurface(); }

void TBitmap::ForgetTransparentSurface()
{
    if (m_keyed)
        cairo_surface_destroy(m_keyed);
    m_keyed = nullptr;
}

cairo_surface_t* TBitmap::TransparentSurface()
{
    if (m_keyed || Empty())
        return m_keyed;
    m_keyed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
    std::uint32_t key = PixelOf(TransparentColor());
    cairo_surface_flush(m_keyed);
    auto* data = cairo_image_surface_get_data(m_keyed);
    int stride = cairo_image_surface_get_stride(m_keyed);
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < m_width; ++x) {
            std::uint32_t p = Pixel(x, y);
            row[x] = p == key ? 0 : (0xFF000000u | p);
        }
    }
    cairo_surface_mark_dirty(m_keyed);
    return m_keyed;
}
