#include "sdl/sdl_backend_impl.h"

#include "core/scope_exit.h"
#include "sdl/native_window.h"
#include "sdl/quiet_stderr.h"
#include "sdl/quit_signals.h"
#include "sdl/sdl_audio.h"
#include "sdl/sdl_error_box.h"
#include "sdl/sdl_wait.h"
#include "sdl/sdl_window.h"
#include "sdl/x11/x11_desktop.h"

#include "backend/surface.h"
#include "core/exception.h"
#include "core/system.h"
#include "core/trace.h"
#include "gfx/text.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Where there is no session bus, libdbus (which SDL uses for the screen
// saver and input methods) starts one through dbus-launch, whose daemon and
// watcher stay on the desktop after we have gone. An address of no known
// transport makes the connection fail at once instead; without a bus there
// is nobody to talk to anyway.
void KeepDBusFromStartingABus()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // The user's bus where a session manager runs one, as libdbus itself
    // takes it: the socket itself, not a link to one, and the user's own
    // (not the one of the user whose environment sudo -E passed on).
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat bus { };
        if (lstat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) && bus.st_uid == getuid()
            && getuid() == geteuid())
            return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// Written when the display is lost, from within Xlib's handler: made
// beforehand.
std::string g_display_lost;

}

// A lost display connection must not leave the music playing on.
void DisplayLost()
{
    static std::atomic<bool> once { false };
    if (!once.exchange(true))
        StopSound();
    SayOnStderr(g_display_lost);
    _exit(1);
}

