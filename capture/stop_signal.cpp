#include "capture/stop_signal.h"

#include <csignal>
#include <cstring>

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void RecordStopSignal(int signal) { g_stop_signal = signal; }

}

void InstallStopSignals()
{
    struct sigaction action { };
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a write blocked on a full pipe returns (EINTR), so
    // a stop is seen even while the encoder is not reading.
    action.sa_flags = 0;
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return g_stop_signal; }

std::string SignalName(int signal)
{
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}
