#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sfd::assetgen {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Bottom-up 24-bit BMP; `pixels` is top-down, row-major.
std::vector<std::uint8_t> EncodeBmp24(int width, int height, const std::vector<Rgb>& pixels);

// Bottom-up 8-bit BMP with a full 256-entry palette; `indices` is top-down.
std::vector<std::uint8_t> EncodeBmp8(
    int width, int height, const std::array<Rgb, 256>& palette, const std::vector<std::uint8_t>& indices);

// Throws std::runtime_error on failure.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace sfd::assetgen
