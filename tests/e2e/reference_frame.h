#pragma once

#include <cstdint>
#include <vector>

namespace e2e {

// The show's own picture `ms` milliseconds after its sequence start, as the
// program paints it on a screen of that size: the real design, cue sheet
// and painting on the headless backend, its fonts at that logical resolution
// (96 times the display's scale). 0x00RRGGBB pixels, row by row.
std::vector<std::uint32_t> ReferenceFrame(int width, int height, int ms, int dpi = 96);

}
