#pragma once

#include "clock.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class TTimer;

// Where the failure of a handler goes: the application's error box.
using ErrorSink = std::function<void(std::exception_ptr)>;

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

    // A handler's failure goes here; without a sink it goes on to the
    // caller of DeliverOneDue.
    void SetErrorSink(ErrorSink sink) { m_sink = std::move(sink); }

    void Start(TTimer& timer);
    void Stop(TTimer& timer);

    // When the next of the timers whose interval is at least `period` falls
    // due.
    std::optional<Micros> NextDue(Micros period = 0) const;
    // Delivers the earliest tick that is due by now and not after `limit`
    // (ties in creation order); returns whether there was one.
    bool DeliverOneDue(std::optional<Micros> limit = std::nullopt);

    Clock& GetClock() { return m_clock; }

private:
    Clock& m_clock;
    std::size_t m_limit { kDefaultLimit };
    std::vector<TTimer*> m_running;
    ErrorSink m_sink;
};
