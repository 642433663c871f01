#pragma once

#include <cstdint>

class TCanvas;

// Where the two bursts last ended and the bounds of their random steps.
// X1 and Y1, the fuchsia end point, are also scaled by random factors; X1
// above Limit sends the pen back to the centre.
struct TLineState {
    std::int32_t X1 { 0 };
    std::int32_t Y1 { 0 };
    std::int32_t X2 { 0 };
    std::int32_t Y2 { 0 };
    std::int32_t Spread1 { 0 };
    std::int32_t Spread2 { 0 };
    std::int32_t Limit { 650 };
    std::int32_t Factor { 0 };
};

extern TLineState LineState;

// Start-up: every end point at the centre of the screen.
void FillLineState();

// The fuchsia burst: a line up and to the left of the centre.
void FuchsiaBurst(TCanvas& canvas);
// The aqua burst: a line down and to the right of the centre.
void AquaBurst(TCanvas& canvas);
// Multiplies the fuchsia end point by a random factor from 0 to 8.
void ScaleFuchsiaEnd();

// 32-bit two's-complement product, wrapping like the original arithmetic.
constexpr std::int32_t WrappingMultiply(std::int32_t a, std::int32_t b)
{
    return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
}
