#pragma once

#include "gfx/cairo_types.h"

#include <cstddef>
#include <string>

// Pixels that the drawing layer draws into: 32 bits a pixel, 0x00RRGGBB in
// the machine's byte order, rows `Stride()` bytes apart. Either memory of
// its own, or another's (a window's) that must outlive it.
class PixelImage {
public:
    PixelImage(int width, int height);
    PixelImage(unsigned char* data, int width, int height, int stride);
    ~PixelImage();
    PixelImage(const PixelImage&) = delete;
    PixelImage& operator=(const PixelImage&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t Stride() const;
    // The pixels as drawn so far: drawing is finished first.
    unsigned char* Data();
    // Finishes what was drawn, before someone else reads the pixels.
    void Finish();
    // Marks the pixels as changed by someone else.
    void Changed();
    // Empty while the image can be drawn into; else why not.
    std::string Failure() const;

private:
    friend class Painter;
    cairo_surface_t* m_surface;
    int m_width;
    int m_height;
};
