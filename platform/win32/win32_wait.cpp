#include "win32/win32_wait.h"

#include <windows.h>

#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

MessageWait::MessageWait()
{
    m_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (m_timer)
        return;
    // A plain timer keeps the system's tick, 15.6 ms unless raised.
    m_timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    m_raised_period = timeBeginPeriod(1) == TIMERR_NOERROR;
}

MessageWait::~MessageWait()
{
    if (m_raised_period)
        timeEndPeriod(1);
    if (m_timer)
        CloseHandle(m_timer);
}

void MessageWait::Wait(const Clock& clock, std::optional<Micros> deadline)
{
    HANDLE handles[1] { m_timer };
    DWORD count = 0;
    DWORD timeout = INFINITE;
    if (deadline) {
        Micros left = *deadline - clock.Now();
        if (left <= 0)
            return;
        LARGE_INTEGER due {};
        // Relative, in units of 100 ns.
        due.QuadPart = -left * 10;
        if (m_timer && SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE))
            count = 1;
        else
            timeout = DWORD((left + 999) / 1000);
    }
    // Messages already in the queue, though seen before, end the wait too.
    MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count)
        CancelWaitableTimer(m_timer);
}
