#pragma once

#include "gfx/color.h"

#include <cstdint>

// How the show's changing colours are drawn. As designed, the background
// takes each value the flicker draws as its colour, and the lines are
// fuchsia and aqua. The gentle look, for viewers whom flashing harms, takes
// the same values from the same random source in the same order and only
// paints them differently: every background colour and both lines lie
// within one narrow band of relative luminance, so that no change between
// any two of them reaches the 0.1 of a flash, and none is a saturated red.
enum class Look {
    AsDesigned,
    Gentle,
};

void UseLook(Look look);
Look CurrentLook();

// The band of relative luminance that the gentle look keeps the background
// and the lines in: narrower than a flash's step of 0.1, with room for the
// rounding to 8 bits, around the design's fuchsia (0.285).
inline constexpr double kGentleDarkest = 0.245;
inline constexpr double kGentleBrightest = 0.325;

// How many values the flicker draws from (0 to 65513).
inline constexpr std::int32_t kFlickerValues = 65514;

// The background colour of a value the flicker drew (0 to 65513: red in the
// low byte, green in the next, no blue), in the current look.
TColor FlickerColor(std::int32_t drawn);
// The gentle colour of a drawn value: its share of red against green kept
// in the same order but below a saturated red's, and its brightness placed
// in the band.
TColor GentleFlickerColor(std::int32_t drawn);

// A line's pen in the current look, for the design's clFuchsia or clAqua.
TColor LineColor(TColor designed);

// Relative luminance of a colour, 0 to 1, from its sRGB components.
double RelativeLuminance(TColor color);
