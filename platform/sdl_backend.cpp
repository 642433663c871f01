#include "sdl_backend.h"

#include "quiet_stderr.h"
#include "scope_exit.h"
#include "sdl_audio.h"
#include "sdl_error_box.h"
#include "sdl_wait.h"
#include "window_pixels.h"
#include "x11_desktop.h"

#include "design.h"
#include "exception.h"
#include "font.h"
#include "surface.h"
#include "text.h"
#include "trace.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

std::uint16_t VirtualKey(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_SPACE:
        return VK_SPACE;
    default:
        break;
    }
    if (sym >= 'a' && sym <= 'z')
        return std::uint16_t(sym - 'a' + 'A');
    if (sym >= '0' && sym <= '9')
        return std::uint16_t(sym);
    return 0;
}

TShiftState ShiftOf(Uint16 mod)
{
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT)
        shift |= ssShift;
    if (mod & KMOD_ALT)
        shift |= ssAlt;
    if (mod & KMOD_CTRL)
        shift |= ssCtrl;
    return shift;
}

// The X window behind an SDL window, or 0 off X11.
XWindow XWindowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return info.info.x11.window;
    return 0;
}

// A lost display connection must not leave the music playing on.
void StopSound() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

}

struct SdlBackend::Impl {
    bool video { false };
    bool x11 { false };
    bool wayland { false };
    SDL_Window* window { nullptr };
    Uint32 window_id { 0 };
    XWindow x_window { 0 };
    // Destroyed by another client.
    bool window_gone { false };
    std::unique_ptr<WindowPixels> surface;
    std::string title;
    Display* x_display { nullptr };
    EventWait wait;
    bool shown { false };
    // Mapped iconic: shown once the user restores it.
    bool iconic { false };
    std::vector<SdlErrorBox*> boxes;

    bool Modal() const { return !boxes.empty(); }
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
};

