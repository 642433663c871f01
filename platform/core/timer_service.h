#pragma once

#include "core/clock.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the failure of a handler goes: the application's error box.
using ErrorSink = std::function<void(std::exception_ptr)>;

// What a timer is started with: its interval, where it stands among timers
// due at the same moment (the lower first), and a name for the trace.
struct TimerRequest {
    Micros interval { 0 };
    std::uint64_t order { 0 };
    std::string name {};
};

// The machine's periodic timers. A running timer falls due at its origin
// plus whole multiples of its interval; a late delivery does not move the
// later ones, and a timer that fell several intervals behind ticks once.
class TimerService {
public:
    using Handle = std::uint64_t;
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

    // Starts a timer whose first tick falls due one interval from now;
    // throws Exception when no timer is left. `tick` may stop or start
    // timers, its own too.
    Handle Start(TimerRequest request, std::function<void()> tick);
    // A handle already stopped is no error.
    void Stop(Handle handle);

    // When the next of the timers whose interval is at least `period` falls
    // due.
    std::optional<Micros> NextDue(Micros period = 0) const;
    // Delivers the earliest tick that is due by now and not after `limit`
    // (ties in order); returns whether there was one.
    bool DeliverOneDue(std::optional<Micros> limit = std::nullopt);

private:
    struct Running {
        Handle handle;
        TimerRequest request;
        Micros origin;
        Micros next_due;
        std::function<void()> tick;
    };

    Clock& m_clock;
    std::size_t m_limit { kDefaultLimit };
    std::vector<Running> m_running;
    Handle m_last_handle { 0 };
    ErrorSink m_sink;
};
