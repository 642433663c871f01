/*
 * Turns termination signals into a flag and a byte in a pipe, so that a polling loop wakes.
 * Install comes first; Fd is then polled, and Take clears both.
 */
#include "sdl/quit_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quit_signals {

namespace {

std::atomic<bool> g_pending { false };
int g_pipe[2] = { -1, -1 };

void OnSignal(int)
{
    // A second one while the first is still being answered: whoever sends
    // it wants the program gone now.
    static std::atomic<int> count { 0 };
    // The count is never reset, so a second signal exits even after Take has answered the first.
    if (count.fetch_add(1) > 0)
        _exit(0);
    int saved = errno;
    // Set before the write, so that whoever the byte wakes finds the flag.
    g_pending = true;
    char byte = 1;
    [[maybe_unused]] auto written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}

void Install()
{
    if (g_pipe[0] >= 0)
        return;
    // Non-blocking, so that the handler's write cannot hang and Take's drain ends once the pipe is
    // empty.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction(signal, &action, nullptr);
}

bool Take()
{
    if (!g_pending.exchange(false))
        return false;
    char drain[64];
    while (g_pipe[0] >= 0 && read(g_pipe[0], drain, sizeof drain) > 0) { }
    return true;
}

int Fd() { return g_pipe[0]; }

}
