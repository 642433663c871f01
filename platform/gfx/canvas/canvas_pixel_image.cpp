#include "gfx/pixel_image.h"

#include "gfx/canvas/canvas2d.h"

#include <map>
#include <vector>

// In the browser the pixels live in a canvas: one of its own, or, for a
// window's pixels, the page's canvas, which the browser shows as drawn when
// the program next returns to it. Data copies them into memory for a reader.

namespace {

// The copies that Data hands out, one per image, kept until the next call
// or the image's end.
std::map<const PixelImage*, std::vector<unsigned char>>& Copies()
{
    static std::map<const PixelImage*, std::vector<unsigned char>> copies;
    return copies;
}

}

PixelImage::PixelImage(int width, int height)
    : m_surface(new _cairo_surface { sfd_canvas_new(width, height) })
    , m_width(width)
    , m_height(height)
{
}

PixelImage::PixelImage(unsigned char*, int width, int height, int)
    : m_surface(new _cairo_surface { sfd_canvas_page(width, height) })
    , m_width(width)
    , m_height(height)
{
}

PixelImage::~PixelImage()
{
    sfd_canvas_free(m_surface->canvas);
    Copies().erase(this);
    delete m_surface;
}

std::size_t PixelImage::Stride() const { return std::size_t(m_width) * 4; }

unsigned char* PixelImage::Data()
{
    auto& copy = Copies()[this];
    copy.resize(Stride() * std::size_t(m_height));
    sfd_canvas_read(m_surface->canvas, copy.data(), int(Stride()));
    return copy.data();
}

void PixelImage::Finish() { }

void PixelImage::Changed()
{
    auto& copy = Copies()[this];
    if (copy.size() == Stride() * std::size_t(m_height))
        sfd_canvas_write(m_surface->canvas, copy.data(), int(Stride()));
}

std::string PixelImage::Failure() const { return m_surface->canvas < 0 ? "the browser refused a canvas" : ""; }
