// Plays the traced program under a private Xvfb, once through a whole show
// at 1080p and once more gently (--gentle), once, shorter, at 2160p, and
// once more at 1080p as a native Wayland client of a weston nested in the
// Xvfb; times sfd-flashes over the whole show at 1080p, as designed and
// gentle; and reports the figures.
//
//   sfd-bench [--full-seconds N] [--large-seconds N] [--wayland-seconds N] [--results FILE]
//             [--keep DIR] [--pulse-frames N,N,...] [--pulse-seconds N] [--only-pulse]
//             [--only-start] [--start-runs N] [--only-load] [--load-seconds N] [--load-unraised]
//             [--load-frames N,N,...]
//
// The sound of one more whole show goes through a private PulseAudio
// daemon while two CPU burners keep the machine busy, and of a shorter one
// on a quiet machine, for each device buffer size given (by default the
// program's own); the quiet one also records the null sink's monitor and
// watches the screen through X DAMAGE, for sound against picture from
// outside. The sound's first 14 s are recorded --start-runs times under
// PulseAudio and under PipeWire (through pipewire-pulse and through SDL's
// own driver), for its breaks in the first two seconds; and 25 s
// (--load-seconds) beside a CPU burner a core and beside three, with
// paplay playing the same track at another sink in the same run, for the
// breaks of both (--load-unraised: also with the program's sound thread
// left at its priority; --load-frames: device buffers to compare, paplay
// asking for the same). --only-pulse, --only-start and --only-load run
// only those.
// --keep copies each show's trace, log and /proc samples into DIR for a
// closer look, and of the PulseAudio shows the monitor's recording (raw
// s16le stereo at 44.1 kHz), its reads and the screen's damage.
// The seconds count from the first frame, which is within milliseconds of
// the sequence start.

#include "figures.h"
#include "proc_sample.h"
#include "pulse_show.h"
#include "screen_watch.h"
#include "show_run.h"
#include "sound_runs.h"
#include "trace_log.h"

#include "sdl_audio.h"
#include "support/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace support;

namespace {

std::string Tail(const fs::path& path, std::size_t count = 800)
{
    std::string text = support::ReadWholeFile(path);
    return text.size() > count ? text.substr(text.size() - count) : text;
}

enum class Stack { X11, Wayland };

void Keep(const fs::path& dir, const fs::path& keep, const ShowRecord& show, Stack stack)
{
    std::string size = std::to_string(show.height) + "p" + (stack == Stack::Wayland ? "-wayland" : "");
    fs::create_directories(keep);
    fs::copy_file(dir / "trace.txt", keep / ("trace-" + size + ".txt"), fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "sfd.log", keep / ("sfd-" + size + ".log"), fs::copy_options::overwrite_existing);
    if (std::FILE* out = std::fopen((keep / ("samples-" + size + ".csv")).c_str(), "w")) {
        std::fprintf(out, "seconds,cpu_s,rss_mb,hwm_mb\n");
        for (const auto& s : show.samples)
            std::fprintf(out, "%.3f,%.2f,%.3f,%.3f\n", double(s.t_us - show.samples.front().t_us) / 1e6, s.cpu_s,
                s.rss_mb, s.hwm_mb);
        std::fclose(out);
    }
}

// One show, ended with Escape `seconds` after its first frame. Throws when
// the program does not run through it; the guards end Xvfb and the program.
ShowRecord PlayShow(int width, int height, int seconds, const fs::path& keep, Stack stack = Stack::X11,
    std::vector<std::string> args = {})
{
    std::fprintf(stderr, "sfd-bench: %dx%d%s, %d s from the first frame\n", width, height,
        stack == Stack::Wayland ? " on Wayland" : "", seconds);
    TempDir dir("sfd-bench");
    const fs::path& d = dir.Path();
    fs::copy_file(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3", d / "skullfizz.mp3");
    XvfbOptions x_options;
    x_options.executable = XVFB_EXECUTABLE;
    x_options.width = width;
    x_options.height = height;
    x_options.log = d / "xvfb.log";
    x_options.start_timeout = 15s;
    Xvfb display(x_options);
    std::unique_ptr<Weston> weston;
    if (stack == Stack::Wayland) {
        WestonOptions options;
        options.executable = WESTON_EXECUTABLE;
        options.x_display = display.Name();
        options.width = width;
        options.height = height;
        options.dir = d;
        weston = std::make_unique<Weston>(options);
        // Its shell draws the desktop a moment after the socket appears.
        SleepUntil(MonotonicMicros() + 1000000);
    }

    Launch launch = SfdLaunch(d);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env.push_back({ "SDL_AUDIODRIVER", "disk" });
    launch.env.push_back({ "SDL_DISKAUDIOFILE", (d / "audio.raw").string() });
    if (weston) {
        launch.env.push_back({ "WAYLAND_DISPLAY", weston->Socket() });
        launch.env.push_back({ "XDG_RUNTIME_DIR", weston->RuntimeDir().string() });
        launch.env.push_back({ "SDL_VIDEODRIVER", "wayland" });
    } else
        launch.env.push_back({ "DISPLAY", display.Name() });
    // Every caption's moment on the screen from outside, on X11.
    std::optional<ScreenWatch> screen;
    if (!weston)
        screen.emplace(display.Name());
    Child sfd(std::move(launch));

    ShowRecord show;
    show.width = width;
    show.height = height;
    show.spawn_us = sfd.SpawnMicros();
    auto fail = [&](const std::string& what) {
        return std::runtime_error(what + " (" + DescribeStatus(sfd.Wait(0ms)) + ")\n" + Tail(d / "sfd.log"));
    };

    while (!HasFirstFrame(d / "trace.txt")) {
        if (!sfd.Running())
            throw fail("sfd ended before its first frame");
        if (MonotonicMicros() - show.spawn_us > 20000000)
            throw fail("no first frame within 20 s");
        SleepUntil(MonotonicMicros() + 5000);
    }

    // CPU and memory once a second from the first frame to the end.
    std::int64_t origin = MonotonicMicros();
    std::int64_t end = origin + std::int64_t(seconds) * 1000000;
    for (std::int64_t next = origin;; next = std::min(next + 1000000, end)) {
        SleepUntil(next);
        auto sample = SampleProcess(sfd.Pid());
        if (!sample || !sfd.Running())
            throw fail("sfd ended during the show");
        show.samples.push_back(*sample);
        if (next == end)
            break;
    }

    if (screen) {
        show.screen_area = screen->ScreenArea();
        show.damage = screen->Finish();
    }
    auto status = EndWithEscape(sfd, display.Name());
    if (!status)
        throw fail("sfd did not end on Escape");
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw fail("sfd ended badly after Escape");
    if (!keep.empty())
        Keep(d, keep, show, stack);
    show.trace = TraceLog::Read(d / "trace.txt");
    if (!show.trace.First("!exit"))
        throw fail("the trace has no end");
    return show;
}

int Number(const char* text)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!end || *end || value <= 0 || value > 3600)
        throw std::runtime_error(std::string("not a number of seconds: ") + text);
    return int(value);
}

