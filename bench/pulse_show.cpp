#include "bench/pulse_show.h"

#include "bench/av_check.h"
#include "bench/show_run.h"
#include "bench/trace_log.h"
#include "support/monitor_recorder.h"
#include "support/screen_watch.h"

#include "bench/stats.h"
#include "media/music_alignment.h"
#include "sdl/sdl_audio.h"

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

// The countdown and the thanks: the track has a hit on each of these cues.
// Their song times are the cues' intervals, read from the run's trace.
struct Hit {
    const char* timer;
    const char* caption;
};
constexpr Hit kHits[] = { { "Timer13", "THREE" }, { "Timer14", "TWO" }, { "Timer15", "ONE" },
    { "Timer16", "HONK HONK!" }, { "Timer35", "THANK YOU FOR WATCHING!" } };
// The first four, whose figure the trace gives.
constexpr std::size_t kCountdown = 4;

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
std::optional<double> StreamLatencyMicros(const PulseServer& pulse)
{
    Launch list;
    list.argv = { PACTL_EXECUTABLE, "--server=" + pulse.Address(), "list", "sink-inputs" };
    list.env = pulse.ClientEnvironment();
    RunResult pactl = RunToEnd(std::move(list), 10s);
    if (pactl.code != 0)
        return std::nullopt;
    auto latencies = Latencies(pactl.out);
    if (latencies.size() != 2)
        return std::nullopt;
    return latencies[0] + latencies[1];
}

// The monitor's recording and the damage, for a closer look.
void KeepOutside(const fs::path& stem, const MonitorRecording& recording, const std::vector<ScreenDamage>& damage)
{
    KeepRecording(stem, recording);
    if (std::FILE* out = std::fopen((stem.string() + "-damage.csv").c_str(), "w")) {
        std::fprintf(out, "arrival_us,server_ms,x,y,width,height\n");
        for (const auto& d : damage)
            std::fprintf(out, "%lld,%lld,%d,%d,%d,%d\n", (long long)d.arrival_us, (long long)d.server_ms, d.x, d.y,
                d.width, d.height);
        std::fclose(out);
    }
}

