#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <optional>

// What the windowing system knows of an SDL window: its X11 display and
// window, or its Wayland display and surface; none when SDL cannot say.
inline std::optional<SDL_SysWMinfo> NativeWindow(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info))
        return std::nullopt;
    return info;
}