std::vector<int> Numbers(const char* text)
{
    std::vector<int> numbers;
    std::string list = text;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t comma = std::min(list.find(',', start), list.size());
        std::string item = list.substr(start, comma - start);
        char* end = nullptr;
        long value = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || value < 64 || value > 65536)
            throw std::runtime_error("not a buffer size in frames: " + item);
        numbers.push_back(int(value));
        start = comma + 1;
    }
    return numbers;
}

} // namespace

int main(int argc, char** argv)
{
    // Escape at 95 s is past the last cue (93.275 s); 55 s at 2160p gives
    // about 300 flicker repaints (the flicker starts at 25.4 s).
    int full_seconds = 95;
    int large_seconds = 55;
    // Past the flicker's start and a stretch of the busy part.
    int wayland_seconds = 55;
    std::vector<int> pulse_frames = { kDeviceBufferFrames };
    int pulse_seconds = 95;
    bool only_pulse = false;
    bool only_start = false;
    bool only_load = false;
    int start_runs = 3;
    int load_seconds = 25;
    bool load_unraised = false;
    std::vector<int> load_frames = { kDeviceBufferFrames };
    struct sigaction stop { };
    stop.sa_handler = [](int) { g_interrupted = 1; };
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::string results = SFD_RESULTS_FILE;
    fs::path keep;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--full-seconds" && i + 1 < argc)
                full_seconds = Number(argv[++i]);
            else if (arg == "--large-seconds" && i + 1 < argc)
                large_seconds = Number(argv[++i]);
            else if (arg == "--wayland-seconds" && i + 1 < argc)
                wayland_seconds = Number(argv[++i]);
            else if (arg == "--results" && i + 1 < argc)
                results = argv[++i];
            else if (arg == "--keep" && i + 1 < argc)
                keep = argv[++i];
            else if (arg == "--pulse-frames" && i + 1 < argc)
                pulse_frames = Numbers(argv[++i]);
            else if (arg == "--pulse-seconds" && i + 1 < argc)
                pulse_seconds = Number(argv[++i]);
            else if (arg == "--only-pulse")
                only_pulse = true;
            else if (arg == "--only-start")
                only_start = true;
            else if (arg == "--start-runs" && i + 1 < argc)
                start_runs = Number(argv[++i]);
            else if (arg == "--only-load")
                only_load = true;
            else if (arg == "--load-seconds" && i + 1 < argc)
                load_seconds = Number(argv[++i]);
            else if (arg == "--load-unraised")
                load_unraised = true;
            else if (arg == "--load-frames" && i + 1 < argc)
                load_frames = Numbers(argv[++i]);
            else
                throw std::runtime_error(
                    "usage: sfd-bench [--full-seconds N] [--large-seconds N] [--wayland-seconds N] "
                    "[--results FILE] [--keep DIR] [--pulse-frames N,N,...] [--pulse-seconds N] "
                    "[--only-pulse] [--only-start] [--start-runs N] [--only-load] [--load-seconds N] "
                    "[--load-unraised]");
        }

        std::vector<std::string> remarks;
        std::vector<Figure> figures;
        bool only_sound = only_pulse || only_start || only_load;
        if (!only_sound) {
            figures = FullShowFigures(PlayShow(1920, 1080, full_seconds, keep), remarks);
            // The gentle show in the same run, for its cost beside the show's.
            std::vector<Figure> gentle
                = GentleFigures(PlayShow(1920, 1080, full_seconds, {}, Stack::X11, { "--gentle" }), figures, remarks);
            figures.insert(figures.end(), gentle.begin(), gentle.end());
            std::vector<Figure> large = LargeScreenFigures(PlayShow(3840, 2160, large_seconds, keep), remarks);
            auto after = std::find_if(
                figures.begin(), figures.end(), [](const Figure& f) { return f.name == "repaint_count_1080p"; });
            figures.insert(after == figures.end() ? after : after + 1, large.begin(), large.end());
            std::vector<Figure> wayland
                = WaylandFigures(PlayShow(1920, 1080, wayland_seconds, keep, Stack::Wayland), figures, remarks);
            figures.insert(figures.end(), wayland.begin(), wayland.end());
            // A rehearsal near the end: the catch-up before the window shows.
            std::vector<Figure> rehearsal
                = RehearsalFigures(PlayShow(1920, 1080, 4, {}, Stack::X11, { "--start-at", "90" }), remarks);
            auto start = std::find_if(
                figures.begin(), figures.end(), [](const Figure& f) { return f.name == "start_delay_c_ms"; });
            figures.insert(start == figures.end() ? start : start + 1, rehearsal.begin(), rehearsal.end());
        }
        // Underruns in a whole show on a busy machine; the sound against the
        // picture at the countdown (about 21 s in) and at THANK YOU FOR
        // WATCHING! (81.2 s) on a quiet one, where the start-up is not slowed
        // down by the load: 84 s, a whole show less its quiet last 11 s.
        std::optional<PulseShowRecord> quiet;
        for (int frames : only_sound && !only_pulse ? std::vector<int>() : pulse_frames) {
            for (bool busy : { true, false }) {
                ThrowIfInterrupted();
                auto show = PlayPulseShow(frames, busy ? pulse_seconds : std::min(pulse_seconds, 84), busy, keep);
                auto pulse = PulseShowFigures(show, frames == kDeviceBufferFrames, remarks);
                figures.insert(figures.end(), pulse.begin(), pulse.end());
                if (!busy && frames == kDeviceBufferFrames)
                    quiet = show;
            }
        }
        if (quiet) {
            ThrowIfInterrupted();
            auto stalled = StalledServerFigures(PlayStalledServer(), *quiet);
            figures.insert(figures.end(), stalled.begin(), stalled.end());
        }

        // The sound's first seconds, each way to a sound server in turn,
        // so that the machine's load falls on all of them alike.
        if (!only_sound || only_start) {
            std::vector<SoundPath> paths = { SoundPath::PulseAudio };
            if (auto missing = PipeWireMissing())
                remarks.push_back("PipeWire was not measured: " + *missing + " is missing");
            else
                paths.insert(paths.end(), { SoundPath::PipeWirePulse, SoundPath::PipeWire });
            std::vector<SoundStartRecord> starts;
            for (int run = 1; run <= start_runs; ++run) {
                for (SoundPath path : paths) {
                    ThrowIfInterrupted();
                    starts.push_back(PlaySoundStart(path, 14, keep, run));
                }
            }
            std::vector<Figure> start = SoundStartFigures(starts, remarks);
            figures.insert(figures.end(), start.begin(), start.end());
        }

        // Beside one burner a core and three, each with paplay as the anchor.
        if (!only_sound || only_load) {
            std::vector<SoundUnderLoadRecord> loads;
            for (int frames : load_frames) {
                for (int per_core : { 1, 3 }) {
                    for (bool priority : { true, false }) {
                        if (!priority && !load_unraised)
                            continue;
                        ThrowIfInterrupted();
                        loads.push_back(PlayUnderLoad(per_core, load_seconds, priority, frames, keep));
                    }
                }
            }
            std::vector<Figure> load = SoundUnderLoadFigures(loads, remarks);
            figures.insert(figures.end(), load.begin(), load.end());
        }

        if (!only_sound) {
            ThrowIfInterrupted();
            FlashRecord designed = RunFlashAnalysis(false);
            ThrowIfInterrupted();
            FlashRecord gentle = RunFlashAnalysis(true);
            std::vector<Figure> flashes = FlashFigures(designed, gentle, remarks);
            figures.insert(figures.end(), flashes.begin(), flashes.end());
        }

        PrintTable(figures);
        for (const auto& remark : remarks)
            std::printf("note: %s\n", remark.c_str());
        int missed = 0;
        for (const auto& f : figures)
            missed += f.meets && !f.Met();
        std::printf("%d goal%s missed\n", missed, missed == 1 ? "" : "s");
        if (!WriteResults(figures, results))
            throw std::runtime_error("cannot write " + results);
        std::printf("written: %s\n", results.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sfd-bench: %s\n", error.what());
        return 1;
    }
}
