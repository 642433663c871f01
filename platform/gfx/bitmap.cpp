#include "gfx/bitmap.h"

#include "core/exception.h"
#include "gfx/engine.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t Read32(std::span<const unsigned char> b, std::size_t at)
{
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16)
        | (std::uint32_t(b[at + 3]) << 24);
}

std::uint16_t Read16(std::span<const unsigned char> b, std::size_t at)
{
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

[[noreturn]] void Invalid() { throw Exception("Bitmap image is not valid"); }

}

void TBitmap::LoadFromBytes(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        Invalid();
    std::uint32_t data_offset = Read32(bytes, 10);
    std::uint32_t header_size = Read32(bytes, 14);
    std::int32_t width = std::int32_t(Read32(bytes, 18));
    std::int32_t height = std::int32_t(Read32(bytes, 22));
    std::uint16_t bits = Read16(bytes, 28);
    std::uint32_t compression = Read32(bytes, 30);
    if (header_size < 40 || width <= 0 || height == 0 || width > 16384 || height > 16384 || height < -16384
        || compression != 0 || (bits != 24 && bits != 8))
        Invalid();

    bool bottom_up = height > 0;
    int rows = bottom_up ? height : -height;
    std::size_t stride = (std::size_t(width) * bits / 8 + 3) & ~std::size_t(3);
    if (data_offset > bytes.size() || stride * rows > bytes.size() - data_offset)
        Invalid();

    std::uint32_t palette[256] {};
    if (bits == 8) {
        std::uint32_t used = Read32(bytes, 46);
        if (used == 0 || used > 256)
            used = 256;
        std::size_t palette_at = 14 + header_size;
        if (palette_at + used * 4 > data_offset)
            Invalid();
        for (std::uint32_t i = 0; i < used; ++i) {
            auto at = palette_at + i * 4;
            palette[i] = (std::uint32_t(bytes[at + 2]) << 16) | (std::uint32_t(bytes[at + 1]) << 8) | bytes[at];
        }
    }

    std::vector<std::uint32_t> pixels(std::size_t(width) * rows);
    for (int row = 0; row < rows; ++row) {
        const unsigned char* src = bytes.data() + data_offset + stride * row;
        int y = bottom_up ? rows - 1 - row : row;
        std::uint32_t* dst = pixels.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            if (bits == 24)
                dst[x] = (std::uint32_t(src[x * 3 + 2]) << 16) | (std::uint32_t(src[x * 3 + 1]) << 8) | src[x * 3];
            else
                dst[x] = palette[src[x]];
        }
    }

    ForgetTransparentPicture();
    m_width = width;
    m_height = rows;
    m_pixels = std::move(pixels);
}

TColor TBitmap::TransparentColor() const { return Empty() ? clWhite : ColorOfPixel(Pixel(0, m_height - 1)); }

TBitmap::~TBitmap() { ForgetTransparentPicture(); }

void TBitmap::ForgetTransparentPicture()
{
    if (m_keyed)
        Engine::FreePicture(m_keyed);
    m_keyed = nullptr;
}

EnginePicture* TBitmap::TransparentPicture()
{
    if (m_keyed || Empty())
        return m_keyed;
    std::uint32_t key = PixelOf(TransparentColor());
    std::vector<std::uint32_t> keyed(m_pixels.size());
    std::transform(m_pixels.begin(), m_pixels.end(), keyed.begin(),
        [key](std::uint32_t p) { return p == key ? 0 : (0xFF000000u | p); });
    m_keyed = Engine::NewPicture(keyed, m_width, m_height);
    return m_keyed;
}
