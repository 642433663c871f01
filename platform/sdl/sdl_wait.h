#pragma once

#include "core/clock.h"

#include <optional>

struct SDL_Window;

// The loop's blocking wait: on the display connection itself (X11 or
// Wayland), an absolute timer for the next tick and the quit signals, to
// the microsecond. SDL's own wait counts whole milliseconds, and a poll
// timeout may run late by a thousandth of its length, which on a cue
// several seconds away is milliseconds.
class EventWait {
public:
    EventWait();
    ~EventWait();
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Waits on the display connection of this window from now on; SDL's own
    // wait is used until a window has been adopted.
    void Adopt(SDL_Window* window);

    // Returns when SDL may have an event, a quit signal has come, or the
    // deadline (CLOCK_MONOTONIC microseconds) has passed.
    void Wait(std::optional<Micros> deadline);

    // Whether the Wayland compositor has gone (a broken connection); off
    // Wayland a lost X connection is Xlib's to report.
    bool DisplayLost() const;

private:
    struct Impl;
    Impl* m_impl;
};
