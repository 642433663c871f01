#pragma once

#include <cstdint>

// Microseconds on a monotonic time line. Timers count whole milliseconds;
// the finer unit only lets the real loop wait to the microsecond.
using Micros = std::int64_t;

constexpr Micros kMicrosPerSecond = 1000000;
constexpr Micros MillisToMicros(std::int64_t ms) { return ms * 1000; }

// The system's monotonic clock (CLOCK_MONOTONIC), the one the program, its
// trace and the tools that watch it all read.
Micros MonotonicMicros();

// The time seam: the real program reads the system's monotonic clock, tests
// and the capture tool move a virtual clock themselves.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Micros Now() const = 0;
};

class MonotonicClock final : public Clock {
public:
    Micros Now() const override;
};

class VirtualClock final : public Clock {
public:
    Micros Now() const override { return m_now; }
    void AdvanceTo(Micros t)
    {
        if (t > m_now)
            m_now = t;
    }

private:
    Micros m_now { 0 };
};
