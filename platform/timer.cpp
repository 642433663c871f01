#include "timer.h"

#include "application.h"
#include "exception.h"
#include "property.h"
#include "trace.h"

#include <algorithm>

namespace {
std::uint64_t g_next_serial = 1;
}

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

std::optional<Micros> TimerService::NextDue() const
{
    std::optional<Micros> due;
    for (auto* timer : m_running) {
        if (!due || timer->m_next_due < *due)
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
    try {
        handler(next);
    } catch (...) {
        Application->HandleException(std::current_exception());
    }
    return true;
}

TTimer::TTimer(TComponent* owner)
    : TComponent(owner)
    , m_serial(g_next_serial++)
{
}

TTimer::~TTimer()
{
    if (m_running)
        Application->Timers().Stop(*this);
}

void TTimer::UpdateTimer()
{
    auto& service = Application->Timers();
    if (m_running)
        service.Stop(*this);
    if (m_enabled && m_interval != 0 && m_on_timer)
        service.Start(*this);
}

void TTimer::SetEnabled(bool enabled)
{
    if (Assign(m_enabled, enabled))
        UpdateTimer();
}

void TTimer::SetInterval(std::uint32_t interval)
{
    if (Assign(m_interval, interval))
        UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    m_on_timer = std::move(handler);
    UpdateTimer();
}

void TTimer::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "Enabled")
        SetEnabled(BoolValue(name, value));
    else if (name == "Interval") {
        auto interval = IntValue(name, value);
        if (interval < 0 || interval > 0xFFFFFFFFLL)
            ThrowBadValue(name, "a number of milliseconds");
        SetInterval(std::uint32_t(interval));
    } else
        TComponent::SetProperty(name, value);
}

void TTimer::SetEvent(std::string_view name, const TMethod& method)
{
    if (name == "OnTimer")
        SetOnTimer(NotifyMethod(name, method));
    else
        TComponent::SetEvent(name, method);
}
