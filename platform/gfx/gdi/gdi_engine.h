#pragma once

// The GDI engine's handles, shared by its drawing (gdi_engine.cpp) and its
// text (gdi_text.cpp). The engine draws into memory itself, the pen's lines
// by the program's own rule and everything else pixel-exact, and has GDI
// render the text, the one part whose look is the system's.

#include "gfx/color.h"
#include "gfx/engine.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct HBITMAP__;

struct EngineTarget {
    unsigned char* data { nullptr };
    int width { 0 };
    int height { 0 };
    int stride { 0 };
    // A DIB section of the engine's own, none for another's memory.
    HBITMAP__* section { nullptr };
    std::string failure;

    std::uint32_t* Row(int y) const { return reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride); }
};

// Where drawing may go, in device pixels: rectangles that do not overlap.
using Region = std::vector<TRect>;

struct EngineContext {
    struct State {
        Region clip;
        // device = user * scale + offset
        double scale { 1 };
        double x { 0 };
        double y { 0 };
    };
    EngineTarget* target;
    std::vector<State> states;

    State& Now() { return states.back(); }
    // Sets the pixel runs of a row in the colour, inside the clip.
    void Run(int x, int y, int width, std::uint32_t pixel);
    // Mixes the colour into a pixel by `coverage` of 255, inside the clip.
    void Blend(int x, int y, std::uint32_t pixel, int coverage);
    bool Clipped(int x, int y);
};

struct EnginePicture {
    std::vector<std::uint32_t> argb;
    int width { 0 };
    int height { 0 };
};

// A colour mixed over a pixel, `coverage` of 255 of it.
inline std::uint32_t Mix(std::uint32_t under, std::uint32_t over, int coverage)
{
    auto channel = [&](int shift) {
        int a = int((under >> shift) & 0xFF);
        int b = int((over >> shift) & 0xFF);
        return std::uint32_t(a + int(std::lround((b - a) * coverage / 255.0))) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}
