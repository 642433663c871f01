#pragma once

#include "geometry.h"

#include <SDL.h>
#include <memory>
#include <string>

class WindowPixels;

// The error box on screen: a dialog window of its own, of fixed size,
// centred on the primary display and transient for the main window where
// there is one, with the stop icon, the text and a focused OK button.
// Enter, Space or Escape (on release), a click on OK, a close request or
// another client destroying it answer it.
class SdlErrorBox {
public:
    SdlErrorBox(const std::string& caption, const std::string& text, SDL_Window* parent);
    ~SdlErrorBox();
    SdlErrorBox(const SdlErrorBox&) = delete;
    SdlErrorBox& operator=(const SdlErrorBox&) = delete;

    // Whether a window could be made for it at all.
    bool Exists() const { return m_window != nullptr; }
    SDL_Window* Window() const { return m_window; }
    Uint32 WindowId() const { return m_id; }
    // The X window behind it, 0 off X11.
    unsigned long XWindowId() const { return m_x_window; }
    bool Answered() const { return m_answered; }
    // Another client destroyed the window: answered.
    void Destroyed() { m_answered = m_gone = true; }

    void Show();
    // One of the box's own events; only the topmost box takes input.
    void HandleEvent(const SDL_Event& event, bool topmost);

private:
    void Draw();
    void DrawFace();

    SDL_Window* m_window { nullptr };
    Uint32 m_id { 0 };
    unsigned long m_x_window { 0 };
    std::unique_ptr<WindowPixels> m_pixels;
    std::string m_text;
    TRect m_ok;
    bool m_ok_down { false };
    SDL_Keycode m_key_down { SDLK_UNKNOWN };
    bool m_answered { false };
    bool m_gone { false };
};
