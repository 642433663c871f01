#pragma once

#include "clock.h"
#include "component.h"

#include <cstdint>
#include <optional>
#include <vector>

class TTimer;

// The machine's periodic timers. A running timer falls due at its origin
// plus whole multiples of its interval; a late delivery does not move the
// later ones, and a timer that fell several intervals behind ticks once.
class TimerService {
public:
    static constexpr std::size_t kDefaultLimit = 10000;

    explicit TimerService(Clock& clock)
        : m_clock(clock)
    {
    }

    // How many timers may run at once; tests lower it to provoke the
    // "no timer left" failure.
    void SetLimit(std::size_t limit) { m_limit = limit; }
    std::size_t RunningCount() const { return m_running.size(); }

    void Start(TTimer& timer);
    void Stop(TTimer& timer);

    std::optional<Micros> NextDue() const;
    // Delivers the earliest tick that is due by now and not after `limit`
    // (ties in creation order); returns whether there was one.
    bool DeliverOneDue(std::optional<Micros> limit = std::nullopt);

    Clock& GetClock() { return m_clock; }

private:
    Clock& m_clock;
    std::size_t m_limit { kDefaultLimit };
    std::vector<TTimer*> m_running;
};

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval() const { return m_interval; }
    void SetInterval(std::uint32_t interval);
    void SetOnTimer(TNotifyEvent handler);

    // Whether the timer is actually counting (it may be Enabled without
    // running, after its start failed).
    bool IsRunning() const { return m_running; }
    std::uint64_t TickCount() const { return m_ticks; }

    void SetProperty(std::string_view name, const PropertyValue& value) override;
    void SetEvent(std::string_view name, const TMethod& method) override;

private:
    friend class TimerService;

    void UpdateTimer();

    bool m_enabled { true };
    std::uint32_t m_interval { 1000 };
    TNotifyEvent m_on_timer;

    bool m_running { false };
    std::uint64_t m_serial { 0 };
    Micros m_origin { 0 };
    Micros m_next_due { 0 };
    std::uint64_t m_ticks { 0 };
};
