#include "sdl/sdl_backend_impl.h"

#include "sdl/native_window.h"
#include "sdl/x11_desktop.h"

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

bool SdlBackend::PollEvent(InputEvent& out)
{
    if (quit_signals::Take()) {
        out = { InputEvent::Kind::Quit };
        return true;
    }
    if (m_impl->TakeGoneWindows(out))
        return true;
    // A Wayland window shown at another scale (moved to another output, or
    // the output's scale changed) has other pixels at the same size.
    if (SdlMainWindow* window = m_impl->window.get(); window && m_impl->Wayland() && window->Shown()) {
        TRect bounds = window->DeviceBounds();
        if (!(bounds == m_impl->told_bounds)) {
            bool known = !m_impl->told_bounds.IsEmpty();
            m_impl->told_bounds = bounds;
            if (known) {
                out = { InputEvent::Kind::Resized };
                return true;
            }
        }
    }
    m_impl->HidePointerWhenStill();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Uint32 window_id = 0;
        switch (event.type) {
        case SDL_MOUSEMOTION:
            m_impl->PointerMoved();
            continue;
        case SDL_QUIT:
            // SDL's answer to a compositor that went away.
            if (m_impl->wait.DisplayLost())
                DisplayLost();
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
                SdlMainWindow* window = m_impl->window.get();
                if (window && x.xdestroywindow.window == window->XWindowId() && !window->IsGone()) {
                    // Destroyed by another client: the program ends as on a
                    // close request.
                    window->Gone();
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
        if (!m_impl->window || window_id != m_impl->window->Id())
            continue;
        // An open error box is modal: the keys the main window gets go to
        // the topmost box (a compositor may keep the focus on a full-screen
        // window), and the window itself takes no input.
        if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && m_impl->Modal()) {
            m_impl->boxes.back()->HandleEvent(event, true);
            out = { InputEvent::Kind::Handled };
            return true;
        }

        bool input = false;
        if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out = { InputEvent::Kind::CloseRequest };
                input = true;
                break;
            case SDL_WINDOWEVENT_SHOWN:
                if (!m_impl->window->Iconic())
                    continue;
                // The user restored the window that started iconic.
                m_impl->window->Restored();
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
                m_impl->window->SizeChanged();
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
            // The window's pixels may be finer than SDL's units.
            double scale = m_impl->window->Scale();
            out.x = int(std::lround(event.button.x * scale));
            out.y = int(std::lround(event.button.y * scale));
            input = true;
        }
        if (input && m_impl->Modal())
            continue;
        return true;
    }
    return false;
}
