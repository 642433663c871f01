#pragma once

#include "sdl/window_pixels.h"

#include <memory>

struct SDL_Window;

struct _XDisplay;

// The window's pixels on X11: a shared-memory image of our own, put on the
// window without waiting for the server at each present. Null where the
// server or the window's visual does not allow it (SDL's window surface
// serves there).
std::unique_ptr<WindowPixels> CreateX11Pixels(SDL_Window* window, _XDisplay* display, unsigned long x_window);
