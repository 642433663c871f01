#include "sdl_audio.h"

#include "quiet_stderr.h"

#include "mp3_decoder.h"
#include "trace.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

int DeviceBufferFrames()
{
#ifdef SFD_BENCH
    // The benchmark compares buffer sizes without a rebuild.
    if (const char* frames = std::getenv("SFD_AUDIO_FRAMES"); frames && std::atoi(frames) > 0)
        return std::atoi(frames);
#endif
    return kDeviceBufferFrames;
}

class SdlMusicTrack final : public MusicTrack {
public:
    explicit SdlMusicTrack(std::unique_ptr<Mp3Decoder> decoder)
        : m_decoder(std::move(decoder))
        , m_frame_bytes(2 * m_decoder->Format().channels)
    {
    }

    ~SdlMusicTrack() override
    {
        QuietStderr quiet;
        if (m_device)
            SDL_CloseAudioDevice(m_device);
        SDL_AudioQuit();
    }

    void SetDevice(SDL_AudioDeviceID device) { m_device = device; }
    // Only before the device runs: the decoder is the audio thread's after.
    void SkipStart(std::size_t frames)
    {
        m_decoder->Skip(frames);
        m_skipped = frames;
    }

    bool PlayFrom(Micros position) override
    {
        if (position <= 0)
            return Play();
        auto rate = std::size_t(m_decoder->Format().rate);
        m_decoder->SeekTo(m_skipped + std::size_t(position) * rate / 1000000);
        return Play();
    }

    bool Play() override
    {
        if (!m_device)
            return false;
        SDL_PauseAudioDevice(m_device, 0);
        return SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_PLAYING;
    }

    // SDL's audio thread asks for the next buffer; the decoder runs there
    // and nowhere else once playing.
    static void Fill(void* self, Uint8* stream, int length)
    {
        auto* track = static_cast<SdlMusicTrack*>(self);
        std::size_t frames = std::size_t(length) / std::size_t(track->m_frame_bytes);
        std::size_t got = track->m_decoder->Read(reinterpret_cast<std::int16_t*>(stream), frames);
        std::size_t used = got * std::size_t(track->m_frame_bytes);
        std::memset(stream + used, 0, std::size_t(length) - used);
#ifdef SFD_BENCH
        // The first buffer with the music in it is what reaches the device
        // first.
        if (got > 0 && std::exchange(track->m_first, false))
            SFD_TRACE("!audio_first", "-", length / track->m_frame_bytes);
#endif
    }

private:
    std::unique_ptr<Mp3Decoder> m_decoder;
    int m_frame_bytes;
    std::size_t m_skipped { 0 };
    SDL_AudioDeviceID m_device { 0 };
#ifdef SFD_BENCH
    bool m_first { true };
#endif
};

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
    auto decoder = OpenMp3(path);
    PcmFormat format = decoder->Format();
    auto track = std::make_unique<SdlMusicTrack>(std::move(decoder));

    SDL_AudioSpec wanted {};
    wanted.freq = format.rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(format.channels);
    wanted.samples = Uint16(DeviceBufferFrames());
    wanted.callback = SdlMusicTrack::Fill;
    wanted.userdata = track.get();

    // SDL opens its device on the first driver that starts, and does not
    // go on to the next when that driver then has no device; we do.
    auto drivers = AudioDriversToTry();
    QuietStderr quiet;
    for (const auto& driver : drivers) {
        if (SDL_AudioInit(driver.c_str()) != 0)
            continue;
        SDL_AudioSpec obtained {};
        if (SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0)) {
            // SDL converts to the device, so its frames are the track's.
            std::size_t skipped = obtained.samples > kTimedBufferFrames ? obtained.samples - kTimedBufferFrames : 0;
            track->SkipStart(skipped);
            SFD_TRACE("audio_open", driver.c_str(), obtained.samples, std::int64_t(skipped));
            track->SetDevice(device);
            return track;
        }
        SDL_AudioQuit();
    }
    throw MusicError(MusicSentence(MusicFault::NoSoundOutput, path, DescribeTried(drivers)));
}
