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
    std::int64_t handed = m_handed;
    m_handed += std::int64_t(frames);
    if (m_alignment && !m_alignment->Done()) {
        std::int64_t change = m_alignment->Before(now, m_position);
        if (!m_alignment->Done()) {
            std::memset(out, 0, frames * m_channels * sizeof(std::int16_t));
            return 0;
        }
        if (change > 0)
            Skip(change);
        else
            m_silence -= change;
        // The first buffer of the track, and of the show's time line.
        SFD_TRACE("audio_align", "-", change, m_position);
    }
    std::size_t quiet = std::size_t(std::min<std::int64_t>(m_silence, std::int64_t(frames)));
    m_silence -= std::int64_t(quiet);
    std::memset(out, 0, quiet * m_channels * sizeof(std::int16_t));
    std::int64_t glide = 0;
    if (m_alignment && !m_decoder->Ended())
        glide = m_alignment->Glide(now, handed + std::int64_t(quiet), m_position, std::int64_t(frames - quiet));
    std::size_t got = ReadGliding(out + quiet * m_channels, frames - quiet, glide);
    std::size_t used = quiet + got;
    std::memset(out + used * m_channels, 0, (frames - used) * m_channels * sizeof(std::int16_t));
    return got;
}

std::size_t MusicFeed::ReadGliding(std::int16_t* out, std::size_t frames, std::int64_t glide)
{
    if (glide == 0 || frames < 2 * std::size_t(std::llabs(glide))) {
        std::size_t got = m_decoder->Read(out, frames);
        m_position += std::int64_t(got);
        return got;
    }
    std::size_t moves = std::size_t(std::llabs(glide));
    std::size_t wanted = std::size_t(std::int64_t(frames) + glide);
    m_scratch.resize(wanted * m_channels);
    std::size_t got = m_decoder->Read(m_scratch.data(), wanted);
    m_position += std::int64_t(got);
    if (got < wanted) {
        // The track ends here: what is left, as it is.
        std::size_t kept = std::min(got, frames);
        std::memcpy(out, m_scratch.data(), kept * m_channels * sizeof(std::int16_t));
        return kept;
    }
    // One move in each stretch, at the frame most like the next one: a
    // plateau one frame shorter or longer.
    const std::int16_t* in = m_scratch.data();
    std::size_t written = 0;
    for (std::size_t k = 0; k < moves; ++k) {
        std::size_t from = got * k / moves;
        std::size_t to = got * (k + 1) / moves;
        std::size_t flattest = from;
        long least = -1;
        for (std::size_t i = from; i + 1 < to; ++i) {
            long step = 0;
            for (std::size_t c = 0; c < m_channels; ++c)
                step += std::labs(long(in[(i + 1) * m_channels + c]) - long(in[i * m_channels + c]));
            if (least < 0 || step < least) {
                least = step;
                flattest = i;
            }
        }
        auto copy = [&](std::size_t first, std::size_t count) {
            std::memcpy(out + written * m_channels, in + first * m_channels, count * m_channels * sizeof(std::int16_t));
            written += count;
        };
        if (glide > 0) {
            copy(from, flattest - from);
            copy(flattest + 1, to - flattest - 1);
        } else {
            copy(from, flattest + 1 - from);
            copy(flattest, to - flattest);
        }
    }
    return written;
}
