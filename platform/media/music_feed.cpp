#include "media/music_feed.h"

#include "core/trace.h"

#include <algorithm>
#include <cstring>

MusicFeed::MusicFeed(std::unique_ptr<Mp3Decoder> decoder)
    : m_decoder(std::move(decoder))
    , m_channels(std::size_t(std::max(m_decoder->Format().channels, 1)))
{
}

void MusicFeed::Skip(std::int64_t frames)
{
    m_decoder->Skip(std::size_t(frames));
    m_position += frames;
}

void MusicFeed::SeekTo(std::int64_t frame)
{
    m_decoder->SeekTo(std::size_t(frame));
    m_position = frame;
    m_alignment.reset();
}

void MusicFeed::AlignWithTheShow(int buffer_frames, Micros latency)
{
    m_alignment.emplace(m_decoder->Format().rate, buffer_frames, latency);
}

void MusicFeed::ShowStarted(Micros at)
{
    if (m_alignment)
        m_alignment->ShowStarted(at);
}

std::size_t MusicFeed::Fill(std::int16_t* out, std::size_t frames, Micros now)
{
    if (m_alignment) {
        std::int64_t change = m_alignment->Before(now, m_position);
        if (change > 0)
            Skip(change);
        else
            m_silence -= change;
        // The buffer that starts at the position after it is the first of
        // the show's time line.
        if (m_alignment->Done() && change != 0)
            SFD_TRACE("audio_align", "-", change, m_position);
    }
    std::size_t quiet = std::size_t(std::min<std::int64_t>(m_silence, std::int64_t(frames)));
    m_silence -= std::int64_t(quiet);
    std::memset(out, 0, quiet * m_channels * sizeof(std::int16_t));
    std::size_t got = m_decoder->Read(out + quiet * m_channels, frames - quiet);
    m_position += std::int64_t(got);
    std::size_t used = quiet + got;
    std::memset(out + used * m_channels, 0, (frames - used) * m_channels * sizeof(std::int16_t));
    return got;
}
