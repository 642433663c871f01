#include "pulse_show.h"

#include "show_run.h"

#include "trace_log.h"

#include "support/process.h"
#include "support/pulse.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace support;

namespace {

constexpr int kRate = 44100;

struct Cue {
    const char* timer;
    std::int64_t interval_ms;
    const char* caption;
};

// The countdown: the track has an attack on each of these cues.
constexpr Cue kCountdown[] = { { "Timer13", 17598, "THREE" }, { "Timer14", 18568, "TWO" }, { "Timer15", 19420, "ONE" },
    { "Timer16", 20169, "HONK HONK!" } };

// "Latency: 23219 usec" lines of pactl's listing, in µs.
std::vector<double> Latencies(const std::string& listing)
{
    std::vector<double> found;
    std::size_t at = 0;
    while ((at = listing.find("Latency: ", at)) != std::string::npos) {
        at += 9;
        found.push_back(std::atof(listing.c_str() + at));
    }
    return found;
}

// What the daemon says the stream holds at this moment, its "Buffer
// Latency" and its "Sink Latency": the delay from handing a sample to the
// stream to the sink's output.
std::optional<double> StreamLatencyMicros(const PulseServer& pulse, const fs::path& dir)
{
    Launch list;
    list.argv = { PACTL_EXECUTABLE, "--server=" + pulse.Address(), "list", "sink-inputs" };
    list.env = pulse.ClientEnvironment();
    list.out = dir / "pactl.txt";
    Child pactl(std::move(list));
    if (!pactl.Wait(10s))
        return std::nullopt;
    auto latencies = Latencies(support::ReadWholeFile(dir / "pactl.txt"));
    if (latencies.size() != 2)
        return std::nullopt;
    return latencies[0] + latencies[1];
}

} // namespace

PulseShowRecord PlayPulseShow(int buffer_frames, int seconds, bool busy, const fs::path& keep)
{
    std::fprintf(stderr, "sfd-bench: PulseAudio, %d-frame buffer, %s, %d s from the first frame\n", buffer_frames,
        busy ? "two CPU burners" : "no other load", seconds);
    TempDir dir("sfd-bench-pulse");
    const fs::path& d = dir.Path();
    fs::path track = fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3";
    fs::copy_file(track, d / "skullfizz.mp3");

    PulseServer pulse({ .executable = PULSEAUDIO_EXECUTABLE, .dir = d / "pulse", .debug_log = true });
    XvfbOptions x_options;
    x_options.executable = XVFB_EXECUTABLE;
    x_options.log = d / "xvfb.log";
    x_options.start_timeout = 15s;
    Xvfb display(x_options);

    std::vector<std::unique_ptr<Child>> burners;
    for (int i = 0; i < (busy ? 2 : 0); ++i) {
        Launch burn;
        burn.argv = { "/bin/sh", "-c", "while :; do :; done" };
        burners.push_back(std::make_unique<Child>(std::move(burn)));
    }

    Launch launch = SfdLaunch(d);
    auto client = pulse.ClientEnvironment();
    launch.env.insert(launch.env.end(), client.begin(), client.end());
    launch.env.push_back({ "DISPLAY", display.Name() });
    launch.env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
    if (buffer_frames)
        launch.env.push_back({ "SFD_AUDIO_FRAMES", std::to_string(buffer_frames) });
    Child sfd(std::move(launch));

    auto deadline = Clock::now() + 20s;
    while (!HasFirstFrame(d / "trace.txt")) {
        if (!sfd.Running() || Clock::now() > deadline)
            throw std::runtime_error("sfd under PulseAudio showed no frame (" + DescribeStatus(sfd.Wait(0s)) + ")");
        SleepUntil(MonotonicMicros() + 5000);
    }
    // The stream's latency, once it has settled, well before the countdown.
    std::int64_t first_frame = MonotonicMicros();
    SleepUntil(first_frame + std::int64_t(std::min(seconds, 8)) * 1000000);
    std::optional<double> latency = StreamLatencyMicros(pulse, d);
    SleepUntil(first_frame + std::int64_t(seconds) * 1000000);
    std::int64_t escape = MonotonicMicros();
    auto status = EndWithEscape(sfd, display.Name());
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("sfd under PulseAudio did not end cleanly on Escape");
    double exit_ms = double(MonotonicMicros() - escape) / 1000.0;
    burners.clear();

    PulseShowRecord show;
    show.buffer_frames = buffer_frames;
    show.busy = busy;
    show.underruns = CountUnderruns(pulse.Log());
    TraceLog trace = TraceLog::Read(d / "trace.txt");
    // Without underruns the track runs at the sink's pace: song time T is
    // heard at the moment a buffer was asked for, plus the stream's
    // latency, plus T less where that buffer starts in the track. The
    // buffer is the one before which the program moved the track to meet
    // the show, or else the first (after the start the program skipped).
    const TraceEvent* first = trace.First("!audio_first");
    const TraceEvent* opened = trace.First("audio_open");
    const TraceEvent* aligned = trace.First("audio_align");
    std::optional<double> anchor_us;
    double anchor_song_us = 0;
    if (aligned) {
        anchor_us = double(aligned->t);
        anchor_song_us = double(aligned->b) * 1e6 / kRate;
    } else if (first) {
        anchor_us = double(first->t);
        anchor_song_us = opened ? double(opened->b) * 1e6 / kRate : 0;
    }
    for (const auto& cue : kCountdown) {
        std::optional<double> offset;
        const TraceEvent* tick = trace.First("tick", cue.timer);
        const TraceEvent* paint = tick ? trace.First("paint", {}, tick->t) : nullptr;
        if (anchor_us && paint && latency)
            offset
                = (*anchor_us + *latency + double(cue.interval_ms) * 1000 - anchor_song_us - double(paint->t)) / 1000.0;
        show.cue_offsets_ms.push_back(offset);
    }
    show.latency_ms = latency ? std::optional<double>(*latency / 1000.0) : std::nullopt;
    show.exit_ms = exit_ms;
    if (!keep.empty()) {
        fs::create_directories(keep);
        std::string name = "pulse-" + std::to_string(buffer_frames) + (busy ? "-busy" : "-quiet");
        fs::copy_file(pulse.Log(), keep / (name + ".log"), fs::copy_options::overwrite_existing);
        fs::copy_file(d / "trace.txt", keep / (name + "-trace.txt"), fs::copy_options::overwrite_existing);
    }
    return show;
}