// The sink latency that the first playback stream asked for: "Requested
// latency=11.61 ms" in the daemon's debug log.
std::optional<double> RequestedSinkLatencyMs(const fs::path& log)
{
    std::string text = support::ReadWholeFile(log);
    std::size_t at = text.find("Requested latency=");
    if (at == std::string::npos)
        return std::nullopt;
    return std::atof(text.c_str() + at + 18);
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

    // The quiet show is also watched from outside, from before the program
    // starts; the busy one is left alone, as the watchers' threads would
    // take their share of the busy machine from the program's sound. SDL
    // asks for a stream of one device buffer and lets the daemon choose its
    // minimum request, a quarter of that but at most 20 ms; the daemon asks
    // the sink for half of what is left over two of those. The recorder
    // asks for the same.
    std::optional<ScreenWatch> screen;
    std::optional<MonitorRecorder> monitor;
    double buffer_us = double(buffer_frames ? buffer_frames : kDeviceBufferFrames) * 1e6 / kRate;
    auto sink_latency_us = std::int64_t((buffer_us - 2 * std::min(buffer_us / 4, 20000.0)) / 2);
    if (!busy) {
        screen.emplace(display.Name());
        monitor.emplace(pulse.Address(), PulseServer::kMonitor, sink_latency_us);
        // The null sink renders two seconds ahead at once when it loads, and
        // a stream that comes before those are over waits for them: its
        // sound starts up to two seconds late, and the trace cannot tell
        // whenever the program's first buffer already held music. Its
        // monitor lets the first of that go when it is over.
        if (!monitor->AwaitFirstRead(5000000))
            throw std::runtime_error("the null sink's monitor gave no sound within 5 s");
    }

    Launch launch = SfdLaunch(d);
    auto client = pulse.ClientEnvironment();
    launch.env.insert(launch.env.end(), client.begin(), client.end());
    launch.env.push_back({ "DISPLAY", display.Name() });
    launch.env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
    if (buffer_frames)
        launch.env.push_back({ "SFD_AUDIO_FRAMES", std::to_string(buffer_frames) });
    Child sfd(std::move(launch));

    auto deadline = support::SteadyClock::now() + 20s;
    while (!HasFirstFrame(d / "trace.txt")) {
        if (!sfd.Running() || support::SteadyClock::now() > deadline)
            throw std::runtime_error("sfd under PulseAudio showed no frame (" + DescribeStatus(sfd.Wait(0s)) + ")");
        SleepUntil(MonotonicMicros() + 5000);
    }
    // The stream's latency, once it has settled, well before the countdown.
    std::int64_t first_frame = MonotonicMicros();
    SleepUntil(first_frame + std::int64_t(std::min(seconds, 8)) * 1000000);
    std::optional<double> latency = StreamLatencyMicros(pulse);
    SleepUntil(first_frame + std::int64_t(seconds) * 1000000);
    MonitorRecording recording;
    std::vector<ScreenDamage> damage;
    if (monitor)
        recording = monitor->Finish();
    if (screen)
        damage = screen->Finish();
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
    const TraceRecord* first = trace.First("!audio_first");
    const TraceRecord* opened = trace.First("audio_open");
    const TraceRecord* aligned = trace.First("audio_align");
    std::optional<double> anchor_us;
    double anchor_song_us = 0;
    if (aligned) {
        // After the silence the program put in before it, if any.
        anchor_us = double(aligned->t) + double(std::max<std::int64_t>(-aligned->a, 0)) * 1e6 / kRate;
        anchor_song_us = double(aligned->b) * 1e6 / kRate;
    } else if (first) {
        anchor_us = double(first->t);
        anchor_song_us = opened ? double(opened->b) * 1e6 / kRate : 0;
    }
    auto heard_by_trace = [&](double song_us) -> std::optional<double> {
        if (!anchor_us || !latency)
            return std::nullopt;
        return *anchor_us + *latency + song_us - anchor_song_us;
    };
    // A hit whose cue the trace does not show started is not heard for
    // (CheckAv skips a song time before the track).
    std::vector<AvCue> hits;
    auto cues = SequenceCues(trace);
    for (const Hit& hit : kHits) {
        auto started
            = std::find_if(cues.begin(), cues.end(), [&](const SequenceCue& c) { return c.timer == hit.timer; });
        hits.push_back({ hit.timer, started == cues.end() ? -1 : started->interval_ms, hit.caption });
    }
    AvCheck check;
    check.cues.resize(hits.size());
    if (monitor) {
        const std::vector<float>& music = TrackMono(track.string());
        std::int64_t screen_area = std::int64_t(x_options.width) * x_options.height;
        check = CheckAv(recording, damage, screen_area, trace, hits, music);
    }
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const AvCue& cue = hits[i];
        const AvCueCheck& outside = check.cues[i];
        std::optional<double> offset, heard_difference, shown_difference;
        const TraceRecord* tick = trace.First("tick", cue.timer);
        const TraceRecord* paint = tick ? trace.First("paint", {}, tick->t) : nullptr;
        auto heard = cue.interval_ms < 0 ? std::nullopt : heard_by_trace(double(cue.interval_ms) * 1000);
        if (heard && paint)
            offset = (*heard - double(paint->t)) / 1000.0;
        if (heard && outside.heard_us)
            heard_difference = (*outside.heard_us - *heard) / 1000.0;
        if (paint && outside.shown_us)
            shown_difference = (*outside.shown_us - double(paint->t)) / 1000.0;
        show.cue_offsets_ms.push_back(offset);
        show.independent_offsets_ms.push_back(outside.OffsetMs());
        show.heard_difference_ms.push_back(heard_difference);
        show.shown_difference_ms.push_back(shown_difference);
        if (outside.frame)
            show.worst_score = std::min(show.worst_score, outside.score);
    }
    // The terms, from outside against the show's own clock.
    if (const TraceRecord* start = trace.First("tick", "Timer6"); start && monitor) {
        std::vector<double> sound, picture, latency_ms;
        for (std::size_t i = 0; i < kCountdown && i < hits.size(); ++i) {
            double due = double(start->b + hits[i].interval_ms * 1000);
            if (check.cues[i].heard_us)
                sound.push_back((*check.cues[i].heard_us - due) / 1000.0);
            if (check.cues[i].shown_us)
                picture.push_back((*check.cues[i].shown_us - due) / 1000.0);
        }
        for (const TraceRecord* fill : trace.All("audio_fill")) {
            if (fill->t < start->b + MusicAlignment::kGlideTime + 1000000)
                continue;
            auto frame = check.path.RecordingFrameOf(fill->b);
            auto clock = frame ? CaptureClock(recording, *frame - 2 * kRate, *frame + 2 * kRate) : std::nullopt;
            if (clock)
                latency_ms.push_back((clock->Value(double(*frame)) - double(fill->t)) / 1000.0);
        }
        show.sound_after_clock_ms = Stats::Median(sound);
        show.picture_after_clock_ms = Stats::Median(picture);
        show.heard_latency_ms = Stats::Median(latency_ms);
    }
    if (const TraceRecord* play = trace.First("play"); play && first)
        show.play_to_audio_ms = double(first->t - play->t) / 1000.0;
    if (check.first_sound_us && aligned && latency) {
        // The first music heard is the buffer the program put the track in
        // place before.
        double heard = double(aligned->t) + *latency + double(std::max<std::int64_t>(-aligned->a, 0)) * 1e6 / kRate;
        show.first_sound_difference_ms = (*check.first_sound_us - heard) / 1000.0;
    }
    if (check.clock) {
        show.clock_rate_ppm = (check.clock->slope * kRate / 1e6 - 1) * 1e6;
        show.clock_spread_ms = check.clock->spread / 1000.0;
        show.clock_reads_kept = check.clock->used;
    }
    show.clock_reads = recording.reads.size();
    show.recorder_latency_ms = double(sink_latency_us) / 1000.0;
    show.program_sink_latency_ms = RequestedSinkLatencyMs(pulse.Log());
    show.latency_ms = latency ? std::optional<double>(*latency / 1000.0) : std::nullopt;
    show.exit_ms = exit_ms;
    if (!keep.empty()) {
        fs::create_directories(keep);
        std::string name = "pulse-" + std::to_string(buffer_frames) + (busy ? "-busy" : "-quiet");
        fs::copy_file(pulse.Log(), keep / (name + ".log"), fs::copy_options::overwrite_existing);
        fs::copy_file(d / "trace.txt", keep / (name + "-trace.txt"), fs::copy_options::overwrite_existing);
        if (monitor)
            KeepOutside(keep / name, recording, damage);
    }
    return show;
}

