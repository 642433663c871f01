#pragma once

#include "bench/figures.h"

#include <optional>
#include <string>
#include <vector>

// The Windows edition's traced build under Wine, on an Xvfb of its own
// with a private PulseAudio for its sound, `seconds` from its first frame,
// in the prefix `prefix` (made at the first run, then kept). None, with a
// remark, where this build found no Wine or no such program. Its figures
// are Wine's on this machine, not a Windows machine's.
std::optional<ShowRecord> PlayWineShow(int seconds, const std::string& prefix, std::vector<std::string>& remarks);
