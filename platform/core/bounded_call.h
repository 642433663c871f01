#pragma once

#include <chrono>
#include <functional>

// Runs `work` on a thread of its own and waits for it at most `bound`; true
// when it finished in time. Work that overruns is left to finish on its
// thread, so it must own whatever it touches. For calls into services that
// can stall without end (a stopped sound server), which must not hold the
// program up.
bool RunWithin(std::chrono::milliseconds bound, std::function<void()> work);
