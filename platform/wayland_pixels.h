#pragma once

#include "window_pixels.h"

struct wl_display;
struct wl_surface;

// The window's pixels on Wayland: the program draws into memory of its own
// and each present copies the changed parts into a shared-memory buffer
// that the compositor is not reading, attaches it and damages only those
// parts. Buffers come back when the compositor releases them; at most
// three are in use.
std::unique_ptr<WindowPixels> CreateWaylandPixels(SDL_Window* window, wl_display* display, wl_surface* surface);
