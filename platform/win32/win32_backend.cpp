/*
 * Runs the program's loop on Windows: dispatched messages become events in the window's own queue,
 * which the loop takes out one at a time, sleeping when there are none. The window may be absent,
 * before its creation or after its destruction, and the calls that need it then do nothing or
 * return a plain default. The constructor sets DPI awareness first, since the resolution read
 * afterwards depends on it.
 */
#include "win32/win32_backend.h"

#include "core/scope_exit.h"
#include "core/system.h"
#include "win32/win32_audio.h"
#include "win32/win32_error_box.h"
#include "win32/win32_wait.h"
#include "win32/win32_window.h"

#include <windows.h>

#include <optional>

namespace {

// A function of user32 that older systems lack, or null.
template <class Function> Function UserFunction(const char* name)
{
    // Looked up at run time, because a direct import would keep the program from loading where the
    // function is missing.
    HMODULE user = GetModuleHandleW(L"user32.dll");
    return user ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user, name))) : nullptr;
}

// Pixels of the monitor itself at any scale, where the system offers it
// (Windows 10 1703 on); the program lays its fonts out at the monitor's
// resolution instead of being stretched.
void BeDpiAware()
{
    using SetContext = BOOL(WINAPI*)(HANDLE);
    auto set_context = UserFunction<SetContext>("SetProcessDpiAwarenessContext");
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, by value: older headers
    // lack it.
    if (set_context && set_context(reinterpret_cast<HANDLE>(-4)))
        return;
    // The older call makes the process aware of the system's DPI only, not of each monitor's.
    SetProcessDPIAware();
}

// Falls back from the newer call to the screen's device context, then to the base value, so the
// result is always above zero.
int SystemDpi()
{
    using GetDpi = UINT(WINAPI*)();
    auto get_dpi = UserFunction<GetDpi>("GetDpiForSystem");
    if (get_dpi) {
        if (UINT dpi = get_dpi())
            return int(dpi);
    }
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kBaseDpi;
}

}

struct Win32Backend::Impl {
    std::string title;
    std::unique_ptr<Win32MainWindow> window;
    MessageWait wait;
    // An error box is up.
    bool modal { false };
};

Win32Backend::Win32Backend()
    : m_impl(std::make_unique<Impl>())
{
    BeDpiAware();
    m_dpi = SystemDpi();
}

Win32Backend::~Win32Backend() { DestroyMainWindow(); }

int Win32Backend::ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }

int Win32Backend::ScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

void Win32Backend::CreateMainWindow(const TRect& normal_bounds)
{
    // A second call leaves the existing window and its bounds alone. A title set earlier is kept
    // in the struct and used here.
    if (!m_impl->window)
        m_impl->window = std::make_unique<Win32MainWindow>(m_impl->title, normal_bounds);
}

void Win32Backend::PrepareMainWindow(WindowShow how)
{
    if (m_impl->window)
        m_impl->window->Prepare(how);
}

void Win32Backend::SetTitle(const std::string& title)
{
    m_impl->title = title;
    if (m_impl->window)
        m_impl->window->SetTitle(title);
}

WindowShow Win32Backend::ShowMainWindow(WindowShow how) { return m_impl->window ? m_impl->window->Show(how) : how; }

void Win32Backend::DestroyMainWindow() { m_impl->window.reset(); }

Surface* Win32Backend::MainSurface() { return m_impl->window ? m_impl->window->Pixels() : nullptr; }

// Events already queued go first. Then messages are dispatched until one of them yields an event,
// and the rest stay in the system's queue for later calls.
bool Win32Backend::PollEvent(InputEvent& event)
{
    // One message can queue two events: Alt+F4 gives a key press and then a close request, which
    // the next call returns.
    auto take = [&] {
        if (!m_impl->window || m_impl->window->Events().empty())
            return false;
        event = m_impl->window->Events().front();
        m_impl->window->Events().pop_front();
        return true;
    };
    if (take())
        return true;
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            event = { InputEvent::Kind::Quit };
            return true;
        }
        DispatchMessageW(&message);
        if (take())
            return true;
    }
    // Reached only with both queues empty, so a pointer move still waiting is counted before the
    // pointer is judged still.
    if (m_impl->window)
        m_impl->window->HidePointerWhenStill(m_impl->modal);
    return false;
}

void Win32Backend::WaitEvent(std::optional<Micros> deadline)
{
    // These events have already left the system's queue, so the wait below would not wake for
    // them.
    if (m_impl->window && !m_impl->window->Events().empty())
        return;
    // The earlier deadline wins: with 500000 asked for and the pointer due at 300000, the wait
    // ends at 300000. With neither, only a message ends it.
    if (auto still = m_impl->window ? m_impl->window->PointerDeadline(m_impl->modal) : std::nullopt;
        still && (!deadline || *still < *deadline))
        deadline = still;
    m_impl->wait.Wait(m_clock, deadline);
}

std::unique_ptr<MusicTrack> Win32Backend::OpenMusic(const std::string& path) { return OpenWaveOutMusic(path); }

void Win32Backend::ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    // Standard error gets the same text, for whoever started the program
    // from a console or a script.
    SayOnStderr(caption + ": " + text);
    Win32MainWindow* window = m_impl->window.get();
    HWND owner = window && window->Shown() ? window->Handle() : nullptr;
    m_impl->modal = true;
    {
        // Clears the flag however the block is left, and before the focus returns to the window.
        ScopeExit answered([this] { m_impl->modal = false; });
        ShowMessageBox(owner, caption, text, pump);
    }
    // The pump runs the loop, which may have destroyed the window meanwhile, so the old pointer is
    // compared before it is used.
    if (window && m_impl->window.get() == window)
        window->Refocus();
}
