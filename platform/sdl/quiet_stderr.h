#pragma once

#include <fcntl.h>
#include <unistd.h>

// Points standard error at /dev/null while it lives, for calls into
// libraries that print chatter of their own there (libdecor, ALSA's "ALSA
// lib ..." lines, libpulse, jack), or start programs that do: our own lines
// are the only ones standard error carries, and with the standard streams
// closed at start the chatter would even land in another connection. The
// program's own lines, and a library's fatal error, still get through
// (SayOnStderr keeps standard error apart).
class QuietStderr {
public:
    QuietStderr()
    {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        m_saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (m_saved >= 0)
            dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr()
    {
        if (m_saved >= 0) {
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved { -1 };
};
