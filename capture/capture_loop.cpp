#include "capture_loop.h"

#include "Unit1.h"
#include "application.h"
#include "encoder.h"
#include "headless_backend.h"
#include "output_file.h"
#include "program.h"
#include "stop_signal.h"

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
int Abandon(const std::string& cause, EncoderPipe& encoder, OutputFile& out, ProgressBar* progress)
{
    encoder.Stop();
    out.Discard();
    if (progress)
        progress->EndLine();
    int signal = StopSignal();
    Fail((signal ? "stopped by " + SignalName(signal) : cause) + "; " + out.Untouched());
    return signal ? 128 + signal : 1;
}

int Capture(const CaptureOptions& options, ProgramScope& program, HeadlessBackend& backend, const std::string& ffmpeg)
{
    // A capture that starts further in plays the show up to there first,
    // unseen, as the demo's rehearsal does.
    if (!program.Start(options.start_at) || !backend.Errors().empty() || backend.Music().plays == 0) {
        Fail(backend.Errors().empty() ? "the show did not start" : backend.Errors().front().text);
        return 1;
    }
    Application->ShowMainForm();
    // Frame 0 is taken when the demo starts the music, or at the rehearsed
    // moment, and the sound of the file starts with it. The show runs on the
    // rehearsal's clock, the music's moment is the back end's.
    Micros played_at = backend.Music().played_at;
    Micros into_track = options.start_at ? backend.GetClock().Now() - played_at : 0;
    Micros t0 = options.start_at ? program.Machine().GetClock().Now() : played_at;
    Micros box_t0 = played_at + into_track;
    const std::string& music_path = backend.Music().opened.front();

    // The show ends 2 s after the exit button appears. Its cue timer starts
    // with the sequence, and the sequence with Timer6's first tick, which
    // the creation handler started together with the music.
    Micros button_at = MillisToMicros(std::int64_t(Form1->Timer6->Interval())) + ShowEnd();
    Micros length = button_at + MillisToMicros(2000) - into_track;
    if (options.duration && *options.duration < length)
        length = *options.duration;
    std::int64_t frames = FramesWithin(length, options.fps);

    OutputFile out(options.out);
    EncoderPipe encoder;
    if (StopSignal())
        return Abandon({}, encoder, out, nullptr);
    if (!out.Create())
        return Abandon(out.Error(), encoder, out, nullptr);
    if (!encoder.Start(EncoderArguments(ffmpeg, options, music_path, frames, out.TemporaryPath(), into_track)))
        return Abandon(encoder.Error(), encoder, out, nullptr);
    ProgressBar progress(frames);
    std::size_t errors_seen = backend.Errors().size();
    std::int64_t done = 0;
    std::uint64_t last_presents = 0;
    for (; done < frames; ++done) {
        if (StopSignal())
            return Abandon({}, encoder, out, &progress);
        Application->RunUntil(t0 + FrameMoment(done, options.fps));
        OffscreenSurface::PixelRows pixels = backend.Pixels().Rows();
        // Whatever changes on screen is presented, so no present, no change.
        std::uint64_t presents = backend.Pixels().PresentCount();
        bool changed = presents != last_presents;
        last_presents = presents;
        if (!encoder.SendFrame(pixels.data, pixels.stride, options.width, options.height, changed)) {
            // ffmpeg's exit status says more than the broken pipe.
            encoder.Finish();
            return Abandon(encoder.Error(), encoder, out, &progress);
        }
        progress.Update(done + 1);
    }
    if (!encoder.Finish() || StopSignal())
        return Abandon(encoder.Error(), encoder, out, &progress);
    if (!out.Commit())
        return Abandon(out.Error(), encoder, out, &progress);
    progress.Finish(done, options.fps, options.out);
    int code = 0;
    // The demo would have shown these in its error box, so the video is not
    // what a viewer saw.
    for (std::size_t i = errors_seen; i < backend.Errors().size(); ++i) {
        Fail("the show reported at " + std::to_string((backend.Errors()[i].at - box_t0) / 1000)
            + " ms: " + backend.Errors()[i].text);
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
    // The music is checked and probed as the demo does it, for its errors,
    // but heard nowhere: no sound device is opened.
    HeadlessBackend backend(options.width, options.height);
    backend.music_opener = OpenTrackWithoutDevice;
    ProgramScope program(backend);
    return Capture(options, program, backend, *ffmpeg);
}
