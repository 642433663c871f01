#pragma once

// What the SDL back end keeps between its calls, shared by its files: the
// start-up and the window (sdl_backend.cpp) and the events (sdl_events.cpp).

#include "sdl/sdl_backend.h"
#include "sdl/sdl_error_box.h"
#include "sdl/sdl_wait.h"
#include "sdl/sdl_window.h"
#include "sdl/x11/x11_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Says so on standard error and ends the program at once, the music
// stopped: the display connection is lost.
[[noreturn]] void DisplayLost();

struct SdlBackend::Impl {
    bool video { false };
    VideoDriver driver { VideoDriver::Other };
    bool X11() const { return driver == VideoDriver::X11; }
    bool Wayland() const { return driver == VideoDriver::Wayland; }
    std::unique_ptr<SdlMainWindow> window;
    std::string title;
    std::span<const unsigned char> icon;
    std::string box_face;
    Display* x_display { nullptr };
    EventWait wait;
    std::vector<SdlErrorBox*> boxes;

    bool Modal() const { return !boxes.empty(); }
    // The screen the show is on, in device pixels.
    TRect Screen();
    int OutputWidth();
    void MakeWindow(const TRect& normal_bounds);
    // The main window's size when the loop was last told it.
    TRect told_bounds;

    // The pointer is hidden over the show while it is still, and comes back
    // when it moves, for the EXIT DEMO button. Its stillness has a deadline
    // of its own in the wait, so that it goes on time in a quiet stretch.
    Micros last_motion { MonotonicMicros() };
    bool pointer_hidden { false };
    void PointerMoved()
    {
        last_motion = MonotonicMicros();
        if (pointer_hidden) {
            SDL_ShowCursor(SDL_ENABLE);
            pointer_hidden = false;
        }
    }
    bool PointerMayHide() const { return !pointer_hidden && !Modal() && window && window->Shown(); }
    std::optional<Micros> PointerDeadline() const
    {
        return PointerMayHide() ? std::optional<Micros>(last_motion + kPointerStill) : std::nullopt;
    }
    void HidePointerWhenStill()
    {
        if (!PointerMayHide() || MonotonicMicros() - last_motion < kPointerStill)
            return;
        SDL_ShowCursor(SDL_DISABLE);
        pointer_hidden = true;
    }
    void Adopt(SDL_Window* any_window);
    SdlErrorBox* BoxOf(Uint32 id)
    {
        for (auto* box : boxes) {
            if (box->WindowId() == id)
                return box;
        }
        return nullptr;
    }
    SdlErrorBox* BoxOfXWindow(XWindow window)
    {
        for (auto* box : boxes) {
            if (box->XWindowId() == window)
                return box;
        }
        return nullptr;
    }
    // Windows destroyed behind our back: the main one is a close request,
    // a box is answered.
    bool TakeGoneWindows(InputEvent& out);
    // A new device size on Wayland, where a change of scale keeps SDL's.
    bool TakeNewScale(InputEvent& out);
    // SDL's events, kind by kind; what the loop is told of one, if anything.
    bool Translate(const SDL_Event& event, InputEvent& out);
    bool TakeDestroyedWindow(const SDL_SysWMmsg* message, InputEvent& out);
    std::optional<InputEvent> WindowEvent(const SDL_WindowEvent& event);
    std::optional<InputEvent> KeyEvent(const SDL_KeyboardEvent& event);
    std::optional<InputEvent> ButtonEvent(const SDL_MouseButtonEvent& event);
};
