#include "core/timer_service.h"

#include "core/exception.h"
#include "core/trace.h"

#include <algorithm>

TimerService::Handle TimerService::Start(TimerRequest request, std::function<void()> tick)
{
    if (m_running.size() >= m_limit)
        throw Exception("Not enough timers available");
    if (request.interval <= 0)
        throw Exception("A timer needs an interval");
    Micros now = m_clock.Now();
    SFD_TRACE("start", request.name.c_str(), request.interval / 1000);
    Handle handle = ++m_last_handle;
    m_running.push_back({ handle, std::move(request), now, now, std::move(tick) });
    m_running.back().next_due += m_running.back().request.interval;
    return handle;
}

void TimerService::Stop(Handle handle)
{
    auto it = std::find_if(m_running.begin(), m_running.end(), [&](auto& r) { return r.handle == handle; });
    if (it != m_running.end())
        m_running.erase(it);
}

std::optional<Micros> TimerService::NextDue(Micros period) const
{
    std::optional<Micros> due;
    for (auto& timer : m_running) {
        if (timer.request.interval >= period && (!due || timer.next_due < *due))
            due = timer.next_due;
    }
    return due;
}

bool TimerService::DeliverOneDue(std::optional<Micros> limit)
{
    Micros now = m_clock.Now();
    Micros until = limit ? std::min(now, *limit) : now;
    Running* next = nullptr;
    for (auto& timer : m_running) {
        if (timer.next_due > until)
            continue;
        if (!next || timer.next_due < next->next_due
            || (timer.next_due == next->next_due && timer.request.order < next->request.order))
            next = &timer;
    }
    if (!next)
        return false;

    [[maybe_unused]] Micros due = next->next_due;
    Micros period = next->request.interval;
    Micros missed = (now - next->origin) / period;
    next->next_due = next->origin + (missed + 1) * period;

    // Copied: the tick may stop its own timer, which frees its entry.
    std::function<void()> tick = next->tick;
    SFD_TRACE("tick", next->request.name.c_str(), due, now);
    if (!m_sink) {
        tick();
        return true;
    }
    try {
        tick();
    } catch (...) {
        m_sink(std::current_exception());
    }
    return true;
}
