#include "event_loop.h"

EventLoop::EventLoop(Backend& backend)
    : m_backend(backend)
    , m_timers(backend.GetClock())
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

void EventLoop::Guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        Report(std::current_exception());
    }
}

bool EventLoop::ProcessPass(std::optional<Micros> limit)
{
    bool worked = false;
    InputEvent event;
    while (!m_quit_posted && m_backend.PollEvent(event)) {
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
        Guarded([&] { m_window->PaintInvalid(); });
    }
    if (m_timers.DeliverOneDue(limit)) {
        worked = true;
        if (m_window)
            Guarded([&] { m_window->PresentCanvas(); });
    }
    return worked;
}

void EventLoop::Wait()
{
    // The wait of the real backend may fail (a timer it cannot set): that
    // is reported like a handler's failure rather than ending the loop.
    Guarded([&] { m_backend.WaitEvent(m_timers.NextDue()); });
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
    Clock& clock = m_backend.GetClock();
    while (!m_quit_taken) {
        if (ProcessPass(deadline))
            continue;
        auto due = m_timers.NextDue();
        if (due && *due <= deadline) {
            m_backend.WaitEvent(due);
            continue;
        }
        if (clock.Now() >= deadline)
            break;
        m_backend.WaitEvent(deadline);
    }
}