SdlBackend::SdlBackend(ProgramIdentity identity)
    : m_impl(std::make_unique<Impl>())
{
    g_display_lost = identity.name + ": the connection to the display was lost.\n";
    m_impl->icon = identity.icon;
    m_impl->box_face = identity.box_face;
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
    KeepDBusFromStartingABus();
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
    m_impl->driver = name == "x11" ? VideoDriver::X11 : name == "wayland" ? VideoDriver::Wayland : VideoDriver::Other;
    if (m_impl->X11()) {
        x11::InstallFaultHandlers(DisplayLost);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    if (m_impl->X11() || m_impl->Wayland())
        m_dpi = x11::ReadDesktopDpi();
}

SdlBackend::~SdlBackend()
{
    DestroyMainWindow();
    // Errors of the last requests (on windows other clients destroyed) are
    // taken by our handler now: SDL_Quit puts Xlib's own, which exits, back.
    if (m_impl->x_display)
        XSync(m_impl->x_display, False);
    // A sound server that never answered still holds SDL's audio state on
    // another thread; the process's end frees what SDL_Quit would.
    if (SoundStalled())
        return;
    SDL_Quit();
}

TRect SdlBackend::Impl::Screen()
{
    if (!Wayland())
        return PrimaryDisplay();
    // A Wayland client learns which output its full-screen window is on,
    // and that output's scale, only from the window itself: it is made and
    // shown unseen when the screen is first asked about, at a size of no
    // consequence: the compositor makes it full screen.
    constexpr int kUnseenWidth = 1093, kUnseenHeight = 586;
    MakeWindow(Bounds(0, 0, kUnseenWidth, kUnseenHeight));
    window->Prepare(WindowShow::Maximized);
    return window->DeviceBounds();
}

// In the logical pixels a box is laid out in: on Wayland the output's
// device pixels over its scale, once the main window knows them.
int SdlBackend::Impl::OutputWidth()
{
    if (Wayland() && window && window->Scale() > 0)
        return int(window->DeviceBounds().Width() / window->Scale());
    return PrimaryDisplay().Width();
}

void SdlBackend::Impl::MakeWindow(const TRect& normal_bounds)
{
    if (window)
        return;
    window = std::make_unique<SdlMainWindow>(title, normal_bounds, icon, driver);
    Adopt(window->Window());
}

int SdlBackend::ScreenWidth() { return m_impl->Screen().Width(); }

int SdlBackend::ScreenHeight() { return m_impl->Screen().Height(); }

int SdlBackend::LogicalDpi()
{
    // On Wayland the resolution of the fonts follows the output's scale, as
    // Xft.dpi does on X11.
    if (m_impl->Wayland()) {
        m_impl->Screen();
        return int(std::lround(kBaseDpi * m_impl->window->Scale()));
    }
    return m_dpi;
}

void SdlBackend::CreateMainWindow(const TRect& normal_bounds) { m_impl->MakeWindow(normal_bounds); }

void SdlBackend::Impl::Adopt(SDL_Window* any_window)
{
    // SDL's own wait sends itself wake-up messages through a window, which
    // fail fatally once that window is gone (an error box, say); waiting on
    // the display connection directly needs none.
    wait.Adopt(any_window);
    if (x_display || !X11())
        return;
    if (auto native = NativeWindow(any_window); native && native->subsystem == SDL_SYSWM_X11)
        x_display = native->info.x11.display;
}

void SdlBackend::SetTitle(const std::string& title)
{
    m_impl->title = title;
    if (m_impl->window)
        m_impl->window->SetTitle(title);
}

void SdlBackend::PrepareMainWindow(WindowShow how)
{
    if (m_impl->window)
        m_impl->window->Prepare(how);
}

WindowShow SdlBackend::ShowMainWindow(WindowShow how) { return m_impl->window ? m_impl->window->Show(how) : how; }

void SdlBackend::DestroyMainWindow() { m_impl->window.reset(); }

Surface* SdlBackend::MainSurface() { return m_impl->window ? m_impl->window->Pixels() : nullptr; }

void SdlBackend::WaitEvent(std::optional<Micros> deadline)
{
    // With a few milliseconds to spare the window readies its next drawing.
    constexpr Micros kSpareTime = 6000;
    if (m_impl->window && (!deadline || *deadline - m_clock.Now() >= kSpareTime))
        m_impl->window->ReadyNextDrawing();
    if (auto still = m_impl->PointerDeadline(); still && (!deadline || *still < *deadline))
        deadline = still;
    m_impl->wait.Wait(deadline);
}

std::unique_ptr<MusicTrack> SdlBackend::OpenMusic(const std::string& path)
{
    // The sound server lists the stream under the program's name.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, m_impl->title.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, m_impl->title.c_str());
    return OpenSdlMusic(path);
}

void SdlBackend::ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    // Standard error gets the same text, also when there is no display to
    // show the box on.
    SayOnStderr(caption + ": " + text);
    std::optional<SdlErrorBox> box;
    if (m_impl->video)
        // A box is a dialog of the main window once that is on the desktop;
        // before, window managers may hide a dialog of a window they never
        // saw, and after, a compositor shows it above its full-screen parent.
        box.emplace(caption, text, m_impl->box_face,
            m_impl->window && m_impl->window->Mapped() ? m_impl->window->Window() : nullptr, m_impl->OutputWidth());
    if (!box || !box->Exists())
        return;
    m_impl->Adopt(box->Window());
    // A box is answered with the pointer too.
    m_impl->PointerMoved();
    m_impl->boxes.push_back(&*box);
    // The main window as it is now (the pump may end it meanwhile), when it
    // bears the box's title.
    auto titled = [&] { return m_impl->window && m_impl->window->Title() == caption ? m_impl->window.get() : nullptr; };
    {
        ScopeExit closed([this] { m_impl->boxes.pop_back(); });
        if (auto window = titled())
            window->SetTitleAside(true);
        box->Show();
        if (auto window = titled())
            window->SetTitleAside(false);
        SFD_TRACE("!error_box");
        while (!box->Answered() && pump()) { }
    }
    box.reset();
    if (auto window = titled()) {
        window->SetTitleAside(true);
        window->SetTitleAside(false);
    }
    if (m_impl->window)
        m_impl->window->Refocus();
}
