#pragma once

#include "backend/backend.h"
#include "core/clock.h"
#include "core/event_source.h"
#include "gfx/geometry.h"
#include "win32/win32_surface.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

struct HWND__;

// The show's main window: a borderless pop-up of the program's own class,
// created hidden at its normal bounds, shown over the whole primary
// monitor, or minimised without taking the focus. Its messages become the
// loop's input events, queued until the loop takes them.
class Win32MainWindow {
public:
    Win32MainWindow(const std::string& title, const TRect& normal_bounds);
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    HWND__* Handle() const { return m_window; }
    void SetTitle(const std::string& title);
    // Its pixels made at the monitor's size, unseen.
    void Prepare(WindowShow how);
    WindowShow Show(WindowShow how);
    bool Shown() const { return m_shown; }
    // Its pixels, or null while it is not on screen.
    Win32Surface* Pixels() const { return m_shown ? m_pixels.get() : nullptr; }
    // Takes the focus back after an error box closed.
    void Refocus();

    // What its messages said, in order.
    std::deque<InputEvent>& Events() { return m_events; }

    // The pointer goes when it has stood still 2 s over the shown window,
    // and comes back when it moves; never while a box is up (`modal`). When
    // the loop must wake for it (CLOCK_MONOTONIC microseconds), or none.
    std::optional<Micros> PointerDeadline(bool modal) const;
    void HidePointerWhenStill(bool modal);

    // The primary monitor's bounds, in device pixels.
    static TRect Monitor();

    // One of its messages, from its window procedure: whether it was
    // handled here, and then the result.
    bool Take(unsigned message, std::uintptr_t w, std::intptr_t l, std::intptr_t& result);

private:
    void Queue(InputEvent::Kind kind, int x = 0, int y = 0);
    void FitPixels();

    HWND__* m_window { nullptr };
    TRect m_normal;
    std::unique_ptr<Win32Surface> m_pixels;
    std::deque<InputEvent> m_events;
    bool m_shown { false };
    bool m_iconic { false };
    Micros m_last_motion { MonotonicMicros() };
    int m_pointer_x { -1 };
    int m_pointer_y { -1 };
    bool m_pointer_hidden { false };
};
