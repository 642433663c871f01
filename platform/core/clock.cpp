#include "core/clock.h"

#include <time.h>

Micros MonotonicMicros()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Micros(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
}

Micros MonotonicClock::Now() const { return MonotonicMicros(); }
