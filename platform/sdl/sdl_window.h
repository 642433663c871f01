#pragma once

#include "backend/backend.h"
#include "gfx/geometry.h"
#include "sdl/window_pixels.h"

#include <SDL.h>
#include <memory>
#include <span>
#include <string>

typedef struct _XDisplay Display;

// The video driver SDL runs on.
enum class VideoDriver { X11, Wayland, Other };

// The show's main window on SDL: created hidden at its normal bounds, with
// our icon, and shown as asked: full screen wherever a window manager or
// compositor exists, over the primary display itself on a bare X server,
// iconic where an X11 window manager can keep it so.
class SdlMainWindow {
public:
    // `icon`: a BMP file's bytes.
    SdlMainWindow(
        const std::string& title, const TRect& normal_bounds, std::span<const unsigned char> icon, VideoDriver driver);
    ~SdlMainWindow();
    SdlMainWindow(const SdlMainWindow&) = delete;
    SdlMainWindow& operator=(const SdlMainWindow&) = delete;

    SDL_Window* Window() const { return m_window; }
    Uint32 Id() const { return m_id; }
    // The X window behind it; 0 off X11.
    unsigned long XWindowId() const { return m_x_window; }

    void SetTitle(const std::string& title);
    const std::string& Title() const { return m_title; }
    // Around a box of the same title: a compositor that numbers windows of
    // one title (kwin: "SFD <2>") numbers the later one, so the window sets
    // its title aside while the box comes, takes it back once the box is
    // on the desktop, and takes it anew once the box is gone, unnumbered.
    void SetTitleAside(bool aside);
    // Everything of showing it that can be done unseen: its place and size,
    // full screen asked for, its pixels made (and on Wayland its surface
    // given its role, which shows nothing until a buffer is attached).
    void Prepare(WindowShow how);
    WindowShow Show(WindowShow how);
    // Takes the focus back after an error box closed.
    void Refocus();
    // Its pixels, or null while it is not on screen.
    WindowPixels* Pixels() const { return m_shown ? m_pixels.get() : nullptr; }
    // Done while the loop would only wait.
    void ReadyNextDrawing()
    {
        if (m_shown)
            m_pixels->ReadyNextDrawing();
    }
    void SizeChanged() { m_pixels->Reset(); }

    bool Shown() const { return m_shown; }
    // On the desktop, if only unseen: a Wayland window is mapped when it is
    // prepared.
    bool Mapped() const { return m_shown || (m_wayland && m_prepared); }
    // The window's size in device pixels, once prepared: on Wayland the
    // output the compositor shows it on, at that output's scale.
    TRect DeviceBounds() const { return { 0, 0, m_pixels->Width(), m_pixels->Height() }; }
    // Device pixels per unit of SDL's sizes and pointer positions.
    double Scale() const { return m_pixels->PointerScale(); }
    // Whether it waits, iconic, for the user to restore it.
    bool Iconic() const { return m_iconic; }
    // The user restored it from the task bar.
    void Restored();
    // Another client destroyed it.
    void Gone() { m_gone = true; }
    bool IsGone() const { return m_gone; }

private:
    bool Managed() const;
    // Whether showing it as asked keeps it iconic.
    bool StaysIconic(WindowShow how) const;

    SDL_Window* m_window { nullptr };
    Uint32 m_id { 0 };
    unsigned long m_x_window { 0 };
    bool m_wayland;
    std::string m_title;
    Display* m_x_display { nullptr };
    std::unique_ptr<WindowPixels> m_pixels;
    bool m_prepared { false };
    bool m_shown { false };
    bool m_iconic { false };
    bool m_gone { false };
};

// The primary display's bounds (SDL's display 0); throws Exception when
// SDL cannot tell them.
TRect PrimaryDisplay();
