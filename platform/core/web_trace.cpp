#include "core/trace.h"

#include "core/clock.h"

#include <emscripten.h>

// The page's trace: each record goes to an array of the page's, which the
// benchmark reads through the DevTools protocol.

EM_JS(void, sfd_trace_push, (const char* event, const char* label, double now, double a, double b), {
    const trace = (globalThis.sfdTrace = globalThis.sfdTrace || []);
    if (trace.length < 200000)
        trace.push([ UTF8ToString(event), UTF8ToString(label), now, a, b ]);
});

std::int64_t TraceNow() { return MonotonicMicros(); }

void TraceEvent(const char* event, const char* label, std::int64_t a, std::int64_t b)
{
    sfd_trace_push(event, label, double(TraceNow()), double(a), double(b));
}
