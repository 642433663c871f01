#include "gui/timer.h"

#include "core/exception.h"
#include "core/property.h"
#include "gui/property_reader.h"
#include "gui/ui_loop.h"

#include <utility>

namespace {
std::uint64_t g_next_serial = 1;
}

namespace {

TimerService& ServiceOf(TComponent* owner)
{
    if (!owner)
        throw Exception("A timer has no event loop to run in");
    return owner->RunningLoop().Timers();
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
        m_service.Stop(*m_running);
}

void TTimer::UpdateTimer()
{
    if (m_running)
        m_service.Stop(*std::exchange(m_running, std::nullopt));
    if (m_enabled && m_interval != 0 && m_on_timer)
        m_running = m_service.Start({ MillisToMicros(m_interval), m_serial, Name() }, [this] { Tick(); });
}

void TTimer::Tick()
{
    ++m_ticks;
    // Copied: the handler may replace the timer's own handler.
    TNotifyEvent handler = m_on_timer;
    handler(this);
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
