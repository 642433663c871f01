#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// What /proc says about a process at one moment.
struct ProcSample {
    std::int64_t t_us { 0 }; // MonotonicMicros()
    double cpu_s { 0 }; // utime + stime, all threads
    double rss_mb { 0 };
    double hwm_mb { 0 };
};
std::optional<ProcSample> SampleProcess(pid_t pid);
