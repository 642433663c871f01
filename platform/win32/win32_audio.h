#pragma once

#include "backend/backend.h"

#include <memory>
#include <string>

// Checks and probes the file, then opens the wave mapper at the stream's
// own rate and channel count, nothing queued yet. Throws MusicError with
// the sentence of the cause.
std::unique_ptr<MusicTrack> OpenWaveOutMusic(const std::string& path);
