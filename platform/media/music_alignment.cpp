#include "media/music_alignment.h"

#include <algorithm>
#include <cmath>

MusicAlignment::MusicAlignment(int rate, int buffer_frames, Micros latency)
    : m_rate(rate)
    , m_buffer_time(rate > 0 ? Micros(buffer_frames) * kMicrosPerSecond / rate : 0)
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
    if (!m_first_buffer)
        m_first_buffer = now;
    Micros start = m_show_start;
    if (!m_done && start == kNone && now - *m_first_buffer >= kShowAwaited)
        m_done = true;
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
    Micros have = position * kMicrosPerSecond / m_rate;
    return std::int64_t(std::llround(double(wanted - have) * m_rate / 1e6));
}

std::int64_t MusicAlignment::Glide(Micros now, std::int64_t handed, std::int64_t position, std::int64_t frames)
{
    Micros start = m_show_start;
    if (start == kNone || m_rate <= 0 || frames <= 0)
        return 0;
    if (!m_glide_end)
        m_glide_end = now + kGlideTime;
    if (now >= *m_glide_end)
        return 0;
    // A buffer's moment less the device's time of what went before it: the
    // same for every buffer, but for the device's rhythm and the machine's.
    double handed_us = double(handed) * 1e6 / m_rate;
    m_early_sum += double(now) - handed_us;
    ++m_buffers;
    double early = m_early_sum / double(m_buffers);
    double wanted = (early + handed_us + double(m_latency - start)) * m_rate / 1e6;
    auto off = std::int64_t(std::llround(wanted - double(position)));
    // The frames played since the last move pay for the next ones, a
    // buffer's worth at most, so that no buffer moves by more.
    std::int64_t most = std::max<std::int64_t>(frames, kGlideSpacing);
    m_budget_frames = std::min(m_budget_frames + frames, most);
    // A frame or so is the averages' own noise.
    constexpr std::int64_t kDeadband = 2;
    if (std::llabs(off) <= kDeadband)
        return 0;
    std::int64_t allowed = m_budget_frames / kGlideSpacing;
    std::int64_t move = std::clamp(off, -allowed, allowed);
    m_budget_frames -= std::llabs(move) * kGlideSpacing;
    return move;
}
