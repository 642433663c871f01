#include "tools/bmp.h"

#include <fstream>
#include <stdexcept>

namespace sfd::assetgen {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

constexpr std::uint32_t kPixelsPerMetre = 2834; // 72 dpi

std::vector<std::uint8_t> Headers(int width, int height, int bits_per_pixel, std::uint32_t palette_bytes,
    std::uint32_t image_bytes, std::uint32_t colours_used)
{
    std::vector<std::uint8_t> out;
    const std::uint32_t offset = 14 + 40 + palette_bytes;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + image_bytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bits_per_pixel));
    Put32(out, 0);
    Put32(out, image_bytes);
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    Put32(out, colours_used);
    Put32(out, 0);
    return out;
}

std::size_t PaddedRow(int bytes) { return (static_cast<std::size_t>(bytes) + 3) / 4 * 4; }

} // namespace

std::vector<std::uint8_t> EncodeBmp24(int width, int height, const std::vector<Rgb>& pixels)
{
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height)
        throw std::invalid_argument("EncodeBmp24: pixel count does not match size");
    const std::size_t stride = PaddedRow(width * 3);
    auto out = Headers(width, height, 24, 0, static_cast<std::uint32_t>(stride * height), 0);
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < width; ++x) {
            const Rgb& p = pixels[static_cast<std::size_t>(y) * width + x];
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
        }
        out.resize(start + stride, 0);
    }
    return out;
}

std::vector<std::uint8_t> EncodeBmp8(
    int width, int height, const std::array<Rgb, 256>& palette, const std::vector<std::uint8_t>& indices)
{
    if (width <= 0 || height <= 0 || indices.size() != static_cast<std::size_t>(width) * height)
        throw std::invalid_argument("EncodeBmp8: index count does not match size");
    const std::size_t stride = PaddedRow(width);
    auto out = Headers(width, height, 8, 256 * 4, static_cast<std::uint32_t>(stride * height), 256);
    for (const Rgb& c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < width; ++x)
            out.push_back(indices[static_cast<std::size_t>(y) * width + x]);
        out.resize(start + stride, 0);
    }
    return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot open " + path + " for writing");
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

} // namespace sfd::assetgen
