/*
 * Blocks the event loop until input, a quit signal or a deadline may need attention. Adopt takes
 * the display connection from a window, and Wait uses SDL's own wait until it has one. Wait first
 * looks for events already held in memory, as poll sees only the socket, then sleeps on the
 * descriptors. It hands no event out: the caller polls SDL afterwards.
 */
#include "sdl/sdl_wait.h"

#include "core/exception.h"
#include "sdl/native_window.h"
#include "sdl/quit_signals.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

struct EventWait::Impl {
    int timer_fd { -1 };
    Display* x_display { nullptr };
    wl_display* wayland { nullptr };
};

EventWait::EventWait()
    : m_impl(new Impl)
{
    m_impl->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
}

EventWait::~EventWait()
{
    if (m_impl->timer_fd >= 0)
        close(m_impl->timer_fd);
    delete m_impl;
}

void EventWait::Adopt(SDL_Window* window)
{
    // The first connection found is kept; without a timer, SDL's wait stays in use.
    if (m_impl->x_display || m_impl->wayland || m_impl->timer_fd < 0)
        return;
    auto native = NativeWindow(window);
    if (!native)
        return;
    if (native->subsystem == SDL_SYSWM_X11)
        m_impl->x_display = native->info.x11.display;
    else if (native->subsystem == SDL_SYSWM_WAYLAND)
        m_impl->wayland = native->info.wl.display;
}

bool EventWait::DisplayLost() const { return m_impl->wayland && wl_display_get_error(m_impl->wayland) != 0; }

void EventWait::Wait(std::optional<Micros> deadline)
{
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        return;
    Micros wait = -1;
    if (deadline) {
        wait = *deadline - MonotonicMicros();
        if (wait <= 0)
            return;
    }
    int display_fd = -1;
    if (m_impl->x_display) {
        XFlush(m_impl->x_display);
        // Events Xlib has already read no longer make the socket readable, so polling could sleep
        // past them.
        if (XEventsQueued(m_impl->x_display, QueuedAlready) > 0)
            return;
        display_fd = ConnectionNumber(m_impl->x_display);
    } else if (m_impl->wayland) {
        wl_display_flush(m_impl->wayland);
        // Events already read but not yet dispatched: SDL's next pump does it.
        if (wl_display_prepare_read(m_impl->wayland) != 0)
            return;
        display_fd = wl_display_get_fd(m_impl->wayland);
    }
    if (display_fd < 0) {
        // Rounded up, so that 1 microsecond left waits 1 ms instead of spinning at 0, and 1500
        // wait 2 ms.
        int ms = wait < 0 ? -1 : int(std::min<Micros>((wait + 999) / 1000, 1 << 30));
        SDL_WaitEventTimeout(nullptr, ms);
        return;
    }
    itimerspec when {};
    if (deadline) {
        // A deadline of 2500000 becomes 2 s and 500000000 ns. Without one the zero value disarms
        // the timer.
        when.it_value.tv_sec = *deadline / kMicrosPerSecond;
        when.it_value.tv_nsec = long(*deadline % kMicrosPerSecond) * 1000;
    }
    pollfd fds[3] = { { display_fd, POLLIN, 0 }, { quit_signals::Fd(), POLLIN, 0 }, { m_impl->timer_fd, POLLIN, 0 } };
    int failure = 0;
    // Without its deadline the wait would last until the next event,
    // which may never come.
    if (timerfd_settime(m_impl->timer_fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0)
        failure = errno;
    else if (ppoll(fds, deadline ? 3 : 2, nullptr, nullptr) < 0 && errno != EINTR)
        failure = errno;
    // A prepared read must be cancelled or carried out, so this comes before the throw; the data
    // stays in the socket for SDL.
    if (m_impl->wayland)
        wl_display_cancel_read(m_impl->wayland);
    if (failure)
        throw Exception(std::string("Cannot wait for the next timer: ") + std::strerror(failure));
}
