#include "music_input.h"

#include "media/mp3_decoder.h"
#include "media/music_file.h"
#include "sdl/sdl_audio.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// The name the program gives its track; it only shows in the sentences.
constexpr const char* kPath = "skullfizz.mp3";

// Buffer sizes a sound server may give for the one the program asks for;
// the first is that one.
constexpr std::size_t kBufferFrames[] = { kDeviceBufferFrames, 1024, 4096, 512, 1536, 8192, 1000, 256 };

constexpr unsigned char kProgramSteps[kStepBytes] = { 0, 0, 0 };

// Enough sound for the decoder to get well past the start of the track,
// little enough to keep one input fast.
constexpr std::size_t kSecondsRead = 3;

}

MusicInputRun RunMusicInput(std::span<const unsigned char> input)
{
    std::span<const unsigned char> file = input;
    std::span<const unsigned char> steps = kProgramSteps;
    if (input.size() >= kStepBytes) {
        file = input.first(input.size() - kStepBytes);
        steps = input.last(kStepBytes);
    }

    MusicInputRun run;
    std::unique_ptr<Mp3Decoder> decoder;
    try {
        decoder = std::make_unique<Mp3Decoder>(CheckMusicBytes({ file.begin(), file.end() }, kPath));
    } catch (const MusicError& error) {
        run.refusal = error.what();
        return run;
    }
    switch (decoder->Result()) {
    case Mp3Decoder::Probe::Playable:
        break;
    case Mp3Decoder::Probe::NotMp3:
        run.refusal = MusicSentence(MusicFault::NotMp3, kPath);
        return run;
    case Mp3Decoder::Probe::Damaged:
        run.refusal = MusicSentence(MusicFault::Damaged, kPath);
        return run;
    }
    const PcmFormat format = decoder->Format();
    if (format.rate <= 0 || (format.channels != 1 && format.channels != 2)) {
        run.broken = "a playable track has no format the device can take";
        return run;
    }
    const auto rate = std::size_t(format.rate);

    // As OpenSdlMusic and PlayFrom do it with the buffer the device gave.
    const std::size_t buffer = kBufferFrames[steps[2] % std::size(kBufferFrames)];
    const std::size_t skipped = buffer > kTimedBufferFrames ? buffer - kTimedBufferFrames : 0;
    decoder->Skip(skipped);
    std::vector<std::int16_t> block(buffer * std::size_t(format.channels));
    if (unsigned moment = unsigned(steps[0]) << 8 | steps[1]) {
        decoder->SeekTo(skipped + std::size_t(moment) * 2000 * rate / 1000000);
        if (decoder->Ended() && decoder->Read(block.data(), buffer) != 0) {
            run.broken = "a seek the decoder could not make gave sound";
            return run;
        }
    }
    while (run.frames < kSecondsRead * rate) {
        std::size_t got = decoder->Read(block.data(), buffer);
        if (got > buffer) {
            run.broken = "a read gave more sample frames than it was asked for";
            break;
        }
        run.frames += got;
        if (got < buffer) {
            if (!decoder->Ended())
                run.broken = "a read gave fewer sample frames than asked before the end";
            else if (decoder->Read(block.data(), buffer) != 0)
                run.broken = "a read after the end gave sound";
            break;
        }
    }
    return run;
}

std::vector<unsigned char> MusicInput(std::span<const unsigned char> file, unsigned start_at_ms)
{
    std::vector<unsigned char> input(file.begin(), file.end());
    unsigned moment = std::min(start_at_ms / 2, 0xFFFFu);
    input.push_back(static_cast<unsigned char>(moment >> 8));
    input.push_back(static_cast<unsigned char>(moment & 0xFF));
    input.push_back(0);
    return input;
}
