#pragma once

#include "media/music_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

struct PcmFormat {
    int rate { 0 };
    int channels { 0 };
    bool operator==(const PcmFormat&) const = default;
};

// libmpg123 on a file already in memory, decoding to 16-bit samples on
// demand. It is opened only on the audio stretch between the tags, prints
// nothing, and stops for good at the first error or change of format: a
// damaged track plays its good part, then silence.
class Mp3Decoder {
public:
    enum class Probe { Playable, NotMp3, Damaged };

    explicit Mp3Decoder(MusicFile file);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // What opening found: a format and a first decoded frame, or why not.
    Probe Result() const { return m_probe; }
    PcmFormat Format() const { return m_format; }

    // Fills up to `frames` sample frames (interleaved channels) and returns
    // how many it filled; fewer only at the end, and 0 from then on.
    std::size_t Read(std::int16_t* out, std::size_t frames);
    bool Ended() const { return m_ended; }
    // Drops up to `frames` sample frames from the start of what is left.
    void Skip(std::size_t frames);
    // Goes on from that sample frame of the track (counted from its start),
    // without decoding what lies before where the decoder can.
    void SeekTo(std::size_t frame);

    // How far decoding may search past junk for the next frame.
    static constexpr long kResyncLimit = 64 * 1024;

private:
    Probe Open();
    void Finish();

    MusicFile m_file;
    std::size_t m_position { 0 }; // within the audio stretch
    mpg123_handle_struct* m_handle { nullptr };
    PcmFormat m_format;
    Probe m_probe { Probe::NotMp3 };
    // The first decoded samples, taken while probing and handed out first.
    std::vector<unsigned char> m_pending;
    std::size_t m_pending_at { 0 };
    bool m_ended { false };

    friend struct Mp3Reader;
};

// The check and probe that every opening of the track goes through: reads
// the file, opens the decoder on it, and throws MusicError with the
// sentence of the cause when it cannot be played.
std::unique_ptr<Mp3Decoder> OpenMp3(const std::string& path);
