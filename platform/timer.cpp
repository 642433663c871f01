#include "timer.h"

#include "event_loop.h"
#include "exception.h"
#include "property.h"

namespace {
std::uint64_t g_next_serial = 1;
}

namespace {

TimerService& ServiceOf(TComponent* owner)
{
    EventLoop* loop = owner ? owner->Loop() : nullptr;
    if (!loop)
        throw Exception("Not enough timers available");
    return loop->Timers();
}

}

TTimer::TTimer(TComponent* owner)
    : TTimer(owner, ServiceOf(owner))
{
}

TTimer::TTimer(TComponent* owner, TimerService& service)
    : TComponent(owner)
    , m_service(service)
    , m_serial(g_next_serial++)
{
}

TTimer::~TTimer()
{
    if (m_running)
        m_service.Stop(*this);
}

void TTimer::UpdateTimer()
{
    if (m_running)
        m_service.Stop(*this);
    if (m_enabled && m_interval != 0 && m_on_timer)
        m_service.Start(*this);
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
