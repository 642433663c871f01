#include "sdl/sdl_backend_impl.h"

#include "sdl/native_window.h"
#include "sdl/quit_signals.h"
#include "sdl/x11/x11_desktop.h"

#include "core/trace.h"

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

}

bool SdlBackend::Impl::TakeGoneWindows(InputEvent& out)
{
    if (!X11())
        return false;
    for (auto* box : boxes) {
        if (x11::TakeWindowGone(box->XWindowId()))
            box->Destroyed();
    }
    if (window && !window->IsGone() && x11::TakeWindowGone(window->XWindowId())) {
        window->Gone();
        out = { InputEvent::Kind::CloseRequest };
        return true;
    }
    return false;
}

bool SdlBackend::Impl::TakeNewScale(InputEvent& out)
{
    // A Wayland window shown at another scale (moved to another output, or
    // the output's scale changed) has other pixels at the same size.
    if (!window || !Wayland() || !window->Shown())
        return false;
    TRect bounds = window->DeviceBounds();
    if (bounds == told_bounds)
        return false;
    bool known = !told_bounds.IsEmpty();
    told_bounds = bounds;
    if (!known)
        return false;
    out = { InputEvent::Kind::Resized };
    return true;
}

bool SdlBackend::Impl::TakeDestroyedWindow(const SDL_SysWMmsg* message, InputEvent& out)
{
    if (!message || message->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = message->msg.x11.event;
    if (x.type != DestroyNotify)
        return false;
    if (SdlErrorBox* box = BoxOfXWindow(x.xdestroywindow.window)) {
        box->Destroyed();
        out = { InputEvent::Kind::Handled };
        return true;
    }
    if (window && x.xdestroywindow.window == window->XWindowId() && !window->IsGone()) {
        // Destroyed by another client: the program ends as on a close
        // request.
        window->Gone();
        out = { InputEvent::Kind::CloseRequest };
        return true;
    }
    return false;
}

std::optional<InputEvent> SdlBackend::Impl::WindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        return InputEvent { InputEvent::Kind::CloseRequest };
    case SDL_WINDOWEVENT_SHOWN:
        if (!window->Iconic())
            return std::nullopt;
        // The user restored the window that started iconic.
        window->Restored();
        return InputEvent { InputEvent::Kind::Restored };
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        return InputEvent { InputEvent::Kind::Activated };
    case SDL_WINDOWEVENT_FOCUS_LOST:
        return InputEvent { InputEvent::Kind::Deactivated };
    case SDL_WINDOWEVENT_EXPOSED:
        return InputEvent { InputEvent::Kind::Exposed };
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        window->SizeChanged();
        return InputEvent { InputEvent::Kind::Resized };
    default:
        return std::nullopt;
    }
}

std::optional<InputEvent> SdlBackend::Impl::KeyEvent(const SDL_KeyboardEvent& event)
{
    std::uint16_t key = event.type == SDL_KEYDOWN ? VirtualKey(event.keysym.sym) : 0;
    if (key == 0)
        return std::nullopt;
    return InputEvent { InputEvent::Kind::KeyDown, key, ShiftOf(event.keysym.mod) };
}

std::optional<InputEvent> SdlBackend::Impl::ButtonEvent(const SDL_MouseButtonEvent& event)
{
    if (event.button != SDL_BUTTON_LEFT)
        return std::nullopt;
    InputEvent out { event.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp };
    // The window's pixels may be finer than SDL's units.
    double scale = window->Scale();
    out.x = int(std::lround(event.x * scale));
    out.y = int(std::lround(event.y * scale));
    return out;
}

bool SdlBackend::Impl::Translate(const SDL_Event& event, InputEvent& out)
{
    Uint32 window_id = 0;
    switch (event.type) {
    case SDL_MOUSEMOTION:
        PointerMoved();
        return false;
    case SDL_QUIT:
        // SDL's answer to a compositor that went away.
        if (wait.DisplayLost())
            DisplayLost();
        out = { InputEvent::Kind::Quit };
        return true;
    case SDL_SYSWMEVENT:
        return TakeDestroyedWindow(event.syswm.msg, out);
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
        return false;
    }
    if (SdlErrorBox* box = BoxOf(window_id)) {
        // Handled here; the loop is told there was work, so that the box's
        // own loop sees at once that it was answered.
        box->HandleEvent(event, box == boxes.back());
        out = { InputEvent::Kind::Handled };
        return true;
    }
    if (!window || window_id != window->Id())
        return false;
    bool key = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
    // An open error box is modal: the keys the main window gets go to the
    // topmost box (a compositor may keep the focus on a full-screen window),
    // and the window itself takes no input.
    if (key && Modal()) {
        boxes.back()->HandleEvent(event, true);
        out = { InputEvent::Kind::Handled };
        return true;
    }
    std::optional<InputEvent> got = event.type == SDL_WINDOWEVENT ? WindowEvent(event.window)
        : key                                                     ? KeyEvent(event.key)
                                                                  : ButtonEvent(event.button);
    if (!got)
        return false;
    // What the user did (not what the window was told) waits for the box.
    bool input = got->kind == InputEvent::Kind::CloseRequest || got->kind == InputEvent::Kind::KeyDown
        || got->kind == InputEvent::Kind::MouseDown || got->kind == InputEvent::Kind::MouseUp;
    if (input && Modal())
        return false;
    out = *got;
    return true;
}

bool SdlBackend::PollEvent(InputEvent& out)
{
    if (quit_signals::Take()) {
        out = { InputEvent::Kind::Quit };
        return true;
    }
    if (m_impl->TakeGoneWindows(out) || m_impl->TakeNewScale(out))
        return true;
    m_impl->HidePointerWhenStill();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (m_impl->Translate(event, out))
            return true;
    }
    return false;
}
