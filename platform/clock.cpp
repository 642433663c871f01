#include "clock.h"

#include <time.h>

Micros MonotonicClock::Now() const
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Micros(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
