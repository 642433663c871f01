#pragma once

#include "sdl/window_pixels.h"

#include <memory>

struct SDL_Window;

// The cheapest way to the screen that the window's video driver offers:
// SDL's window surface (shared-memory images on X11), or shared-memory
// buffers of our own attached to the window's surface on Wayland, where
// SDL 2.26 offers a window surface only through a GL renderer. Apart from
// the pixels' interface, which the drivers' presents implement.
std::unique_ptr<WindowPixels> CreateWindowPixels(SDL_Window* window);
