#pragma once

#include "gfx/color.h"

#include <cstdint>
#include <span>
#include <vector>

struct EnginePicture;

// A picture decoded from a Windows bitmap file (24 bits, or 8 bits with a
// palette; uncompressed). Kept as 0x00RRGGBB pixels, top row first.
class TBitmap {
public:
    TBitmap() = default;
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Throws Exception on a file that is not such a bitmap.
    void LoadFromBytes(std::span<const unsigned char> bytes);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_width == 0 || m_height == 0; }
    std::uint32_t Pixel(int x, int y) const { return m_pixels[std::size_t(y) * m_width + x]; }

    // The transparent colour: the colour of the bottom-left pixel.
    TColor TransparentColor() const;
    // The picture with every pixel of the transparent colour see-through,
    // made once and kept, as the drawing engine draws it; none while empty.
    EnginePicture* TransparentPicture();

private:
    void ForgetTransparentPicture();

    int m_width { 0 };
    int m_height { 0 };
    std::vector<std::uint32_t> m_pixels;
    EnginePicture* m_keyed { nullptr };
};
