#pragma once

#include "core/timer_service.h"
#include "gui/component.h"

#include <cstdint>
#include <optional>

// A periodic timer on the loop's timer service: the owner's, or one given.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    TTimer(TComponent* owner, TimerService& service);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval() const { return m_interval; }
    void SetInterval(std::uint32_t interval);
    void SetOnTimer(TNotifyEvent handler);

    // Whether the timer is actually counting (it may be Enabled without
    // running, after its start failed).
    bool IsRunning() const { return m_running.has_value(); }
    std::uint64_t TickCount() const { return m_ticks; }

    void SetProperty(std::string_view name, const PropertyValue& value) override;
    void SetEvent(std::string_view name, const TMethod& method) override;

private:
    void UpdateTimer();
    void Tick();

    TimerService& m_service;
    bool m_enabled { true };
    std::uint32_t m_interval { 1000 };
    TNotifyEvent m_on_timer;

    std::optional<TimerService::Handle> m_running;
    // Timers due at the same moment tick in the order they were created.
    std::uint64_t m_serial { 0 };
    std::uint64_t m_ticks { 0 };
};
