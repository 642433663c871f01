#pragma once

#include "backend/backend.h"

#include <memory>
#include <string>
#include <vector>

// The audio drivers to try, in order: those SDL_AUDIODRIVER names, or else
// every driver SDL was built with that it would pick by itself (not the
// disk writer and the silent one, which it takes only when named).
std::vector<std::string> AudioDriversToTry();

// "PulseAudio and ALSA were tried": the drivers by the names people know.
std::string DescribeTried(const std::vector<std::string>& drivers);

// The sample frames of the device's buffer: large enough that a busy
// machine does not starve a sound server, small enough to keep the sound
// close to the picture.
constexpr int kDeviceBufferFrames = 2048;
// How much of the device's buffer the picture's own start-up matches (the
// window's showing and first paint put the first caption some 30 ms after
// the play): a rehearsal's track starts the rest of the buffer further in,
// so that sound and picture meet at the cues. The show's own track is put
// in place at the sequence start (MusicAlignment).
constexpr int kTimedBufferFrames = 1536;

// Checks and probes the file, then opens SDL's audio device on the first
// driver that has one, at the stream's own rate and channel count, paused.
// Throws MusicError with the sentence of the cause, also when the sound
// server does not answer within a bound.
std::unique_ptr<MusicTrack> OpenSdlMusic(const std::string& path);

// Closes every audio device at once, waiting a bounded time for the sound
// server: for the way out when the display is lost.
void StopSound();

// Whether a call into the audio driver overran its bound and still runs:
// SDL's audio state must not be touched again, not even by SDL_Quit's
// clean-up.
bool SoundStalled();
