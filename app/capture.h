#pragma once

// sfd-capture: the show rendered on the headless backend in virtual time,
// frame by frame, and encoded by ffmpeg into a video file with the music.

#include "clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct CaptureOptions {
    int width { 1920 };
    int height { 1080 };
    int fps { 60 };
    std::string out { "skullfizz.mp4" };
    // Shortens the capture; never lengthens it past the show's end.
    std::optional<Micros> duration;
};

std::string CaptureUsage();

// Reads the command line; on a bad argument returns nothing and says why.
std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args, std::string& error);

// Frame k is taken this long after the music started (rounded down to the
// microsecond, so frames never drift).
constexpr Micros FrameMoment(std::int64_t k, int fps) { return k * 1000000 / fps; }
// How many frames start within `length`.
constexpr std::int64_t FramesWithin(Micros length, int fps) { return (length * fps + 999999) / 1000000; }

// The executable that a shell would run for `name`, searched on PATH.
std::optional<std::string> FindOnPath(const std::string& name);

// ffmpeg's arguments: raw frames on standard input, the music file as the
// sound, both starting at frame 0; the sound cut (or padded) to `frames`.
std::vector<std::string> EncoderArguments(const std::string& ffmpeg, const CaptureOptions& options,
    const std::string& music, std::int64_t frames);

// BT.709 studio-swing YUV 4:2:0 of a picture in cairo's RGB24 layout (bytes
// B, G, R, X): the Y plane, then U and V, each the mean of 2x2 pixels. The
// sides must be even.
void ConvertToYuv420(const unsigned char* pixels, std::size_t stride, int width, int height, unsigned char* out);

// A child process reading what we write on its standard input.
class EncoderPipe {
public:
    EncoderPipe() = default;
    ~EncoderPipe();
    EncoderPipe(const EncoderPipe&) = delete;
    EncoderPipe& operator=(const EncoderPipe&) = delete;

    // False (with Error()) when the process could not be started.
    bool Start(const std::vector<std::string>& argv);
    // Sends one frame: the surface's pixels (cairo RGB24, `stride` bytes a
    // row) as BT.709 4:2:0. The pipe is handed references to our own pages
    // (vmsplice) instead of a copy; a changed frame is converted once, into
    // a buffer that the pipe can no longer be holding, and an unchanged one
    // is the last buffer again.
    bool SendFrame(const unsigned char* pixels, std::size_t stride, int width, int height, bool changed);
    // Closes the input and waits for the process; true when it exited 0.
    bool Finish();
    const std::string& Error() const { return m_error; }

private:
    // All of it, however the pipe splits it up; false once the reader has gone.
    bool Splice(const unsigned char* data, std::size_t size);

    pid_t m_pid { -1 };
    int m_fd { -1 };
    std::size_t m_pipe_bytes { 0 };
    std::string m_error;
    struct FreeBuffer {
        void operator()(unsigned char* buffer) const { std::free(buffer); }
    };
    std::vector<std::unique_ptr<unsigned char, FreeBuffer>> m_buffers;
    std::size_t m_current { 0 };
    bool m_has_frame { false };
};

// Frames done out of the total on standard error, redrawn a few times a
// second, and the closing summary.
class ProgressBar {
public:
    explicit ProgressBar(std::int64_t total);
    void Update(std::int64_t done);
    void Finish(std::int64_t done, int fps, const std::string& out);

private:
    void Draw(std::int64_t done);

    using Wall = std::chrono::steady_clock;
    std::int64_t m_total;
    Wall::time_point m_start;
    Wall::time_point m_last_draw;
    bool m_terminal;
};

// The whole run; returns the exit code.
int RunCapture(const CaptureOptions& options);
