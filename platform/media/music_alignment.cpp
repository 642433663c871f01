#include "media/music_alignment.h"

#include <cmath>

MusicAlignment::MusicAlignment(int rate, int buffer_frames, Micros latency)
    : m_rate(rate)
    , m_buffer_time(rate > 0 ? Micros(buffer_frames) * 1000000 / rate : 0)
    , m_latency(latency)
{
}

void MusicAlignment::ShowStarted(Micros at)
{
    Micros none = kNone;
    m_show_start.compare_exchange_strong(none, at);
}

std::int64_t MusicAlignment::Before(Micros now, std::int64_t position)
{
    std::optional<Micros> last = m_last_buffer;
    m_last_buffer = now;
    Micros start = m_show_start;
    if (m_done || start == kNone || now < start || m_rate <= 0)
        return 0;
    // Half a buffer's time since the last one: the device is asking at its
    // pace; a queue being filled asks again at once.
    if (last && now - *last < m_buffer_time / 2)
        return 0;
    m_done = true;
    // This buffer is heard at now + latency, when the song should be that
    // far past the show's start.
    Micros wanted = now + m_latency - start;
    Micros have = position * 1000000 / m_rate;
    return std::int64_t(std::llround(double(wanted - have) * m_rate / 1e6));
}
