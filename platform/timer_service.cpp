#include "timer_service.h"

#include "exception.h"
#include "timer.h"
#include "trace.h"

#include <algorithm>

void TimerService::Start(TTimer& timer)
{
    if (m_running.size() >= m_limit)
        throw Exception("Not enough timers available");
    timer.m_origin = m_clock.Now();
    timer.m_next_due = timer.m_origin + MillisToMicros(timer.m_interval);
    timer.m_running = true;
    m_running.push_back(&timer);
    SFD_TRACE("start", timer.Name().c_str(), timer.m_interval);
}

void TimerService::Stop(TTimer& timer)
{
    timer.m_running = false;
    auto it = std::find(m_running.begin(), m_running.end(), &timer);
    if (it != m_running.end())
        m_running.erase(it);
}

std::optional<Micros> TimerService::NextDue(Micros period) const
{
    std::optional<Micros> due;
    for (auto* timer : m_running) {
        if (MillisToMicros(timer->m_interval) >= period && (!due || timer->m_next_due < *due))
            due = timer->m_next_due;
    }
    return due;
}

bool TimerService::DeliverOneDue(std::optional<Micros> limit)
{
    Micros now = m_clock.Now();
    Micros until = limit ? std::min(now, *limit) : now;
    TTimer* next = nullptr;
    for (auto* timer : m_running) {
        if (timer->m_next_due > until)
            continue;
        if (!next || timer->m_next_due < next->m_next_due
            || (timer->m_next_due == next->m_next_due && timer->m_serial < next->m_serial))
            next = timer;
    }
    if (!next)
        return false;

    [[maybe_unused]] Micros due = next->m_next_due;
    Micros period = MillisToMicros(next->m_interval);
    Micros missed = (now - next->m_origin) / period;
    next->m_next_due = next->m_origin + (missed + 1) * period;
    ++next->m_ticks;

    // Copied: the handler may replace the timer's own handler.
    TNotifyEvent handler = next->m_on_timer;
    SFD_TRACE("tick", next->Name().c_str(), due, now);
    if (!m_sink) {
        handler(next);
        return true;
    }
    try {
        handler(next);
    } catch (...) {
        m_sink(std::current_exception());
    }
    return true;
}
