#pragma once

// sfd-capture's encoder: ffmpeg found on PATH and started with raw frames on
// its standard input, the frames converted to YUV and spliced into the pipe.

#include "capture/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The executable that a shell would run for `name`, searched on PATH.
std::optional<std::string> FindOnPath(const std::string& name);

// ffmpeg's arguments: raw frames on standard input, the music file from
// `music_from` into it as the sound, both starting at frame 0; the sound
// cut (or padded) to `frames`; the video written to `out`.
std::vector<std::string> EncoderArguments(const std::string& ffmpeg, const CaptureOptions& options,
    const std::string& music, std::int64_t frames, const std::string& out, Micros music_from = 0);

// BT.709 studio-swing YUV 4:2:0 of a picture with one 32-bit word a pixel,
// 0x00RRGGBB (the offscreen surface's layout): the Y plane, then U and V,
// each the mean of 2x2 pixels. The sides must be even.
void ConvertToYuv420(const unsigned char* pixels, std::size_t stride, int width, int height, unsigned char* out);

// A child process reading what we write on its standard input. It ends with
// us: stopped by the destructor, and killed by the kernel should we be.
// A stop signal (stop_signal.h) interrupts every wait for it. What it says on
// its standard output or error is read as it comes, so it never blocks on
// that, and handed on a line at a time.
class EncoderPipe {
public:
    using LineSink = std::function<void(const std::string&)>;
    // `said` gets each of the process's lines, control characters replaced;
    // it is called from every member below, the destructor included.
    explicit EncoderPipe(LineSink said);
    // Stops the process unless Finish() has seen it end.
    ~EncoderPipe();
    EncoderPipe(const EncoderPipe&) = delete;
    EncoderPipe& operator=(const EncoderPipe&) = delete;

    // False (with Error()) when the process could not be started.
    bool Start(const std::vector<std::string>& argv);
    // Sends one frame: the surface's pixels (as ConvertToYuv420 reads them,
    // `stride` bytes a row) as BT.709 4:2:0. A changed frame is converted
    // once, and an unchanged one is the last buffer again. A frame of a
    // quarter of the pipe or more is handed over as references to our own
    // pages (vmsplice) instead of a copy, converted into a buffer that the
    // pipe can no longer be holding; a smaller one is copied into the pipe,
    // as the pages of the many that fit in it at once would cost a page each.
    bool SendFrame(const unsigned char* pixels, std::size_t stride, int width, int height, bool changed);
    // Closes the input and waits for the process; true when it exited 0.
    bool Finish();
    // Closes the input and ends the process: SIGTERM, then SIGKILL if it is
    // still there half a second later.
    void Stop();
    const std::string& Error() const { return m_error; }

private:
    // All of it, however the pipe splits it up; false once the reader has
    // gone or a stop signal came.
    bool Send(const unsigned char* data, std::size_t size);
    // Until the pipe has room or the process said something; false on a
    // stop signal.
    bool WaitForRoom();
    // Passes on the lines that have come, waiting up to `timeout_ms` for
    // some.
    void ReadMessages(int timeout_ms);
    // Once the process has gone: what is left, the last line even without
    // its newline.
    void EndMessages();
    void PassOn();
    void CloseInput();

    // ffmpeg's lines are short; anything longer is cut into pieces this long.
    static constexpr std::size_t kLongestLine = 4096;

    LineSink m_said;
    pid_t m_pid { -1 };
    int m_fd { -1 };
    int m_messages { -1 };
    std::string m_line;
    std::size_t m_pipe_bytes { 0 };
    bool m_splice { false };
    std::string m_error;
    struct FreeBuffer {
        void operator()(unsigned char* buffer) const { std::free(buffer); }
    };
    std::vector<std::unique_ptr<unsigned char, FreeBuffer>> m_buffers;
    std::size_t m_current { 0 };
    bool m_has_frame { false };
};
