#pragma once

#include "surface.h"

#include <memory>

struct SDL_Window;

// A window's own pixels on screen. Reset() after the window changed size:
// the pixels are made anew at the next use.
class WindowPixels : public Surface {
public:
    virtual void Reset() = 0;
    // Makes the pixels for the window's present size now rather than at
    // the first drawing.
    virtual void Make() = 0;
    // Time to spare before the next tick: whatever the next drawing would
    // otherwise do first is done now.
    virtual void Prepare() { }
    // Device pixels per unit of the window system's pointer positions:
    // above 1 where a compositor shows the window at a scale.
    virtual double PointerScale() { return 1.0; }
};

// The cheapest way to the screen that the window's video driver offers:
// SDL's window surface (shared-memory images on X11), or shared-memory
// buffers of our own attached to the window's surface on Wayland, where
// SDL 2.26 offers a window surface only through a GL renderer.
std::unique_ptr<WindowPixels> CreateWindowPixels(SDL_Window* window);
