#pragma once

#include "core/clock.h"

#include <optional>

typedef void* HANDLE;

// The loop's wait: until a message is in the thread's queue or the deadline
// has come, on a waitable timer of millisecond precision or better. Where
// the system has no high-resolution timer (before Windows 10 1803), the
// system's timer resolution is raised to a millisecond for as long as the
// wait exists.
class MessageWait {
public:
    MessageWait();
    ~MessageWait();
    MessageWait(const MessageWait&) = delete;
    MessageWait& operator=(const MessageWait&) = delete;

    void Wait(const Clock& clock, std::optional<Micros> deadline);

private:
    HANDLE m_timer { nullptr };
    bool m_raised_period { false };
};
