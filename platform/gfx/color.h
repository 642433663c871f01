#pragma once

#include <cstdint>

// 24-bit colour, red in the low byte, green in the middle, blue in the high byte.
using TColor = std::int32_t;

constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWindowText = clBlack;

constexpr TColor RGB(int red, int green, int blue) { return TColor(red | (green << 8) | (blue << 16)); }
constexpr TColor Grey(int level) { return RGB(level, level, level); }

constexpr int RedOf(TColor c) { return c & 0xFF; }
constexpr int GreenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(TColor c) { return (c >> 16) & 0xFF; }

// Pixels of our surfaces are 0x00RRGGBB words (cairo's RGB24).
constexpr std::uint32_t PixelOf(TColor c)
{
    return (std::uint32_t(RedOf(c)) << 16) | (std::uint32_t(GreenOf(c)) << 8) | std::uint32_t(BlueOf(c));
}
constexpr TColor ColorOfPixel(std::uint32_t p)
{
    return TColor(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
}
