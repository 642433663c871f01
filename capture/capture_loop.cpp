#include "capture/capture_loop.h"

#include "app/Unit1.h"
#include "capture/encoder.h"
#include "capture/output_file.h"
#include "capture/show_frames.h"
#include "capture/stop_signal.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

std::string MinSec(double seconds)
{
    long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}

ProgressBar::ProgressBar(std::int64_t total)
    : m_total(total)
    , m_start(Wall::now())
    , m_last_draw(m_start)
    , m_terminal(isatty(STDERR_FILENO))
{
}

void ProgressBar::Update(std::int64_t done)
{
    auto now = Wall::now();
    // A terminal redraws in place four times a second; a log gets a line
    // every five seconds.
    if (now - m_last_draw < (m_terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(5)))
        return;
    m_last_draw = now;
    Draw(done);
}

void ProgressBar::EndLine()
{
    if (m_terminal && m_drawn)
        std::fputc('\n', stderr);
    m_drawn = false;
}

void ProgressBar::Draw(std::int64_t done)
{
    m_drawn = true;
    double elapsed = std::chrono::duration<double>(Wall::now() - m_start).count();
    double fraction = m_total ? double(done) / double(m_total) : 1.0;
    constexpr int kWidth = 30;
    int filled = int(fraction * kWidth);
    std::string bar = std::string(std::size_t(filled), '#') + std::string(std::size_t(kWidth - filled), '.');
    std::string remaining = done ? MinSec(elapsed * double(m_total - done) / double(done)) : "?";
    std::fprintf(stderr, "%s[%s] %lld/%lld frames  elapsed %s  remaining %s%s", m_terminal ? "\r" : "", bar.c_str(),
        static_cast<long long>(done), static_cast<long long>(m_total), MinSec(elapsed).c_str(), remaining.c_str(),
        m_terminal ? "\033[K" : "\n");
    std::fflush(stderr);
}

void ProgressBar::Finish(std::int64_t done, int fps, const std::string& out)
{
    Draw(done);
    EndLine();
    double wall = std::chrono::duration<double>(Wall::now() - m_start).count();
    double video = double(done) / fps;
    std::fprintf(stderr, "sfd-capture: %lld frames, %.3f s of video in %.1f s (%.2fx real time), written to %s\n",
        static_cast<long long>(done), video, wall, wall > 0 ? video / wall : 0.0, out.c_str());
}

namespace {

void Fail(const std::string& text) { std::fprintf(stderr, "sfd-capture: %s\n", text.c_str()); }

// What ends a capture that has not finished: the encoder stopped, the
// temporary file removed, one line said. A stop signal that came meanwhile
// is the reason, whatever else failed because of it.
int Abandon(const std::string& cause, EncoderPipe& encoder, OutputFile& out, ProgressBar& progress)
{
    encoder.Stop();
    out.Discard();
    progress.EndLine();
    int signal = StopSignal();
    Fail((signal ? "stopped by " + SignalName(signal) : cause) + "; " + out.Untouched());
    return signal ? 128 + signal : 1;
}

int Capture(const CaptureOptions& options, const std::string& ffmpeg)
{
    ShowFrames show(options);
    std::string why;
    if (!show.Start(why)) {
        Fail(why);
        return 1;
    }
    std::int64_t frames = show.Count();

    // Before the encoder, which may pass on ffmpeg's last words as it goes.
    ProgressBar progress(frames);
    OutputFile out(options.out);
    // Whatever ffmpeg says, on a line of ours.
    EncoderPipe encoder([&progress](const std::string& line) {
        progress.EndLine();
        Fail("ffmpeg: " + line);
    });
    if (StopSignal())
        return Abandon({}, encoder, out, progress);
    if (!out.Create())
        return Abandon(out.Error(), encoder, out, progress);
    if (!encoder.Start(
            EncoderArguments(ffmpeg, options, show.TrackPath(), frames, out.TemporaryPath(), show.TrackOffset())))
        return Abandon(encoder.Error(), encoder, out, progress);
    const auto& errors = show.Errors();
    std::size_t errors_seen = errors.size();
    std::int64_t done = 0;
    for (; done < frames; ++done) {
        if (StopSignal())
            return Abandon({}, encoder, out, progress);
        bool changed = show.Advance(done);
        OffscreenSurface::PixelRows pixels = show.Pixels();
        if (!encoder.SendFrame(pixels.data, pixels.stride, options.width, options.height, changed)) {
            // ffmpeg's exit status says more than the broken pipe.
            encoder.Finish();
            return Abandon(encoder.Error(), encoder, out, progress);
        }
        progress.Update(done + 1);
    }
    if (!encoder.Finish() || StopSignal())
        return Abandon(encoder.Error(), encoder, out, progress);
    if (!out.Commit())
        return Abandon(out.Error(), encoder, out, progress);
    progress.Finish(done, options.fps, options.out);
    int code = 0;
    // The demo would have shown these in its error box, so the video is not
    // what a viewer saw.
    for (std::size_t i = errors_seen; i < errors.size(); ++i) {
        Fail("the show reported at " + std::to_string((errors[i].at - show.FirstFrameOnBackend()) / 1000)
            + " ms: " + errors[i].text);
        code = 1;
    }
    if (!options.duration && !Form1->Button1->Visible()) {
        Fail("the exit button had not appeared by the end");
        code = 1;
    }
    return code;
}

}

int RunCapture(const CaptureOptions& options)
{
    InstallStopSignals();
    auto ffmpeg = FindOnPath("ffmpeg");
    if (!ffmpeg) {
        Fail("ffmpeg was not found on PATH; install the Debian package ffmpeg (apt-get install ffmpeg)");
        return 1;
    }
    return Capture(options, *ffmpeg);
}