SdlBackend::SdlBackend()
    : m_impl(std::make_unique<Impl>())
{
    // Software drawing presented through shared-memory images: without this
    // SDL presents through a GL renderer, which without a GPU redraws the
    // whole window on every present.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // No client-side decorations on Wayland: the show's window has none, the
    // error box draws its own face, and under weston SDL 2.26 crashed now and
    // then inside a libdecor configure callback after an error box closed.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    // Our own handlers, which also wake the wait and take SIGHUP.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    quit_signals::Install();
    {
        // libdecor, on Wayland, talks about its plugins.
        QuietStderr quiet;
        if (SDL_Init(SDL_INIT_VIDEO) < 0)
            throw Exception(std::string("Cannot open the display: ") + SDL_GetError());
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string_view name = driver ? driver : "";
    // Without a display SDL falls back to drivers that show nothing; only
    // someone who asks for them by name gets them.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    bool asked = requested && *requested;
    if (!asked && (name == "offscreen" || name == "dummy")) {
        SDL_Quit();
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (display && *display)
            throw Exception("Cannot open the display " + std::string(display));
        if (wayland && *wayland)
            throw Exception("Cannot open the Wayland display " + std::string(wayland));
        throw Exception("Cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    m_impl->video = true;
    m_impl->x11 = name == "x11";
    m_impl->wayland = name == "wayland";
    if (m_impl->x11) {
        x11::InstallFaultHandlers(StopSound);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    if (m_impl->x11 || m_impl->wayland)
        m_dpi = x11::ReadDesktopDpi();
}

SdlBackend::~SdlBackend()
{
    DestroyMainWindow();
    // Errors of the last requests (on windows other clients destroyed) are
    // taken by our handler now: SDL_Quit puts Xlib's own, which exits, back.
    if (m_impl->x_display)
        XSync(m_impl->x_display, False);
    SDL_Quit();
}

int SdlBackend::ScreenWidth()
{
    SDL_Rect r {};
    return SDL_GetDisplayBounds(0, &r) == 0 ? r.w : 0;
}

int SdlBackend::ScreenHeight()
{
    SDL_Rect r {};
    return SDL_GetDisplayBounds(0, &r) == 0 ? r.h : 0;
}

void SdlBackend::CreateMainWindow(const TRect& normal_bounds)
{
    if (m_impl->window)
        return;
    m_impl->window = SDL_CreateWindow(m_impl->title.c_str(), normal_bounds.left, normal_bounds.top,
        normal_bounds.Width(), normal_bounds.Height(), SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
    if (!m_impl->window)
        throw Exception(std::string("Error creating window: ") + SDL_GetError());
    m_impl->window_id = SDL_GetWindowID(m_impl->window);
    m_impl->x_window = XWindowOf(m_impl->window);
    m_impl->surface = CreateWindowPixels(m_impl->window);

    auto icon_bytes = FindResource("icon.bmp");
    if (!icon_bytes.empty()) {
        if (SDL_Surface* icon = SDL_LoadBMP_RW(SDL_RWFromConstMem(icon_bytes.data(), int(icon_bytes.size())), 1)) {
            if (icon->format->palette)
                SDL_SetColorKey(icon, SDL_TRUE, 0);
            SDL_SetWindowIcon(m_impl->window, icon);
            SDL_FreeSurface(icon);
        }
    }

    m_impl->Adopt(m_impl->window);
}

void SdlBackend::Impl::Adopt(SDL_Window* any_window)
{
    // SDL's own wait sends itself wake-up messages through a window, which
    // fail fatally once that window is gone (an error box, say); waiting on
    // the display connection directly needs none.
    wait.Adopt(any_window);
    if (x_display || !x11)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(any_window, &info) && info.subsystem == SDL_SYSWM_X11)
        x_display = info.info.x11.display;
}

bool SdlBackend::Impl::TakeGoneWindows(InputEvent& out)
{
    if (!x11)
        return false;
    for (auto* box : boxes) {
        if (x11::TakeWindowGone(box->XWindowId()))
            box->Destroyed();
    }
    if (x_window && !window_gone && x11::TakeWindowGone(x_window)) {
        window_gone = true;
        out = { InputEvent::Kind::CloseRequest };
        return true;
    }
    return false;
}

void SdlBackend::SetTitle(const std::string& title)
{
    m_impl->title = title;
    if (m_impl->window)
        SDL_SetWindowTitle(m_impl->window, title.c_str());
}

WindowShow SdlBackend::ShowMainWindow(WindowShow how)
{
    SDL_Window* window = m_impl->window;
    if (!window)
        return how;
    bool managed = m_impl->wayland || (m_impl->x_display && x11::HasWindowManager(m_impl->x_display));
    if (how == WindowShow::Minimized) {
        // Only an X11 window manager keeps a window iconic from the start;
        // anywhere else the window is shown as usual.
        if (m_impl->x_display && managed) {
            x11::MapIconic(m_impl->x_display, m_impl->x_window);
            m_impl->iconic = true;
            return WindowShow::Minimized;
        }
        how = WindowShow::Maximized;
    }
    SDL_Rect screen {};
    SDL_GetDisplayBounds(0, &screen);
    TRect primary = Bounds(screen.x, screen.y, screen.w, screen.h);
    int head = -1;
    if (m_impl->x_display && managed) {
        // A window manager fullscreens a window on the head it overlaps
        // most: stand it where only the primary display is.
        auto heads = x11::Heads(m_impl->x_display);
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (heads[i] == primary && head < 0)
                head = int(i);
        }
        TRect place = x11::PlacementOnHead(heads, primary);
        SDL_SetWindowPosition(window, place.left, place.top);
        SDL_SetWindowSize(window, place.Width(), place.Height());
    }
    if (managed) {
        // Full screen rather than maximised: a maximised window stops at
        // the desktop's panels, and the show aims at the screen's centre.
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        // With nobody to maximise it, the window covers the screen itself.
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    }
    SDL_ShowWindow(window);
    if (m_impl->x_display && managed)
        x11::RequestActivation(m_impl->x_display, m_impl->x_window);
    else if (!managed)
        SDL_RaiseWindow(window);
    if (!m_impl->wayland)
        SDL_SetWindowInputFocus(window);
    if (head >= 0)
        x11::RequestFullscreenMonitor(m_impl->x_display, m_impl->x_window, head);
    m_impl->shown = true;
    m_impl->surface->Reset();
    return how;
}

void SdlBackend::DestroyMainWindow()
{
    m_impl->surface.reset();
    if (m_impl->window_gone && m_impl->x_display)
        x11::ForgetGoneWindow(m_impl->x_display, m_impl->x_window);
    if (m_impl->window) {
        SDL_DestroyWindow(m_impl->window);
        m_impl->window = nullptr;
    }
}

Surface* SdlBackend::MainSurface()
{
    return m_impl->shown ? m_impl->surface.get() : nullptr;
}

bool SdlBackend::PollEvent(InputEvent& out)
{
    if (quit_signals::Take()) {
        out = { InputEvent::Kind::Quit };
        return true;
    }
    if (m_impl->TakeGoneWindows(out))
        return true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Uint32 window_id = 0;
        switch (event.type) {
        case SDL_QUIT:
            out = { InputEvent::Kind::Quit };
            return true;
        case SDL_SYSWMEVENT:
            if (event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
                const XEvent& x = event.syswm.msg->msg.x11.event;
                if (x.type != DestroyNotify)
                    continue;
                if (SdlErrorBox* box = m_impl->BoxOfXWindow(x.xdestroywindow.window)) {
                    box->Destroyed();
                    out = { InputEvent::Kind::Handled };
                    return true;
                }
                if (m_impl->x_window && x.xdestroywindow.window == m_impl->x_window && !m_impl->window_gone) {
                    // Destroyed by another client: the program ends as on a
                    // close request.
                    m_impl->window_gone = true;
                    out = { InputEvent::Kind::CloseRequest };
                    return true;
                }
            }
            continue;
        case SDL_WINDOWEVENT:
            window_id = event.window.windowID;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            window_id = event.key.windowID;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            window_id = event.button.windowID;
            break;
        default:
            continue;
        }
        if (SdlErrorBox* box = m_impl->BoxOf(window_id)) {
            // Handled here; the loop is told there was work, so that the
            // box's own loop sees at once that it was answered.
            box->HandleEvent(event, box == m_impl->boxes.back());
            out = { InputEvent::Kind::Handled };
            return true;
        }
        if (window_id != m_impl->window_id)
            continue;

        bool input = false;
        if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out = { InputEvent::Kind::CloseRequest };
                input = true;
                break;
            case SDL_WINDOWEVENT_SHOWN:
                if (!m_impl->iconic)
                    continue;
                // The user restored the window that started iconic.
                m_impl->iconic = false;
                m_impl->shown = true;
                m_impl->surface->Reset();
                out = { InputEvent::Kind::Restored };
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                out = { InputEvent::Kind::Activated };
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out = { InputEvent::Kind::Deactivated };
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                out = { InputEvent::Kind::Exposed };
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (m_impl->surface)
                    m_impl->surface->Reset();
                out = { InputEvent::Kind::Resized };
                break;
            default:
                continue;
            }
        } else if (event.type == SDL_KEYUP) {
            continue;
        } else if (event.type == SDL_KEYDOWN) {
            std::uint16_t key = VirtualKey(event.key.keysym.sym);
            if (key == 0)
                continue;
            out = { InputEvent::Kind::KeyDown, key, ShiftOf(event.key.keysym.mod) };
            input = true;
        } else {
            if (event.button.button != SDL_BUTTON_LEFT)
                continue;
            out = { event.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp };
            out.x = event.button.x;
            out.y = event.button.y;
            input = true;
        }
        // An open error box is modal: the main window takes no input.
        if (input && m_impl->Modal())
            continue;
        return true;
    }
    return false;
}

void SdlBackend::WaitEvent(std::optional<Micros> deadline)
{
    m_impl->wait.Wait(deadline);
}

std::unique_ptr<MusicTrack> SdlBackend::OpenMusic(const std::string& path) { return OpenSdlMusic(path); }

void SdlBackend::ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    // Standard error gets the same text, also when there is no display to
    // show the box on.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::optional<SdlErrorBox> box;
    if (m_impl->video)
        box.emplace(caption, text, m_impl->shown || m_impl->iconic ? m_impl->window : nullptr);
    if (!box || !box->Exists())
        return;
    m_impl->Adopt(box->Window());
    m_impl->boxes.push_back(&*box);
    {
        ScopeExit closed([this] { m_impl->boxes.pop_back(); });
        box->Show();
        while (!box->Answered() && pump()) {
        }
    }
    box.reset();
    if (m_impl->window && m_impl->shown && !m_impl->wayland) {
        if (m_impl->x_display && x11::HasWindowManager(m_impl->x_display))
            x11::RequestActivation(m_impl->x_display, m_impl->x_window);
        SDL_SetWindowInputFocus(m_impl->window);
    }
}
