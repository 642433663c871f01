#include "media/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// The reader that libmpg123 calls for bytes: our memory, never a file.
struct Mp3Reader {
    static mpg123_ssize_t Read(void* handle, void* out, size_t count)
    {
        auto* decoder = static_cast<Mp3Decoder*>(handle);
        auto audio = decoder->m_file.Audio();
        std::size_t left = audio.size() - decoder->m_position;
        std::size_t n = std::min(count, left);
        std::memcpy(out, audio.data() + decoder->m_position, n);
        decoder->m_position += n;
        return mpg123_ssize_t(n);
    }

    static off_t Seek(void* handle, off_t offset, int whence)
    {
        auto* decoder = static_cast<Mp3Decoder*>(handle);
        auto size = off_t(decoder->m_file.Audio().size());
        off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(decoder->m_position) : size;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        if (offset < -base || offset > size - base)
            return -1;
        decoder->m_position = std::size_t(base + offset);
        return off_t(decoder->m_position);
    }
};

namespace {

// A whole number of sample frames per read, whatever the format.
constexpr std::size_t kProbeBytes = 1152 * 2 * 2 * 4;
// Reads that make no progress before the decoder is taken as stuck.
constexpr int kStalledReads = 64;

}

Mp3Decoder::Mp3Decoder(MusicFile file)
    : m_file(std::move(file))
{
    m_probe = Open();
    if (m_probe != Probe::Playable)
        Finish();
}

Mp3Decoder::~Mp3Decoder() { Finish(); }

void Mp3Decoder::Finish()
{
    m_ended = true;
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
        m_handle = nullptr;
    }
}

Mp3Decoder::Probe Mp3Decoder::Open()
{
    // Whether the stretch at least starts as MPEG audio tells a damaged
    // track from something that never was one.
    Probe failed = StartsWithMpegHeader(m_file.Audio()) ? Probe::Damaged : Probe::NotMp3;
    int error = MPG123_OK;
    m_handle = mpg123_new(nullptr, &error);
    if (!m_handle)
        return failed;
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN, 0);
    mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_PICTURE, 0);
    mpg123_param(m_handle, MPG123_VERBOSE, 0, 0);
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, kResyncLimit, 0);
    // 16-bit samples at the stream's own rate and channels; SDL converts.
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    if (mpg123_replace_reader_handle(m_handle, Mp3Reader::Read, Mp3Reader::Seek, nullptr) != MPG123_OK
        || mpg123_open_handle(m_handle, this) != MPG123_OK)
        return failed;

    bool have_format = false;
    m_pending.resize(kProbeBytes);
    for (int stalled = 0; stalled < kStalledReads;) {
        std::size_t done = 0;
        int result = mpg123_read(m_handle, m_pending.data(), m_pending.size(), &done);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            if (have_format || mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK
                || encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2) || rate <= 0)
                return Probe::Damaged;
            m_format = { int(rate), channels };
            have_format = true;
            continue;
        }
        // The last samples come with the end of the stream.
        if (have_format && done > 0) {
            m_pending.resize(done - done % (2 * std::size_t(m_format.channels)));
            return Probe::Playable;
        }
        if (result != MPG123_OK)
            return have_format ? Probe::Damaged : failed;
        if (!have_format)
            return failed;
        ++stalled;
    }
    return have_format ? Probe::Damaged : failed;
}

std::size_t Mp3Decoder::Read(std::int16_t* out, std::size_t frames)
{
    const std::size_t frame_bytes = 2 * std::size_t(std::max(m_format.channels, 1));
    auto* target = reinterpret_cast<unsigned char*>(out);
    const std::size_t wanted = frames * frame_bytes;
    std::size_t filled = 0;

    std::size_t from_pending = std::min(wanted, m_pending.size() - m_pending_at);
    if (from_pending > 0)
        std::memcpy(target, m_pending.data() + m_pending_at, from_pending);
    m_pending_at += from_pending;
    filled += from_pending;
    if (m_pending_at == m_pending.size() && !m_pending.empty()) {
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_pending_at = 0;
    }

    int stalled = 0;
    while (filled < wanted && !m_ended) {
        std::size_t done = 0;
        int result = mpg123_read(m_handle, target + filled, wanted - filled, &done);
        filled += std::min(done, wanted - filled);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK
                || PcmFormat { int(rate), channels } != m_format || encoding != MPG123_ENC_SIGNED_16)
                Finish();
        } else if (result != MPG123_OK) {
            // The end, or an error the decoder could not get past.
            Finish();
        } else if (done == 0 && ++stalled >= kStalledReads) {
            Finish();
        }
    }
    // Never half a sample frame.
    return (filled - filled % frame_bytes) / frame_bytes;
}

void Mp3Decoder::SeekTo(std::size_t frame)
{
    if (m_ended)
        return;
    if (mpg123_seek(m_handle, off_t(frame), SEEK_SET) >= 0) {
        m_pending.clear();
        m_pending_at = 0;
        return;
    }
    // Past the end, or nowhere the decoder can find: silence from here,
    // the samples of the probe included.
    m_pending.clear();
    m_pending_at = 0;
    Finish();
}

void Mp3Decoder::Skip(std::size_t frames)
{
    std::vector<std::int16_t> scrap(4096 * 2);
    while (frames > 0) {
        std::size_t got = Read(scrap.data(), std::min<std::size_t>(frames, 4096));
        if (got == 0)
            break;
        frames -= got;
    }
}

std::unique_ptr<Mp3Decoder> OpenMp3(const std::string& path)
{
    auto decoder = std::make_unique<Mp3Decoder>(ReadMusicFile(path));
    switch (decoder->Result()) {
    case Mp3Decoder::Probe::Playable:
        return decoder;
    case Mp3Decoder::Probe::NotMp3:
        throw MusicError(MusicSentence(MusicFault::NotMp3, path));
    case Mp3Decoder::Probe::Damaged:
        break;
    }
    throw MusicError(MusicSentence(MusicFault::Damaged, path));
}
