#pragma once

// The browser's Canvas 2D, as the web edition's drawing layer calls it
// (library_canvas.js). A canvas is a handle into the page's table of canvases;
// the drawing layer's headers name the drawing library's opaque types, which
// in the browser stand for these handles.

#include <cstdint>

struct _cairo {
    int canvas;
};
struct _cairo_surface {
    int canvas;
};
struct _PangoLayout {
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
// The same with a see-through colour: pixels of `key` become transparent.
void sfd_canvas_write_keyed(int canvas, const std::uint32_t* pixels, std::uint32_t key);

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
