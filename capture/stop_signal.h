#pragma once

// SIGINT, SIGTERM and SIGHUP end a capture between two frames rather than
// at once, so that its ffmpeg is stopped and its unfinished file removed.

#include <string>

// Installs the handlers, which only record the signal, and ignores SIGPIPE:
// a write to an encoder that has gone is a failure the loop reports.
void InstallStopSignals();

// The stop signal that arrived, or 0.
int StopSignal();

// "SIGTERM" for SIGTERM.
std::string SignalName(int signal);
