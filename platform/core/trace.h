#pragma once

// Timing trace for the benchmark. Only a build with the benchmark option
// writes it; in the shipped program every trace point compiles to nothing.
#ifdef SFD_BENCH

#include <cstdint>

// Appends "<event> <label> <monotonic µs> <a> <b>" to the trace file.
void TraceEvent(const char* event, const char* label = "-", std::int64_t a = 0, std::int64_t b = 0);
// Monotonic microseconds, the trace's clock.
std::int64_t TraceNow();

#define SFD_TRACE(...) TraceEvent(__VA_ARGS__)
#define SFD_TRACE_NOW() TraceNow()

#else

#define SFD_TRACE(...) ((void)0)
#define SFD_TRACE_NOW() std::int64_t(0)

#endif
