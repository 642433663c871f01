#pragma once

#include "sdl/window_pixels.h"

#include <memory>

struct SDL_Window;

struct wl_display;
struct wl_surface;

// The window's pixels on Wayland: shared-memory buffers of our own attached
// to the window's surface, each present damaging only the parts drawn.
// The program draws into a buffer the compositor is not reading; buffers
// come back when the compositor releases them; at most three are in use.
std::unique_ptr<WindowPixels> CreateWaylandPixels(SDL_Window* window, wl_display* display, wl_surface* surface);
