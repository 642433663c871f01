#pragma once

#include "backend/backend.h"

#include <memory>
#include <string>

// The track checked, read and probed by the real decoder, then heard
// nowhere: the music of a run without a sound device. Throws MusicError
// with the real sentences.
std::unique_ptr<MusicTrack> OpenTrackWithoutDevice(const std::string& path);
