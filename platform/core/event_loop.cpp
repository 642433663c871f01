#include "core/event_loop.h"

#include <algorithm>

EventLoop::EventLoop(EventSource& source)
    : m_source(source)
    , m_timers(source.GetClock())
{
}

void EventLoop::SetErrorSink(ErrorSink sink)
{
    m_sink = std::move(sink);
    m_timers.SetErrorSink(m_sink);
}

void EventLoop::Report(std::exception_ptr error) const
{
    if (!m_sink)
        std::rethrow_exception(error);
    m_sink(error);
}

bool EventLoop::ProcessPass(std::optional<Micros> limit)
{
    bool worked = false;
    InputEvent event;
    while (!m_quit_posted && m_source.PollEvent(event)) {
        worked = true;
        if (m_input)
            Guarded([&] { m_input(event); });
    }
    if (m_quit_posted) {
        m_quit_taken = true;
        return true;
    }
    if (m_window && m_window->PaintPending()) {
        worked = true;
        DeliverTicksDueDuringTheRepaint(limit);
        // The lines those ticks drew are drawn on top of the repaint and
        // presented with it, as they would have come after it in the plain
        // order.
        Paint();
    }
    if (m_timers.DeliverOneDue(limit)) {
        worked = true;
        if (m_window)
            Guarded([&] { m_window->PresentCanvas(); });
    }
    return worked;
}

void EventLoop::Paint()
{
    Clock& clock = m_source.GetClock();
    bool full = m_window->FullPaintPending();
    Micros start = clock.Now();
    Guarded([&] { m_window->PaintInvalid(); });
    // The window's first full paint also maps its pixels anew, an outlier
    // that says nothing of the next one.
    if (full && m_full_paints++ > 0)
        m_full_paint_cost = clock.Now() - start;
}

void EventLoop::DeliverTicksDueDuringTheRepaint(std::optional<Micros> limit)
{
    // A tick that falls due while a full repaint draws and presents would
    // wait for it; a cue is the one thing a viewer hears against the music.
    // Such a tick, one due before the repaint would end by the last one's
    // cost, comes first, and the repaint shows both changes at once. A
    // timer that ticks more often than a repaint takes does not count: it
    // would only put the repaint off to its very end.
    if (!m_window->FullPaintPending() || m_full_paint_cost <= 0)
        return;
    Clock& clock = m_source.GetClock();
    Micros horizon = clock.Now() + m_full_paint_cost;
    if (limit)
        horizon = std::min(horizon, *limit);
    bool held = false;
    while (!m_quit_posted) {
        auto due = m_timers.NextDue(m_full_paint_cost);
        if (!due || *due > horizon)
            break;
        if (*due > clock.Now()) {
            Guarded([&] { m_source.WaitEvent(due); });
            // Woken early by an event: the repaint goes first after all.
            if (clock.Now() < *due)
                break;
        }
        if (!held) {
            m_window->HoldCanvas();
            held = true;
        }
        // That tick, and any of a faster timer due before it.
        while (m_timers.DeliverOneDue(std::min(*due, limit.value_or(*due)))) { }
    }
}

void EventLoop::Wait()
{
    // The wait of the real machine may fail (a timer it cannot set): that
    // is reported like a handler's failure rather than ending the loop.
    Guarded([&] { m_source.WaitEvent(m_timers.NextDue()); });
}

void EventLoop::Run()
{
    while (!m_quit_taken) {
        if (!ProcessPass())
            Wait();
    }
}

void EventLoop::RunUntil(Micros deadline)
{
    Clock& clock = m_source.GetClock();
    while (!m_quit_taken) {
        if (ProcessPass(deadline))
            continue;
        auto due = m_timers.NextDue();
        if (due && *due <= deadline) {
            Guarded([&] { m_source.WaitEvent(due); });
            continue;
        }
        if (clock.Now() >= deadline)
            break;
        Guarded([&] { m_source.WaitEvent(deadline); });
    }
}
