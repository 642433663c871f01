#include "sdl/sdl_audio.h"

#include "core/bounded_call.h"
#include "sdl/quiet_stderr.h"
#include "sdl/sound_priority.h"

#include "core/trace.h"
#include "media/mp3_decoder.h"
#include "media/music_feed.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

struct DriverName {
    std::string_view sdl;
    std::string_view shown;
};

constexpr DriverName kDriverNames[] = {
    { "pulseaudio", "PulseAudio" },
    { "alsa", "ALSA" },
    { "sndio", "sndio" },
    { "pipewire", "PipeWire" },
    { "dsp", "OSS" },
    { "jack", "JACK" },
    { "disk", "the disk writer" },
    { "dummy", "the silent driver" },
};

std::string Shown(const std::string& driver)
{
    for (const auto& name : kDriverNames) {
        if (driver == name.sdl)
            return std::string(name.shown);
    }
    return driver;
}

// When the sound of a buffer handed over is heard, on average, in eighths
// of the buffer's time. The PulseAudio protocol (PulseAudio, and PipeWire's
// pipewire-pulse) keeps one buffer in all, a quarter of it the sink's: a
// buffer is asked for when the sink takes its next piece, so that half a
// piece less is what it waits on average, 7/8; measured from outside at
// 2048 frames, 41 of the 46 ms (35 to 48 from one buffer to the next).
// SDL's PipeWire driver hands over a whole buffer at every cycle of the
// graph's, which is shorter, and so holds more, 11/8 (40 to 89 ms from one
// buffer to the next, 65 on average in most runs). Other drivers: the one
// buffer they hold.
Micros HeardAfter(const std::string& driver, Micros buffer_time)
{
    int eighths = driver == "pulseaudio" ? 7 : driver == "pipewire" ? 11 : 8;
    return buffer_time * eighths / 8;
}

// The caption's own way to the screen, which the sound waits for: from the
// cue's tick to its damage seen from outside, a median of 5.5 ms in eight
// runs here at 1080p (4.1 to 8.4; the present alone took 4.3 to 4.6 ms on a
// quiet machine). The show's first caption is no measure of it: drawn
// from glyphs readied before the show, it comes 3 ms sooner than the rest.
constexpr Micros kPictureDelay = 5500;

// How long the sound server may take to open a device, and to close it.
constexpr std::chrono::milliseconds kOpenBound { 2000 };
constexpr std::chrono::milliseconds kCloseBound { 400 };

// SDL frees the error text and other per-thread state it keeps only on the
// threads it started itself; the bounded call's thread is ours.
bool RunSdlWithin(std::chrono::milliseconds bound, std::function<void()> work)
{
    return RunWithin(bound, [work = std::move(work)] {
        work();
        SDL_TLSCleanup();
    });
}

int DeviceBufferFrames()
{
#ifdef SFD_BENCH
    // The benchmark compares buffer sizes without a rebuild.
    if (const char* frames = std::getenv("SFD_AUDIO_FRAMES"); frames && std::atoi(frames) > 0)
        return std::atoi(frames);
#endif
    return kDeviceBufferFrames;
}

bool AsksForPriority()
{
#ifdef SFD_BENCH
    // The benchmark compares the sound under load without it.
    if (const char* priority = std::getenv("SFD_SOUND_PRIORITY"); priority && std::string_view(priority) == "none")
        return false;
#endif
    return true;
}

// Set while a call into the audio driver has overrun its bound: that call
// goes on on a thread of its own, and SDL's audio state is its until it
// returns.
std::atomic<bool> g_audio_stalled { false };

// The track as SDL's audio thread takes it.
struct Feed {
    explicit Feed(std::unique_ptr<Mp3Decoder> decoder)
        : frame_bytes(2 * decoder->Format().channels)
        , music(std::move(decoder))
    {
    }
    int frame_bytes;
    MusicFeed music;
    bool first { true };

    static void Fill(void* self, Uint8* stream, int length)
    {
        auto* feed = static_cast<Feed*>(self);
        // Whichever thread the driver calls from (SDL's own, or PipeWire's
        // loop): a busy machine must not make it late.
        if (std::exchange(feed->first, false)) {
            SFD_TRACE("!audio_first", "-", length / feed->frame_bytes);
            if (AsksForPriority()) {
                [[maybe_unused]] SoundPriority priority = RaiseSoundThread();
                SFD_TRACE("audio_priority", "-", int(priority));
            }
        }
        std::size_t frames = std::size_t(length) / std::size_t(feed->frame_bytes);
        Micros now = MonotonicMicros();
        SFD_TRACE("audio_fill", "-", std::int64_t(frames), feed->music.Position());
        feed->music.Fill(reinterpret_cast<std::int16_t*>(stream), frames, now);
    }
};

class SdlMusicTrack final : public MusicTrack {
public:
    explicit SdlMusicTrack(std::unique_ptr<Mp3Decoder> decoder)
        : m_feed(std::make_unique<Feed>(std::move(decoder)))
    {
    }

    ~SdlMusicTrack() override
    {
        if (!m_device || g_audio_stalled)
            return;
        QuietStderr quiet;
        SDL_AudioDeviceID device = m_device;
        if (!RunSdlWithin(kCloseBound, [device] {
                SDL_CloseAudioDevice(device);
                SDL_AudioQuit();
            })) {
            // The device's thread waits inside a stalled sound server; should
            // it ever come back, it may still read from the feed.
            g_audio_stalled = true;
            m_feed.release();
        }
    }

