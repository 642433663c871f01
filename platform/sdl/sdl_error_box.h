#pragma once

#include "gfx/geometry.h"
#include "gfx/text.h"

#include <SDL.h>
#include <memory>
#include <string>

class WindowPixels;

// The error box on screen: a dialog window of its own, of fixed size,
// centred on the primary display and transient for the main window where
// there is one, with the stop icon, the text (its lines broken to the box's
// width) and a focused OK button; on a Wayland compositor that draws no
// title bars, a title bar of its own with a close button.
// Enter, Space or Escape (on release), a click on OK, a close request or
// another client destroying it answer it.
class SdlErrorBox {
public:
    // `face`: the family its text is laid out in; `output_width`: the
    // logical width of the output it goes on, which it leaves room beside.
    SdlErrorBox(const std::string& caption, const std::string& text, const std::string& face, SDL_Window* parent,
        int output_width);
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
    struct wl_display* WaylandDisplay() const;
    static SDL_HitTestResult HitTest(SDL_Window* window, const SDL_Point* point, void* data);

    TextStyle m_font;
    int m_text_width { 0 };
    std::string m_caption;
    SDL_Window* m_window { nullptr };
    Uint32 m_id { 0 };
    unsigned long m_x_window { 0 };
    std::unique_ptr<WindowPixels> m_pixels;
    std::string m_text;
    SDL_Window* m_parent { nullptr };
    bool m_wayland { false };
    // In the window system's units.
    int m_width { 0 };
    int m_height { 0 };
    int m_title_bar { 0 };
    TRect m_ok;
    TRect m_close;
    bool m_ok_down { false };
    bool m_close_down { false };
    SDL_Keycode m_key_down { SDLK_UNKNOWN };
    bool m_answered { false };
    bool m_gone { false };
};
