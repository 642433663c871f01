#include "bmp.h"

#include <fstream>
#include <stdexcept>

namespace sfd::assetgen {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

constexpr std::uint32_t kPixelsPerMetre = 2834;  // 72 dpi

std::vector<std::uint8_t> headers(int width, int height, int bitsPerPixel, std::uint32_t paletteBytes,
                                  std::uint32_t imageBytes, std::uint32_t coloursUsed) {
    std::vector<std::uint8_t> out;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageBytes);
    put16(out, 0);
    put16(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bitsPerPixel));
    put32(out, 0);
    put32(out, imageBytes);
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, coloursUsed);
    put32(out, 0);
    return out;
}

std::size_t paddedRow(int bytes) { return (static_cast<std::size_t>(bytes) + 3) / 4 * 4; }

}  // namespace

std::vector<std::uint8_t> encodeBmp24(int width, int height, const std::vector<Rgb>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height)
        throw std::invalid_argument("encodeBmp24: pixel count does not match size");
    const std::size_t stride = paddedRow(width * 3);
    auto out = headers(width, height, 24, 0, static_cast<std::uint32_t>(stride * height), 0);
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

std::vector<std::uint8_t> encodeBmp8(int width, int height, const std::array<Rgb, 256>& palette,
                                     const std::vector<std::uint8_t>& indices) {
    if (width <= 0 || height <= 0 || indices.size() != static_cast<std::size_t>(width) * height)
        throw std::invalid_argument("encodeBmp8: index count does not match size");
    const std::size_t stride = paddedRow(width);
    auto out = headers(width, height, 8, 256 * 4, static_cast<std::uint32_t>(stride * height), 256);
    for (const Rgb& c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < width; ++x) out.push_back(indices[static_cast<std::size_t>(y) * width + x]);
        out.resize(start + stride, 0);
    }
    return out;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot open " + path + " for writing");
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace sfd::assetgen
