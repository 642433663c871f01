#include "win32/win32_window.h"

#include "core/exception.h"
#include "core/keys.h"
#include "core/wide_text.h"

#include <windows.h>
#include <windowsx.h>

namespace {

constexpr const wchar_t* kClassName = L"SfdMainWindow";
// The program's icon in its resources (app/sfd.rc).
constexpr const wchar_t* kIconResource = L"MAINICON";

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    std::intptr_t result = 0;
    if (self && self->Handle() == window && self->Take(message, w, l, result))
        return result;
    return DefWindowProcW(window, message, w, l);
}

void RegisterTheClass()
{
    static bool registered = false;
    if (registered)
        return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = Procedure;
    type.hInstance = instance;
    type.hIcon = static_cast<HICON>(
        LoadImageW(instance, kIconResource, IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    type.hIconSm = static_cast<HICON>(LoadImageW(
        instance, kIconResource, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // No background brush: every pixel is the show's own.
    type.lpszClassName = kClassName;
    if (!RegisterClassExW(&type))
        throw Exception("Cannot register the window's class (error " + std::to_string(GetLastError()) + ")");
    registered = true;
}

TShiftState ShiftNow()
{
    TShiftState shift = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        shift |= ssShift;
    if (GetKeyState(VK_MENU) < 0)
        shift |= ssAlt;
    if (GetKeyState(VK_CONTROL) < 0)
        shift |= ssCtrl;
    return shift;
}

TRect RectOf(const RECT& r) { return { int(r.left), int(r.top), int(r.right), int(r.bottom) }; }

}

TRect Win32MainWindow::Monitor()
{
    MONITORINFO info {};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY);
    if (monitor && GetMonitorInfoW(monitor, &info))
        return RectOf(info.rcMonitor);
    return { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
}

Win32MainWindow::Win32MainWindow(const std::string& title, const TRect& normal_bounds)
    : m_normal(normal_bounds)
{
    RegisterTheClass();
    // A pop-up has no frame and no system menu, as designed; the task bar
    // still lists it as the program.
    // Made at the monitor's size, the one it is shown at but for a start
    // minimised: Wine on an X server without a window manager never gives
    // the X window the size a later move asks for.
    TRect monitor = Monitor();
    m_window = CreateWindowExW(WS_EX_APPWINDOW, kClassName, Widen(title).c_str(), WS_POPUP, monitor.left, monitor.top,
        monitor.Width(), monitor.Height(), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!m_window)
        throw Exception("Cannot create the window (error " + std::to_string(GetLastError()) + ")");
}

Win32MainWindow::~Win32MainWindow()
{
    m_pixels.reset();
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

void Win32MainWindow::SetTitle(const std::string& title) { SetWindowTextW(m_window, Widen(title).c_str()); }

void Win32MainWindow::Prepare(WindowShow)
{
    TRect monitor = Monitor();
    if (!m_pixels)
        m_pixels = std::make_unique<Win32Surface>(m_window, monitor.Width(), monitor.Height());
}

WindowShow Win32MainWindow::Show(WindowShow how)
{
    Prepare(how);
    TRect monitor = Monitor();
    WINDOWPLACEMENT place {};
    place.length = sizeof place;
    GetWindowPlacement(m_window, &place);
    place.rcNormalPosition = RECT { m_normal.left, m_normal.top, m_normal.right, m_normal.bottom };
    if (how == WindowShow::Minimized) {
        // As a launcher's "start minimised" asks: iconic, and the window
        // that has the focus keeps it.
        place.showCmd = SW_SHOWMINNOACTIVE;
        m_iconic = true;
        SetWindowPlacement(m_window, &place);
    } else {
        // Over the whole monitor, in front, which Windows takes for full
        // screen; not maximised, which Wine on an X server leaves to a
        // window manager that may not be there.
        place.showCmd = SW_HIDE;
        SetWindowPlacement(m_window, &place);
        SetWindowPos(m_window, HWND_TOP, monitor.left, monitor.top, monitor.Width(), monitor.Height(),
            SWP_SHOWWINDOW | SWP_FRAMECHANGED);
        SetForegroundWindow(m_window);
        SetFocus(m_window);
    }
    m_iconic = IsIconic(m_window);
    m_shown = true;
    FitPixels();
    return m_iconic ? WindowShow::Minimized : WindowShow::Maximized;
}

void Win32MainWindow::Refocus()
{
    if (!m_shown || m_iconic)
        return;
    SetForegroundWindow(m_window);
    SetFocus(m_window);
}

void Win32MainWindow::Queue(InputEvent::Kind kind, int x, int y)
{
    InputEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    m_events.push_back(event);
}

// The pixels follow the client area's size: the monitor's, or the design's
// once restored from the minimised start.
void Win32MainWindow::FitPixels()
{
    if (!m_shown || m_iconic)
        return;
    RECT client {};
    GetClientRect(m_window, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    if (width <= 0 || height <= 0 || (m_pixels && m_pixels->Width() == width && m_pixels->Height() == height))
        return;
    m_pixels = std::make_unique<Win32Surface>(m_window, width, height);
    Queue(InputEvent::Kind::Resized);
}

std::optional<Micros> Win32MainWindow::PointerDeadline(bool modal) const
{
    if (m_pointer_hidden || modal || !m_shown || m_iconic)
        return std::nullopt;
    return m_last_motion + kPointerStill;
}

void Win32MainWindow::HidePointerWhenStill(bool modal)
{
    auto deadline = PointerDeadline(modal);
    if (!deadline || MonotonicMicros() < *deadline)
        return;
    m_pointer_hidden = true;
    // Over the window it goes now; WM_SETCURSOR keeps it gone.
    POINT at {};
    if (GetCursorPos(&at) && WindowFromPoint(at) == m_window)
        SetCursor(nullptr);
}

bool Win32MainWindow::Take(unsigned message, std::uintptr_t w, std::intptr_t l, std::intptr_t& result)
{
    switch (message) {
    case WM_MOUSEMOVE: {
        // Windows also sends a move where the pointer only changed its look
        // or a window came or went above it: only a new place counts.
        int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
        if (x == m_pointer_x && y == m_pointer_y)
            return false;
        m_pointer_x = x;
        m_pointer_y = y;
        m_last_motion = MonotonicMicros();
        if (m_pointer_hidden) {
            m_pointer_hidden = false;
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        }
        return false;
    }
    case WM_SETCURSOR:
        if (m_pointer_hidden && LOWORD(l) == HTCLIENT) {
            SetCursor(nullptr);
            result = TRUE;
            return true;
        }
        return false;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        InputEvent key;
        key.kind = InputEvent::Kind::KeyDown;
        key.key = std::uint16_t(w);
        key.shift = ShiftNow();
        m_events.push_back(key);
        // Alt+F4 is the system's close request, whatever the keyboard
        // does with Alt otherwise (nothing: there is no menu).
        if (message == WM_SYSKEYDOWN && w == VK_F4)
            Queue(InputEvent::Kind::CloseRequest);
        return true;
    }
    case WM_SYSCHAR:
    case WM_SYSKEYUP:
        // No menu to enter, and no beep.
        return true;
    case WM_SYSCOMMAND:
        // SC_CLOSE from the task bar comes as WM_CLOSE through the default.
        return false;
    case WM_CLOSE:
        Queue(InputEvent::Kind::CloseRequest);
        return true;
    case WM_QUERYENDSESSION:
        result = TRUE;
        return true;
    case WM_ENDSESSION:
        if (w)
            Queue(InputEvent::Kind::Quit);
        return true;
    case WM_ACTIVATE:
        Queue(LOWORD(w) == WA_INACTIVE ? InputEvent::Kind::Deactivated : InputEvent::Kind::Activated);
        return false;
    case WM_LBUTTONDOWN:
        SetCapture(m_window);
        Queue(InputEvent::Kind::MouseDown, GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return true;
    case WM_LBUTTONUP:
        ReleaseCapture();
        Queue(InputEvent::Kind::MouseUp, GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT paint {};
        HDC dc = BeginPaint(m_window, &paint);
        // What is there until the loop paints the part anew.
        if (m_pixels && m_shown)
            m_pixels->Repaint(dc, RectOf(paint.rcPaint));
        EndPaint(m_window, &paint);
        if (m_shown && !m_iconic)
            Queue(InputEvent::Kind::Exposed);
        return true;
    }
    case WM_GETMINMAXINFO: {
        // Maximised covers the monitor, task bar and all.
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        TRect monitor = Monitor();
        info->ptMaxPosition = POINT { 0, 0 };
        info->ptMaxSize = POINT { monitor.Width(), monitor.Height() };
        info->ptMaxTrackSize = info->ptMaxSize;
        return true;
    }
    case WM_SIZE:
        if (w == SIZE_MINIMIZED)
            return true;
        if (m_iconic && m_shown) {
            // Restored from the minimised start, by the user.
            m_iconic = false;
            Queue(InputEvent::Kind::Restored);
        }
        FitPixels();
        return true;
    default:
        return false;
    }
}
