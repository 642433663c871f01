#pragma once

#include <fcntl.h>
#include <unistd.h>

// Points standard error at /dev/null while it lives, for calls into
// libraries that print chatter of their own there; our own lines are the
// only ones standard error carries.
class QuietStderr {
public:
    QuietStderr()
        : m_saved(dup(STDERR_FILENO))
    {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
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
    int m_saved;
};