    Feed* GetFeed() { return m_feed.get(); }
    // Only before the device runs: the feed is the audio thread's after.
    void SetDevice(SDL_AudioDeviceID device, const SDL_AudioSpec& obtained, const std::string& driver)
    {
        m_device = device;
        int rate = m_feed->music.Format().rate;
        Micros buffer_time = rate > 0 ? Micros(obtained.samples) * kMicrosPerSecond / rate : 0;
        m_feed->music.AlignWithTheShow(obtained.samples, HeardAfter(driver, buffer_time) - kPictureDelay);
    }
    void SkipStart(std::size_t frames)
    {
        m_feed->music.Skip(std::int64_t(frames));
        m_skipped = frames;
    }

    bool PlayFrom(Micros position) override
    {
        if (position <= 0)
            return Play();
        auto rate = std::size_t(m_feed->music.Format().rate);
        // A rehearsal puts the track where the show is: nothing to move after.
        m_feed->music.SeekTo(std::int64_t(m_skipped + std::size_t(position) * rate / kMicrosPerSecond));
        return Play();
    }

    bool Play() override
    {
        if (!m_device)
            return false;
        SDL_PauseAudioDevice(m_device, 0);
        return SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_PLAYING;
    }

    void ShowStarted() override
    {
        if (m_feed)
            m_feed->music.ShowStarted(MonotonicMicros());
    }

private:
    std::unique_ptr<Feed> m_feed;
    std::size_t m_skipped { 0 };
    SDL_AudioDeviceID m_device { 0 };
};

// The device being opened on a thread of its own, and what came of it.
struct DeviceOpening {
    std::mutex mutex;
    bool abandoned { false };
    std::string trying;
    SDL_AudioDeviceID device { 0 };
    SDL_AudioSpec obtained {};
    std::string driver;
};

// SDL opens its device on the first driver that starts, and does not go on
// to the next when that driver then has no device; we do.
void OpenOnFirstDriver(DeviceOpening& opening, const SDL_AudioSpec& wanted, const std::vector<std::string>& drivers)
{
    for (const auto& driver : drivers) {
        {
            std::lock_guard lock(opening.mutex);
            opening.trying = driver;
        }
        if (SDL_AudioInit(driver.c_str()) != 0)
            continue;
        SDL_AudioSpec obtained {};
        if (SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0)) {
            std::lock_guard lock(opening.mutex);
            if (!opening.abandoned) {
                opening.device = device;
                opening.obtained = obtained;
                opening.driver = driver;
                return;
            }
            // Answered after the program gave up on it: nobody will play it.
            SDL_CloseAudioDevice(device);
            SDL_AudioQuit();
            g_audio_stalled = false;
            return;
        }
        SDL_AudioQuit();
    }
    std::lock_guard lock(opening.mutex);
    if (opening.abandoned)
        g_audio_stalled = false;
}

}

std::vector<std::string> AudioDriversToTry()
{
    std::vector<std::string> drivers;
    const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    if (named && *named) {
        std::string_view list = named;
        while (!list.empty()) {
            auto comma = list.find(',');
            auto name = list.substr(0, comma);
            if (!name.empty())
                drivers.emplace_back(name);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
        if (!drivers.empty())
            return drivers;
    }
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        std::string_view name = SDL_GetAudioDriver(i);
        if (name != "disk" && name != "dummy")
            drivers.emplace_back(name);
    }
    return drivers;
}

std::string DescribeTried(const std::vector<std::string>& drivers)
{
    if (drivers.empty())
        return "there is no sound driver";
    std::string text;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (i > 0)
            text += i + 1 == drivers.size() ? " and " : ", ";
        text += Shown(drivers[i]);
    }
    return text + (drivers.size() == 1 ? " was tried" : " were tried");
}

std::unique_ptr<MusicTrack> OpenSdlMusic(const std::string& path)
{
    if (g_audio_stalled)
        throw MusicError(MusicSentence(MusicFault::NoSoundOutput, path, "the sound server did not answer"));
    auto decoder = OpenMp3(path);
    PcmFormat format = decoder->Format();
    auto track = std::make_unique<SdlMusicTrack>(std::move(decoder));

    SDL_AudioSpec wanted {};
    wanted.freq = format.rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(format.channels);
    wanted.samples = Uint16(DeviceBufferFrames());
    wanted.callback = Feed::Fill;
    wanted.userdata = track->GetFeed();

    auto drivers = AudioDriversToTry();
    auto opening = std::make_shared<DeviceOpening>();
    {
        QuietStderr quiet;
        bool answered
            = RunSdlWithin(kOpenBound, [opening, wanted, drivers] { OpenOnFirstDriver(*opening, wanted, drivers); });
        std::lock_guard lock(opening->mutex);
        if (!answered && !opening->device) {
            // A sound server that takes the connection and then never
            // answers (stopped, or hung) would hold the show up for good.
            opening->abandoned = true;
            g_audio_stalled = true;
            throw MusicError(
                MusicSentence(MusicFault::NoSoundOutput, path, Shown(opening->trying) + " did not answer"));
        }
    }
    if (!opening->device)
        throw MusicError(MusicSentence(MusicFault::NoSoundOutput, path, DescribeTried(drivers)));
    // SDL converts to the device, so its frames are the track's.
    const SDL_AudioSpec& obtained = opening->obtained;
    std::size_t skipped = obtained.samples > kTimedBufferFrames ? obtained.samples - kTimedBufferFrames : 0;
    track->SetDevice(opening->device, obtained, opening->driver);
    track->SkipStart(skipped);
    SFD_TRACE("audio_open", opening->driver.c_str(), obtained.samples, std::int64_t(skipped));
    return track;
}

bool SoundStalled() { return g_audio_stalled; }

void StopSound()
{
    if (g_audio_stalled)
        return;
    if (!RunSdlWithin(kCloseBound, [] { SDL_AudioQuit(); }))
        g_audio_stalled = true;
}
