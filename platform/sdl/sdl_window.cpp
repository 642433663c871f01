#include "sdl/sdl_window.h"

#include "core/exception.h"
#include "sdl/native_window.h"
#include "sdl/sdl_window_pixels.h"
#include "sdl/wayland/wayland_shell.h"
#include "sdl/x11/x11_desktop.h"

TRect PrimaryDisplay()
{
    SDL_Rect r {};
    if (SDL_GetDisplayBounds(0, &r) != 0)
        throw Exception(std::string("Cannot read the size of the screen: ") + SDL_GetError());
    return Bounds(r.x, r.y, r.w, r.h);
}

SdlMainWindow::SdlMainWindow(
    const std::string& title, const TRect& normal_bounds, std::span<const unsigned char> icon_bytes, VideoDriver driver)
    : m_wayland(driver == VideoDriver::Wayland)
    , m_title(title)
{
    // Titled from the start: on Wayland it is mapped (unseen) long before it
    // is shown, and a task bar lists it then.
    m_window = SDL_CreateWindow(title.c_str(), normal_bounds.left, normal_bounds.top, normal_bounds.Width(),
        normal_bounds.Height(), SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
    if (!m_window)
        throw Exception(std::string("Error creating window: ") + SDL_GetError());
    m_id = SDL_GetWindowID(m_window);
    if (auto native = NativeWindow(m_window); native && native->subsystem == SDL_SYSWM_X11) {
        m_x_window = native->info.x11.window;
        m_x_display = native->info.x11.display;
    }
    m_pixels = CreateWindowPixels(m_window);

    if (!icon_bytes.empty()) {
        if (SDL_Surface* icon = SDL_LoadBMP_RW(SDL_RWFromConstMem(icon_bytes.data(), int(icon_bytes.size())), 1)) {
            if (icon->format->palette)
                SDL_SetColorKey(icon, SDL_TRUE, 0);
            SDL_SetWindowIcon(m_window, icon);
            SDL_FreeSurface(icon);
        }
    }
}

void SdlMainWindow::SetTitle(const std::string& title)
{
    m_title = title;
    SDL_SetWindowTitle(m_window, title.c_str());
}

void SdlMainWindow::SetTitleAside(bool aside) { SDL_SetWindowTitle(m_window, aside ? "" : m_title.c_str()); }

SdlMainWindow::~SdlMainWindow()
{
    m_pixels.reset();
    if (m_gone && m_x_display)
        x11::ForgetGoneWindow(m_x_display, m_x_window);
    SDL_DestroyWindow(m_window);
}

bool SdlMainWindow::Managed() const { return m_wayland || (m_x_display && x11::HasWindowManager(m_x_display)); }

bool SdlMainWindow::StaysIconic(WindowShow how) const
{
    // Only an X11 window manager keeps a window iconic from the start;
    // anywhere else the window is shown as usual.
    return how == WindowShow::Minimized && m_x_display && Managed();
}

void SdlMainWindow::Prepare(WindowShow how)
{
    if (m_prepared || StaysIconic(how))
        return;
    m_prepared = true;
    bool managed = Managed();
    TRect primary = PrimaryDisplay();
    if (m_x_display && managed) {
        // A window manager fullscreens a window on the head it overlaps
        // most: stand it where only the primary display is.
        TRect place = x11::PlacementOnHead(x11::Heads(m_x_display), primary);
        SDL_SetWindowPosition(m_window, place.left, place.top);
        SDL_SetWindowSize(m_window, place.Width(), place.Height());
    }
    if (m_wayland) {
        // Full screen where the compositor chooses, which is the output the
        // user is on; SDL would name its first output. Which output that is
        // shows only once the window is mapped, before anything of the show
        // is drawn.
        SDL_ShowWindow(m_window);
        wayland::RequestFullscreen(m_window);
        wayland::MapUnseenAndAwaitOutput(m_window);
    } else if (managed) {
        // Full screen rather than maximised: a maximised window stops at
        // the desktop's panels, and the show aims at the screen's centre.
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        // With nobody to maximise it, the window covers the screen itself.
        SDL_SetWindowPosition(m_window, primary.left, primary.top);
        SDL_SetWindowSize(m_window, primary.Width(), primary.Height());
    }
    m_pixels->Make();
}

WindowShow SdlMainWindow::Show(WindowShow how)
{
    if (StaysIconic(how)) {
        x11::MapIconic(m_x_display, m_x_window);
        m_iconic = true;
        return WindowShow::Minimized;
    }
    how = WindowShow::Maximized;
    Prepare(how);
    bool managed = Managed();
    int head = -1;
    if (m_x_display && managed) {
        auto heads = x11::Heads(m_x_display);
        TRect primary = PrimaryDisplay();
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (heads[i] == primary && head < 0)
                head = int(i);
        }
    }
    SDL_ShowWindow(m_window);
    if (m_x_display && managed)
        x11::RequestActivation(m_x_display, m_x_window);
    else if (!managed)
        SDL_RaiseWindow(m_window);
    if (!m_wayland)
        SDL_SetWindowInputFocus(m_window);
    if (head >= 0)
        x11::RequestFullscreenMonitor(m_x_display, m_x_window, head);
    m_shown = true;
    return how;
}

void SdlMainWindow::Refocus()
{
    if (!m_shown || m_wayland)
        return;
    if (m_x_display && x11::HasWindowManager(m_x_display))
        x11::RequestActivation(m_x_display, m_x_window);
    SDL_SetWindowInputFocus(m_window);
}

void SdlMainWindow::Restored()
{
    m_iconic = false;
    m_shown = true;
    m_pixels->Reset();
}
