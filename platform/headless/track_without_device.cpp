#include "headless/track_without_device.h"

#include "media/mp3_decoder.h"

#include <utility>

namespace {

class TrackWithoutDevice final : public MusicTrack {
public:
    explicit TrackWithoutDevice(std::unique_ptr<Mp3Decoder> decoder)
        : m_decoder(std::move(decoder))
    {
    }
    bool Play() override { return true; }
    // Heard nowhere, it can start anywhere: a capture rehearsed to a later
    // moment starts its track there.
    bool PlayFrom(Micros) override { return true; }

private:
    std::unique_ptr<Mp3Decoder> m_decoder;
};

}

std::unique_ptr<MusicTrack> OpenTrackWithoutDevice(const std::string& path)
{
    return std::make_unique<TrackWithoutDevice>(OpenMp3(path));
}
