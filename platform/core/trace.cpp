#include "core/trace.h"

#include "core/clock.h"

#ifdef SFD_BENCH

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_mutex;

std::FILE* TraceFile()
{
    // Named by the benchmark driver; the audio thread writes too, hence
    // the lock.
    static std::FILE* file = [] {
        const char* path = std::getenv("SFD_TRACE_FILE");
        std::FILE* f = std::fopen(path && *path ? path : "sfd-trace.txt", "w");
        if (f)
            std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        return f;
    }();
    return file;
}

}

std::int64_t TraceNow() { return MonotonicMicros(); }

void TraceEvent(const char* event, const char* label, std::int64_t a, std::int64_t b)
{
    std::int64_t now = TraceNow();
    std::lock_guard lock(g_mutex);
    if (std::FILE* f = TraceFile()) {
        std::fprintf(f, "%s %s %lld %lld %lld\n", event, label, (long long)now, (long long)a, (long long)b);
        // Flushed at once for the events the driver waits for.
        if (event[0] == '!')
            std::fflush(f);
    }
}

#endif