std::vector<Figure> PulseShowFigures(const PulseShowRecord& show, bool with_goals, std::vector<std::string>& remarks)
{
    std::string suffix = "_";
    suffix += std::to_string(show.buffer_frames);
    if (show.busy) {
        Figure underruns { "pulse_underruns_busy" + suffix, double(show.underruns), "count", "-", {}, 0, true };
        if (with_goals) {
            underruns.goal = "0";
            underruns.meets = [](double v) { return v == 0; };
        }
        return { underruns };
    }
    std::optional<double> lowest, highest;
    std::string text = "audio minus picture at the countdown (" + std::to_string(show.buffer_frames) + " frames):";
    for (std::size_t i = 0; i < show.cue_offsets_ms.size(); ++i) {
        const auto& offset = show.cue_offsets_ms[i];
        char part[64];
        std::snprintf(part, sizeof part, " %s %s", kCountdown[i].caption,
            offset ? (std::to_string(int(std::lround(*offset))) + " ms").c_str() : "n/a");
        text += part;
        if (offset) {
            lowest = lowest ? std::min(*lowest, *offset) : *offset;
            highest = highest ? std::max(*highest, *offset) : *offset;
        }
    }
    if (show.latency_ms)
        text += " (stream latency " + std::to_string(int(std::lround(*show.latency_ms))) + " ms)";
    remarks.push_back(text);
    std::optional<double> worst;
    if (lowest && highest)
        worst = std::max(std::fabs(*lowest), std::fabs(*highest));
    Figure offset { "pulse_av_offset_max_ms" + suffix, worst, "ms", "-", {}, 2, true };
    if (with_goals) {
        offset.goal = "<= 15";
        offset.meets = [](double v) { return v <= 15.0; };
    }
    Figure underruns { "pulse_underruns_quiet" + suffix, double(show.underruns), "count", "-", {}, 0, false };
    return { offset, underruns };
}

StalledServerRecord PlayStalledServer()
{
    StalledServerRecord record;
    for (bool stopped_before : { false, true }) {
        std::fprintf(stderr, "sfd-bench: PulseAudio stopped %s\n", stopped_before ? "before the start" : "mid-show");
        TempDir dir("sfd-bench-stalled");
        const fs::path& d = dir.Path();
        fs::copy_file(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3", d / "skullfizz.mp3");
        PulseServer pulse({ .executable = PULSEAUDIO_EXECUTABLE, .dir = d / "pulse" });
        XvfbOptions x_options;
        x_options.executable = XVFB_EXECUTABLE;
        x_options.log = d / "xvfb.log";
        Xvfb display(x_options);
        if (stopped_before)
            pulse.Stop();
        Launch launch = SfdLaunch(d);
        auto client = pulse.ClientEnvironment();
        launch.env.insert(launch.env.end(), client.begin(), client.end());
        launch.env.push_back({ "DISPLAY", display.Name() });
        launch.env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
        Child sfd(std::move(launch));
        const char* awaited = stopped_before ? "!error_box" : "!first_present";
        auto deadline = Clock::now() + 40s;
        while (!TraceLog::Read(d / "trace.txt").First(awaited)) {
            if (!sfd.Running() || Clock::now() > deadline)
                throw std::runtime_error(std::string("sfd under a stopped PulseAudio showed no ") + awaited);
            SleepUntil(MonotonicMicros() + 5000);
        }
        if (stopped_before) {
            const TraceEvent* box = TraceLog::Read(d / "trace.txt").First("!error_box");
            record.start_to_box_ms = double(box->t - sfd.SpawnMicros()) / 1000.0;
            continue; // the guards end it
        }
        SleepUntil(MonotonicMicros() + 2000000);
        pulse.Stop();
        SleepUntil(MonotonicMicros() + 500000);
        std::int64_t escape = MonotonicMicros();
        auto status = EndWithEscape(sfd, display.Name());
        if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            record.exit_ms = double(MonotonicMicros() - escape) / 1000.0;
    }
    return record;
}

std::vector<Figure> StalledServerFigures(const StalledServerRecord& record, const PulseShowRecord& quiet)
{
    return {
        { "exit_after_escape_ms", quiet.exit_ms, "ms", "-", {}, 0, true },
        { "exit_after_escape_stalled_ms", record.exit_ms, "ms", "< 1000", [](double v) { return v < 1000; }, 0, true },
        { "start_to_box_stalled_ms", record.start_to_box_ms, "ms", "< 3000", [](double v) { return v < 3000; }, 0,
            true },
    };
}
