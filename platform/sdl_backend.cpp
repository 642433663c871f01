#include "sdl_backend.h"

#include "sdl_audio.h"
#include "sdl_error_box.h"

#include "design.h"
#include "exception.h"
#include "font.h"
#include "surface.h"
#include "text.h"
#include "trace.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int ReadDesktopDpi()
{
    // The desktop's logical resolution is the Xft.dpi resource; a bare X
    // server has none.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 96;
    int dpi = 96;
    if (const char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        if (XrmDatabase db = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value {};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
                double parsed = std::atof(value.addr);
                if (parsed >= 48 && parsed <= 480)
                    dpi = int(std::lround(parsed));
            }
            XrmDestroyDatabase(db);
        }
    }
    XCloseDisplay(display);
    return dpi;
}

bool HasWindowManager(Display* display)
{
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
            &count, &after, &data)
            == Success
        && data && count == 1)
        found = *reinterpret_cast<Window*>(data) != 0;
    if (data)
        XFree(data);
    return found;
}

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

// The window's own pixels, through SDL's window surface (shared memory
// images on X11, with the framebuffer acceleration hint off).
class WindowSurface final : public Surface {
public:
    explicit WindowSurface(SDL_Window* window)
        : m_window(window)
    {
    }
    ~WindowSurface() override { Release(); }

    void Reset() { Release(); }

    cairo_surface_t* Target() override
    {
        Refresh();
        return m_cairo;
    }
    int Width() const override
    {
        const_cast<WindowSurface*>(this)->Refresh();
        return m_width;
    }
    int Height() const override
    {
        const_cast<WindowSurface*>(this)->Refresh();
        return m_height;
    }

    using Surface::Present;
    void Present(std::span<const TRect> areas) override
    {
        Refresh();
        if (!m_sdl)
            return;
        m_rects.clear();
        for (auto& area : areas) {
            TRect r = area.Intersected({ 0, 0, m_width, m_height });
            if (r.IsEmpty())
                continue;
            SDL_Rect rect { r.left, r.top, r.Width(), r.Height() };
            if (m_shadow)
                SDL_BlitSurface(m_shadow, &rect, m_sdl, &rect);
            m_rects.push_back(rect);
        }
        if (m_rects.empty())
            return;
        SDL_UpdateWindowSurfaceRects(m_window, m_rects.data(), int(m_rects.size()));
#ifdef SFD_BENCH
        static bool first = true;
        if (std::exchange(first, false))
            SFD_TRACE("!first_present", "-", m_rects[0].w, m_rects[0].h);
#endif
    }

private:
    void Refresh()
    {
        SDL_Surface* current = SDL_GetWindowSurface(m_window);
        if (current && current == m_sdl && current->w == m_width && current->h == m_height && m_cairo)
            return;
        Release();
        m_sdl = current;
        if (!m_sdl) {
            // Nothing to draw into: drawing goes to a scrap pixel.
            m_cairo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
            m_width = m_height = 0;
            return;
        }
        m_width = m_sdl->w;
        m_height = m_sdl->h;
        Uint32 format = m_sdl->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            m_cairo = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m_sdl->pixels),
                CAIRO_FORMAT_RGB24, m_width, m_height, m_sdl->pitch);
        } else {
            m_shadow = SDL_CreateRGBSurfaceWithFormat(0, m_width, m_height, 32, SDL_PIXELFORMAT_RGB888);
            m_cairo = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m_shadow->pixels),
                CAIRO_FORMAT_RGB24, m_width, m_height, m_shadow->pitch);
        }
    }

    void Release()
    {
        if (m_cairo)
            cairo_surface_destroy(m_cairo);
        if (m_shadow)
            SDL_FreeSurface(m_shadow);
        m_cairo = nullptr;
        m_shadow = nullptr;
        m_sdl = nullptr;
    }

    SDL_Window* m_window;
    SDL_Surface* m_sdl { nullptr };
    SDL_Surface* m_shadow { nullptr };
    cairo_surface_t* m_cairo { nullptr };
    std::vector<SDL_Rect> m_rects;
    int m_width { 0 };
    int m_height { 0 };
};

}

struct SdlBackend::Impl {
    bool video { false };
    SDL_Window* window { nullptr };
    Uint32 window_id { 0 };
    std::unique_ptr<WindowSurface> surface;
    std::string title;
    Display* x_display { nullptr };
    int x_fd { -1 };
    int timer_fd { -1 };
    bool shown { false };
    std::vector<SdlErrorBox*> boxes;

