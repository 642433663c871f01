#include "headless/offscreen_surface.h"

#include "core/exception.h"
#include "gfx/pixel_image.h"

OffscreenSurface::OffscreenSurface(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_image(std::make_unique<PixelImage>(width, height))
{
}

OffscreenSurface::~OffscreenSurface() = default;

PixelImage& OffscreenSurface::Target()
{
    if (failure)
        throw Exception(*failure);
    return *m_image;
}

void OffscreenSurface::Present(std::span<const TRect> areas)
{
    TRect bounds;
    for (auto& area : areas) {
        TRect r = area.Intersected({ 0, 0, m_width, m_height });
        bounds = bounds.United(r);
    }
    if (bounds.IsEmpty())
        return;
    ++m_present_count;
    m_last_presented = bounds;
    if (on_full_present && bounds == TRect { 0, 0, m_width, m_height })
        on_full_present();
}

void OffscreenSurface::Resize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_image = std::make_unique<PixelImage>(width, height);
}

TColor OffscreenSurface::PixelAt(int x, int y) const
{
    const unsigned char* data = m_image->Data();
    auto pixel = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * m_image->Stride())[x];
    return ColorOfPixel(pixel & 0xFFFFFF);
}

OffscreenSurface::PixelRows OffscreenSurface::Rows() const { return { m_image->Data(), m_image->Stride() }; }