namespace {

std::string Text(const char* format, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

std::string Millis(const std::optional<double>& value)
{
    return value ? std::to_string(int(std::lround(*value))) + " ms" : "n/a";
}

// "THREE -2 ms TWO -3 ms ...", and the largest magnitude of the first
// `count` values, when all of those are there.
std::string PerCue(const std::vector<std::optional<double>>& values, std::size_t count, std::optional<double>& worst)
{
    std::string text;
    bool all = true;
    for (std::size_t i = 0; i < values.size() && i < std::size(kHits); ++i) {
        text += std::string(" ") + kHits[i].caption + " " + Millis(values[i]);
        if (i >= count)
            continue;
        all = all && values[i];
        if (values[i])
            worst = std::max(worst.value_or(0), std::fabs(*values[i]));
    }
    if (!all)
        worst.reset();
    return text;
}

} // namespace

std::vector<Figure> PulseShowFigures(const PulseShowRecord& show, bool with_goals, std::vector<std::string>& remarks)
{
    std::string frames = std::to_string(show.buffer_frames);
    std::string suffix = "_" + frames;
    std::string run = frames + " frames, " + (show.busy ? "busy" : "quiet");
    std::optional<double> ignored, independent;
    if (show.busy) {
        Figure underruns { "pulse_underruns_busy" + suffix, double(show.underruns), "count", "-", {}, 0, true };
        if (with_goals) {
            underruns.goal = "0";
            underruns.meets = [](double v) { return v == 0; };
        }
        return { underruns };
    }
    std::string outside = PerCue(show.independent_offsets_ms, std::size(kHits), independent);
    char clock[160];
    std::snprintf(clock, sizeof clock,
        "; its first sound %s from the trace's; capture clock %+.0f ppm, reads %.2f ms off it, %zu of %zu kept; worst "
        "alignment %.3f",
        Millis(show.first_sound_difference_ms).c_str(), show.clock_rate_ppm.value_or(NAN),
        show.clock_spread_ms.value_or(NAN), show.clock_reads_kept, show.clock_reads, show.worst_score);
    remarks.push_back("audio minus picture from outside (" + run + "):" + outside + clock);
    if (!show.program_sink_latency_ms || std::fabs(*show.program_sink_latency_ms - show.recorder_latency_ms) > 0.05)
        remarks.push_back(Text("the recorder asked the sink for %.2f ms, the program for %.2f ms (%s)",
            show.recorder_latency_ms, show.program_sink_latency_ms.value_or(NAN), run.c_str()));
    char first[64];
    std::snprintf(
        first, sizeof first, " (the first music %.1f ms after the play)", show.play_to_audio_ms.value_or(NAN));
    remarks.push_back("outside less trace (" + run + "), sound:" + PerCue(show.heard_difference_ms, 0, ignored)
        + "; picture:" + PerCue(show.shown_difference_ms, 0, ignored) + first);
    std::optional<double> worst;
    std::string text
        = "audio minus picture from the trace (" + run + "):" + PerCue(show.cue_offsets_ms, kCountdown, worst);
    if (show.latency_ms)
        text += " (stream latency " + Millis(show.latency_ms) + ")";
    remarks.push_back(text);
    Figure offset { "pulse_av_offset_max_ms" + suffix, worst, "ms", "-", {}, 2, true };
    Figure checked { "pulse_av_offset_independent_max_ms" + suffix, independent, "ms", "-", {}, 2, true };
    // The goal is the measurement from outside: the trace's figure takes the
    // daemon's latency at one moment for that at the buffer the program
    // moved the track before, and the latency is a sawtooth a buffer high.
    if (with_goals) {
        checked.goal = "<= 5";
        checked.meets = [](double v) { return v <= 5.0; };
    }
    Figure underruns { "pulse_underruns_quiet" + suffix, double(show.underruns), "count", "-", {}, 0, false };
    // The machine's own terms: the device's latency, which the program takes
    // for 7/8 of its buffer, and the sound and the captions against the
    // show's clock, which the program has the sound wait 5.5 ms for.
    Figure heard_latency { "pulse_heard_latency_ms" + suffix, show.heard_latency_ms, "ms", "-", {}, 1, true };
    Figure sound { "pulse_sound_after_clock_ms" + suffix, show.sound_after_clock_ms, "ms", "-", {}, 1, true };
    Figure picture { "pulse_picture_after_clock_ms" + suffix, show.picture_after_clock_ms, "ms", "-", {}, 1, true };
    return { offset, checked, heard_latency, sound, picture, underruns };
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
        auto deadline = support::SteadyClock::now() + 40s;
        while (!TraceLog::Read(d / "trace.txt").First(awaited)) {
            if (!sfd.Running() || support::SteadyClock::now() > deadline)
                throw std::runtime_error(std::string("sfd under a stopped PulseAudio showed no ") + awaited);
            SleepUntil(MonotonicMicros() + 5000);
        }
        if (stopped_before) {
            const TraceRecord* box = TraceLog::Read(d / "trace.txt").First("!error_box");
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
