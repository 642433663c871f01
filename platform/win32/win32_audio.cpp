#include "win32/win32_audio.h"

#include "core/bounded_call.h"
#include "core/trace.h"
#include "core/wide_text.h"
#include "media/mp3_decoder.h"
#include "media/music_feed.h"

#include <windows.h>

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// waveOut plays the buffers queued on it in turn; a thread of ours fills
// each again from the feed as it comes back. Four of 1024 frames (23 ms at
// 44.1 kHz): a busy machine does not starve the device, and the sound of a
// buffer filled now is heard three buffers later.
constexpr int kBuffers = 4;
constexpr int kBufferFrames = 1024;

// How long the system's audio may take to open its device.
constexpr std::chrono::milliseconds kOpenBound { 2000 };

std::string WaveOutText(MMRESULT result)
{
    wchar_t text[MAXERRORLENGTH] {};
    if (waveOutGetErrorTextW(result, text, MAXERRORLENGTH) == MMSYSERR_NOERROR && text[0]) {
        // In the track's sentence, within brackets: no full stop of its own.
        std::string said = Narrow(text);
        while (!said.empty() && (said.back() == '.' || said.back() == ' '))
            said.pop_back();
        return "waveOut: " + said;
    }
    return "waveOut: error " + std::to_string(result);
}

class WaveOutTrack final : public MusicTrack {
public:
    WaveOutTrack(std::unique_ptr<Mp3Decoder> decoder, HWAVEOUT device, HANDLE done)
        : m_frame_samples(std::size_t(decoder->Format().channels))
        , m_feed(std::move(decoder))
        , m_device(device)
        , m_done(done)
    {
        int rate = m_feed.Format().rate;
        Micros buffer_time = rate > 0 ? Micros(kBufferFrames) * kMicrosPerSecond / rate : 0;
        // A buffer handed over is heard once the ones queued before it
        // have played.
        m_feed.AlignWithTheShow(kBufferFrames, buffer_time * (kBuffers - 1));
        for (std::size_t i = 0; i < m_headers.size(); ++i) {
            m_samples[i].assign(std::size_t(kBufferFrames) * m_frame_samples, 0);
            WAVEHDR& header = m_headers[i];
            header = {};
            header.lpData = reinterpret_cast<LPSTR>(m_samples[i].data());
            header.dwBufferLength = DWORD(m_samples[i].size() * sizeof(std::int16_t));
            waveOutPrepareHeader(m_device, &header, sizeof header);
        }
    }

    ~WaveOutTrack() override
    {
        m_stopping = true;
        SetEvent(m_done);
        if (m_thread.joinable())
            m_thread.join();
        waveOutReset(m_device);
        for (auto& header : m_headers)
            waveOutUnprepareHeader(m_device, &header, sizeof header);
        waveOutClose(m_device);
        CloseHandle(m_done);
    }

    bool Play() override
    {
        if (m_thread.joinable())
            return true;
        try {
            m_thread = std::thread([this] { Feed(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    bool PlayFrom(Micros position) override
    {
        if (position > 0 && !m_thread.joinable()) {
            auto rate = std::int64_t(m_feed.Format().rate);
            // A rehearsal puts the track where the show is: nothing to move after.
            m_feed.SeekTo(position * rate / kMicrosPerSecond);
        }
        return Play();
    }

    void ShowStarted() override { m_feed.ShowStarted(MonotonicMicros()); }

private:
    // The device's thread: every buffer that is not queued is filled and
    // queued, then it waits for one to come back.
    void Feed()
    {
        bool first = true;
        while (!m_stopping) {
            for (auto& header : m_headers) {
                bool queued = (header.dwFlags & WHDR_INQUEUE) && !(header.dwFlags & WHDR_DONE);
                if (queued || m_stopping)
                    continue;
                [[maybe_unused]] std::size_t got = m_feed.Fill(
                    reinterpret_cast<std::int16_t*>(header.lpData), std::size_t(kBufferFrames), MonotonicMicros());
                if (got > 0 && first) {
                    first = false;
                    SFD_TRACE("!audio_first", "-", kBufferFrames);
                }
                header.dwFlags &= ~DWORD(WHDR_DONE);
                waveOutWrite(m_device, &header, sizeof header);
            }
            WaitForSingleObject(m_done, INFINITE);
        }
    }

    std::size_t m_frame_samples;
    MusicFeed m_feed;
    HWAVEOUT m_device;
    HANDLE m_done;
    std::array<WAVEHDR, kBuffers> m_headers {};
    std::array<std::vector<std::int16_t>, kBuffers> m_samples;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

}

std::unique_ptr<MusicTrack> OpenWaveOutMusic(const std::string& path)
{
    auto decoder = OpenMp3(path);
    PcmFormat format = decoder->Format();
    WAVEFORMATEX wave {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = WORD(format.channels);
    wave.nSamplesPerSec = DWORD(format.rate);
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = WORD(wave.nChannels * 2);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;

    // Signalled by the device each time a buffer comes back.
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!done)
        throw MusicError(MusicSentence(MusicFault::NoSoundOutput, path, "no event for the device"));
    struct Opening {
        HWAVEOUT device { nullptr };
        MMRESULT result { MMSYSERR_ERROR };
    };
    auto opening = std::make_shared<Opening>();
    // A sound server that takes the connection and never answers would
    // hold the show up for good.
    bool answered = RunWithin(kOpenBound, [opening, wave, done] {
        opening->result = waveOutOpen(&opening->device, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(done), 0,
            CALLBACK_EVENT | WAVE_ALLOWSYNC);
    });
    if (!answered) {
        throw MusicError(MusicSentence(MusicFault::NoSoundOutput, path, "the system's audio did not answer"));
    }
    if (opening->result != MMSYSERR_NOERROR) {
        CloseHandle(done);
        throw MusicError(MusicSentence(MusicFault::NoSoundOutput, path, WaveOutText(opening->result)));
    }
    SFD_TRACE("audio_open", "waveout", kBufferFrames, 0);
    return std::make_unique<WaveOutTrack>(std::move(decoder), opening->device, done);
}
