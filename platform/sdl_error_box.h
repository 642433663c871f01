#pragma once

#include "geometry.h"

#include <SDL.h>
#include <string>

// The error box on screen: a small window of its own with the stop icon,
// the text and a focused OK button. Enter, Space or Escape (on release), a
// click on OK or a close request answer it.
class SdlErrorBox {
public:
    SdlErrorBox(const std::string& caption, const std::string& text);
    ~SdlErrorBox();
    SdlErrorBox(const SdlErrorBox&) = delete;
    SdlErrorBox& operator=(const SdlErrorBox&) = delete;

    // Whether a window could be made for it at all.
    bool Exists() const { return m_window != nullptr; }
    SDL_Window* Window() const { return m_window; }
    Uint32 WindowId() const { return m_id; }
    bool Answered() const { return m_answered; }

    void Show();
    // One of the box's own events; only the topmost box takes input.
    void HandleEvent(const SDL_Event& event, bool topmost);

private:
    void Draw();

    SDL_Window* m_window { nullptr };
    Uint32 m_id { 0 };
    std::string m_text;
    TRect m_ok;
    bool m_ok_down { false };
    SDL_Keycode m_key_down { SDLK_UNKNOWN };
    bool m_answered { false };
};
