#include "gfx/pixel_image.h"

#include <cairo.h>

PixelImage::PixelImage(int width, int height)
    : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))
    , m_width(width)
    , m_height(height)
{
}

PixelImage::PixelImage(unsigned char* data, int width, int height, int stride)
    : m_surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, height, stride))
    , m_width(width)
    , m_height(height)
{
}

PixelImage::~PixelImage() { cairo_surface_destroy(m_surface); }

std::size_t PixelImage::Stride() const { return std::size_t(cairo_image_surface_get_stride(m_surface)); }

unsigned char* PixelImage::Data()
{
    cairo_surface_flush(m_surface);
    return cairo_image_surface_get_data(m_surface);
}

void PixelImage::Finish() { cairo_surface_flush(m_surface); }

void PixelImage::Changed() { cairo_surface_mark_dirty(m_surface); }

std::string PixelImage::Failure() const
{
    cairo_status_t status = cairo_surface_status(m_surface);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}
