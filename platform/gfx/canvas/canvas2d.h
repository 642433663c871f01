#pragma once

// The browser's Canvas 2D, as the Canvas engine calls it (library_canvas.js
// beside it), and the engine's handles, shared by its drawing
// (canvas_engine.cpp) and its text (canvas_text.cpp). A canvas is a handle
// into the page's table of canvases, a layout one into its table of
// layouts.

#include "gfx/engine.h"

#include <cstdint>
#include <vector>

struct EngineTarget {
    int canvas;
    int width;
    int height;
    // Another's memory that the pixels are copied to and from; none for
    // pixels of the engine's own.
    unsigned char* memory { nullptr };
    int memory_stride { 0 };
    // The copy TargetPixels hands out of pixels of the engine's own, kept
    // until its next call or the target's end.
    std::vector<unsigned char> copy {};
};

struct EngineContext {
    int canvas;
};

struct EnginePicture {
    int canvas;
};

struct EngineLayout {
    int layout;
};

extern "C" {
// A canvas of its own, or the page's canvas, at that size in pixels.
int sfd_canvas_new(int width, int height);
int sfd_canvas_page(int width, int height);
void sfd_canvas_free(int canvas);
// Copies the pixels to or from memory as 0x00RRGGBB words, `stride` bytes
// a row.
void sfd_canvas_read(int canvas, unsigned char* data, int stride);
void sfd_canvas_write(int canvas, const unsigned char* data, int stride);
// A canvas of its own holding the picture's 0xAARRGGBB pixels, its see-through
// ones (alpha 0) transparent.
int sfd_picture_new(const std::uint32_t* pixels, int width, int height);

void sfd_save(int canvas);
void sfd_restore(int canvas);
// Clips to the rectangles (left, top, right, bottom each), with the even-odd
// rule when asked.
void sfd_clip_rects(int canvas, const int* rects, int count, int even_odd);
void sfd_scale(int canvas, double factor);
void sfd_translate(int canvas, double x, double y);
void sfd_fill_all(int canvas, int color);
// Fills whole-pixel rectangles (x, y, width, height each) without smoothing.
void sfd_fill_rects(int canvas, const int* rects, int count, int color);
void sfd_draw_canvas(int canvas, int source, int x, int y);
void sfd_disc(int canvas, double x, double y, double radius, int color);
void sfd_segment(int canvas, double x1, double y1, double x2, double y2, double width, int color);

// Faces and text. A face is registered from its TrueType bytes under its
// family name; a layout is made once and drawn often.
int sfd_add_face(const char* family, int bold, const unsigned char* bytes, int size);
int sfd_layout_new();
void sfd_layout_free(int layout);
void sfd_layout_update(int layout, const char* text, const char* family, int pixels, int bold, int wrap_width,
    int inside_words, int centred, int* width, int* height);
void sfd_layout_draw(int canvas, int layout, int x, int y, int color);
}
