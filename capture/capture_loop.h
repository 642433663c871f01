#pragma once

// sfd-capture's loop: the show run on the headless backend in virtual time,
// frame by frame, each frame handed to the encoder, with a progress bar.

#include "capture/command_line.h"

#include <chrono>
#include <cstdint>
#include <string>

// Frames done out of the total on standard error, redrawn a few times a
// second, and the closing summary.
class ProgressBar {
public:
    explicit ProgressBar(std::int64_t total);
    void Update(std::int64_t done);
    void Finish(std::int64_t done, int fps, const std::string& out);
    // Ends a line redrawn in place, so that a message after it has a line of
    // its own.
    void EndLine();

private:
    void Draw(std::int64_t done);

    using Wall = std::chrono::steady_clock;
    std::int64_t m_total;
    Wall::time_point m_start;
    Wall::time_point m_last_draw;
    bool m_terminal;
    bool m_drawn { false };
};

// The whole run; returns the exit code.
int RunCapture(const CaptureOptions& options);