    bool Modal() const { return !boxes.empty(); }
    void AdoptXConnection(SDL_Window* any_window);
    SdlErrorBox* BoxOf(Uint32 id)
    {
        for (auto* box : boxes) {
            if (box->WindowId() == id)
                return box;
        }
        return nullptr;
    }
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
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        throw Exception(std::string("Cannot open the display: ") + SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    // Without a display SDL falls back to drivers that show nothing; only
    // someone who asks for them by name gets them.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    bool asked = requested && *requested;
    if (!asked && driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
        SDL_Quit();
        const char* display = std::getenv("DISPLAY");
        throw Exception(display && *display ? "Cannot open the display " + std::string(display)
                                            : std::string("Cannot open a display: DISPLAY is not set"));
    }
    m_impl->video = true;
    if (driver && std::string_view(driver) == "x11")
        m_dpi = ReadDesktopDpi();
}

SdlBackend::~SdlBackend()
{
    DestroyMainWindow();
    if (m_impl->timer_fd >= 0)
        close(m_impl->timer_fd);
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
    m_impl->surface = std::make_unique<WindowSurface>(m_impl->window);

    auto icon_bytes = FindResource("icon.bmp");
    if (!icon_bytes.empty()) {
        if (SDL_Surface* icon = SDL_LoadBMP_RW(SDL_RWFromConstMem(icon_bytes.data(), int(icon_bytes.size())), 1)) {
            if (icon->format->palette)
                SDL_SetColorKey(icon, SDL_TRUE, 0);
            SDL_SetWindowIcon(m_impl->window, icon);
            SDL_FreeSurface(icon);
        }
    }

    m_impl->AdoptXConnection(m_impl->window);
}

void SdlBackend::Impl::AdoptXConnection(SDL_Window* any_window)
{
    // SDL's own wait sends itself wake-up messages through a window, which
    // fail fatally once that window is gone (an error box, say); waiting on
    // the X connection directly needs none.
    if (x_display)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(any_window, &info) && info.subsystem == SDL_SYSWM_X11) {
        x_display = info.info.x11.display;
        x_fd = ConnectionNumber(x_display);
        if (timer_fd < 0)
            timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    }
}

void SdlBackend::SetTitle(const std::string& title)
{
    m_impl->title = title;
    if (m_impl->window)
        SDL_SetWindowTitle(m_impl->window, title.c_str());
}

void SdlBackend::ShowMainWindow(WindowShow how)
{
    SDL_Window* window = m_impl->window;
    if (!window)
        return;
    if (how == WindowShow::Minimized) {
        SDL_ShowWindow(window);
        SDL_MinimizeWindow(window);
        return;
    }
    bool managed = m_impl->x_display && HasWindowManager(m_impl->x_display);
    if (managed) {
        // Full screen rather than maximised: a maximised window stops at
        // the desktop's panels, and the show aims at the screen's centre.
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        // With nobody to maximise it, the window covers the screen itself.
        SDL_Rect screen {};
        SDL_GetDisplayBounds(0, &screen);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    }
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    m_impl->shown = true;
    m_impl->surface->Reset();
}

void SdlBackend::DestroyMainWindow()
{
    m_impl->surface.reset();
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
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Uint32 window_id = 0;
        switch (event.type) {
        case SDL_QUIT:
            out = { InputEvent::Kind::Quit };
            return true;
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
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        return;
    Micros wait = -1;
    if (deadline) {
        wait = *deadline - m_clock.Now();
        if (wait <= 0)
            return;
    }
    if (m_impl->x_display && m_impl->timer_fd >= 0) {
        // Wait on the X connection itself, with the deadline on a timer of
        // its own: SDL's wait counts whole milliseconds, and a poll timeout
        // may run late by a thousandth of its length, which on a cue several
        // seconds away is milliseconds.
        XFlush(m_impl->x_display);
        if (XEventsQueued(m_impl->x_display, QueuedAlready) > 0)
            return;
        itimerspec when {};
        if (deadline) {
            when.it_value.tv_sec = *deadline / 1000000;
            when.it_value.tv_nsec = long(*deadline % 1000000) * 1000;
        }
        timerfd_settime(m_impl->timer_fd, TFD_TIMER_ABSTIME, &when, nullptr);
        pollfd fds[2] = { { m_impl->x_fd, POLLIN, 0 }, { m_impl->timer_fd, POLLIN, 0 } };
        ppoll(fds, deadline ? 2 : 1, nullptr, nullptr);
        return;
    }
    int ms = wait < 0 ? -1 : int(std::min<Micros>((wait + 999) / 1000, 1 << 30));
    SDL_WaitEventTimeout(nullptr, ms);
}

std::unique_ptr<MusicTrack> SdlBackend::OpenMusic(const std::string& path) { return OpenSdlMusic(path); }

void SdlBackend::ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    // Standard error gets the same text, also when there is no display to
    // show the box on.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::optional<SdlErrorBox> box;
    if (m_impl->video)
        box.emplace(caption, text);
    if (!box || !box->Exists())
        return;
    m_impl->AdoptXConnection(box->Window());
    m_impl->boxes.push_back(&*box);
    box->Show();
    try {
        while (!box->Answered() && pump()) {
        }
    } catch (...) {
        m_impl->boxes.pop_back();
        throw;
    }
    m_impl->boxes.pop_back();
    box.reset();
    if (m_impl->window && m_impl->shown) {
        SDL_RaiseWindow(m_impl->window);
        SDL_SetWindowInputFocus(m_impl->window);
    }
}
