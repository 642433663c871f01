// Plays the traced program under a private Xvfb, once through a whole show
// at 1080p and once more gently (--gentle), once, shorter, at 2160p, and
// once more at 1080p as a native Wayland client of a weston nested in the
// Xvfb, and the Windows edition's traced build under Wine (Wine's figures,
// not a Windows machine's); times sfd-flashes over the whole show at 1080p, as designed and
// gentle; and reports the figures, with those the music fuzzer's last runs
// left in its build folder (--fuzz-build).
//
//   sfd-bench [--full-seconds N] [--large-seconds N] [--wayland-seconds N] [--results FILE]
//             [--keep DIR] [--pulse-frames N,N,...] [--pulse-seconds N] [--only-pulse]
//             [--fuzz-build DIR]
//             [--start-runs N] [--load-seconds N] [--load-unraised]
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

#include "bench/figures.h"
#include "bench/proc_sample.h"
#include "bench/pulse_show.h"
#include "bench/show_run.h"
#include "bench/sound_runs.h"
#include "bench/trace_log.h"
#include "bench/wine_show.h"
#include "support/screen_watch.h"

#include "sdl/sdl_audio.h"
#include "support/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // Every caption's moment on the screen from outside: the program's own
    // window on X11, weston's output window (in the same Xvfb) on Wayland.
    std::optional<ScreenWatch> screen;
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
    if (!SampleEverySecond(sfd, MonotonicMicros(), seconds, show.samples))
        throw fail("sfd ended during the show");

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

// One start of the program, up to its sequence's first tick, with
// fontconfig's caches (the machine's and the user's) hidden or not: a
// fresh machine's first run against any later one. The caches are hidden in
// a mount namespace of the program's own, under empty file systems, so the
// machine's stay as they are.
StartRecord PlayStart(bool cold)
{
    std::fprintf(stderr, "sfd-bench: a start, fontconfig's caches %s\n", cold ? "hidden" : "as they are");
    TempDir dir("sfd-bench-start");
    const fs::path& d = dir.Path();
    fs::copy_file(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3", d / "skullfizz.mp3");
    XvfbOptions x_options;
    x_options.executable = XVFB_EXECUTABLE;
    x_options.log = d / "xvfb.log";
    x_options.start_timeout = 15s;
    Xvfb display(x_options);

    Launch launch = SfdLaunch(d);
    // The same way in for both: only the hiding differs.
    std::string hide = cold ? "for c in /var/cache/fontconfig \"${XDG_CACHE_HOME:-$HOME/.cache}/fontconfig\" "
                              "\"$HOME/.fontconfig\"; do mkdir -p \"$c\" && mount -t tmpfs tmpfs \"$c\" || exit 97; "
                              "done; "
                            : "";
    std::vector<std::string> argv = { UNSHARE_EXECUTABLE, "--mount" };
    if (geteuid() != 0)
        argv.push_back("--map-root-user");
    argv.insert(argv.end(), { "--", "/bin/sh", "-c", hide + "exec \"$0\"", launch.argv[0] });
    launch.argv = argv;
    launch.env.push_back({ "SDL_AUDIODRIVER", "disk" });
    launch.env.push_back({ "SDL_DISKAUDIOFILE", (d / "audio.raw").string() });
    launch.env.push_back({ "DISPLAY", display.Name() });
    Child sfd(std::move(launch));
    std::int64_t spawn = sfd.SpawnMicros();
    StartRecord record;
    // The CPU time to the first frame as well: on a loaded machine the wall
    // time says more of the machine than of the start.
    while (!record.cpu_to_first_frame_ms && sfd.Running() && MonotonicMicros() - spawn < 20000000) {
        if (HasFirstFrame(d / "trace.txt")) {
            if (auto sample = SampleProcess(sfd.Pid()))
                record.cpu_to_first_frame_ms = sample->cpu_s * 1000.0;
            break;
        }
        SleepUntil(MonotonicMicros() + 1000);
    }
    while (!TraceLog::Read(d / "trace.txt").First("tick", "Timer6")) {
        if (!sfd.Running()) {
            std::fprintf(stderr, "sfd-bench: the start ended early (%s)\n%s\n", DescribeStatus(sfd.Wait(0ms)).c_str(),
                Tail(d / "sfd.log").c_str());
            return record;
        }
        if (MonotonicMicros() - spawn > 20000000)
            return record;
        SleepUntil(MonotonicMicros() + 2000);
    }
    EndWithEscape(sfd, display.Name());
    TraceLog trace = TraceLog::Read(d / "trace.txt");
    if (const TraceRecord* present = trace.First("!first_present"))
        record.first_frame_ms = double(present->t - spawn) / 1000.0;
    const TraceRecord* start5 = trace.First("start", "Timer5");
    if (const TraceRecord* sequence = trace.First("tick", "Timer6"); start5 && sequence)
        record.start_delay_c_ms = double(sequence->b - start5->t) / 1000.0;
    return record;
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

// The pieces of a run; all by default, or those --only names.
const std::vector<std::string> kPieces = { "show", "gentle", "large", "wayland", "wine", "rehearsal", "start", "pulse",
    "soundstart", "soundload", "flashes" };

std::vector<std::string> Pieces(const std::string& list)
{
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t comma = std::min(list.find(',', start), list.size());
        std::string piece = list.substr(start, comma - start);
        if (std::find(kPieces.begin(), kPieces.end(), piece) == kPieces.end())
            throw std::runtime_error("no such piece: " + piece);
        pieces.push_back(piece);
        start = comma + 1;
    }
    return pieces;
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
    // Past the flicker's start and a stretch of the busy part.
    int wine_seconds = 55;
    std::vector<int> pulse_frames = { kDeviceBufferFrames };
    int pulse_seconds = 95;
    // Starts with fontconfig's caches hidden, each followed by one without.
    int start_pairs = 3;
    std::vector<std::string> pieces = kPieces;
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
    std::string fuzz_build = SFD_FUZZ_BUILD;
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
            else if (arg == "--start-pairs" && i + 1 < argc)
                start_pairs = Number(argv[++i]);
            else if (arg == "--only-pulse")
                pieces = { "pulse" };
            else if (arg == "--only" && i + 1 < argc)
                pieces = Pieces(argv[++i]);
            else if (arg == "--sfd" && i + 1 < argc)
                g_sfd_program = fs::absolute(argv[++i]).string();
            else if (arg == "--fuzz-build" && i + 1 < argc)
                fuzz_build = argv[++i];
            else if (arg == "--only-start")
                pieces = { "soundstart" };
            else if (arg == "--start-runs" && i + 1 < argc)
                start_runs = Number(argv[++i]);
            else if (arg == "--only-load")
                pieces = { "soundload" };
            else if (arg == "--load-seconds" && i + 1 < argc)
                load_seconds = Number(argv[++i]);
            else if (arg == "--load-unraised")
                load_unraised = true;
            else if (arg == "--load-frames" && i + 1 < argc)
                load_frames = Numbers(argv[++i]);
            else
                throw std::runtime_error(
                    "usage: sfd-bench [--only PIECE,...] [--sfd PROGRAM] [--full-seconds N] [--large-seconds N] "
                    "[--wayland-seconds N] [--start-pairs N] [--results FILE] [--keep DIR] [--pulse-frames N,N,...] "
                    "[--pulse-seconds N] [--only-pulse] [--fuzz-build DIR] [--only-start] [--start-runs N] "
                    "[--only-load] [--load-seconds N] [--load-unraised] [--load-frames N,N,...]");
        }
        auto piece = [&](const char* name) { return std::find(pieces.begin(), pieces.end(), name) != pieces.end(); };

        std::vector<std::string> remarks;
        std::vector<Figure> figures;
        if (piece("show")) {
            figures = FullShowFigures(PlayShow(1920, 1080, full_seconds, keep), remarks);
            if (piece("gentle")) {
                // The gentle show in the same run, for its cost beside the show's.
                std::vector<Figure> gentle = GentleFigures(
                    PlayShow(1920, 1080, full_seconds, {}, Stack::X11, { "--gentle" }), figures, remarks);
                figures.insert(figures.end(), gentle.begin(), gentle.end());
            }
        }
        if (piece("large")) {
            std::vector<Figure> large = LargeScreenFigures(PlayShow(3840, 2160, large_seconds, keep), remarks);
            auto after = std::find_if(
                figures.begin(), figures.end(), [](const Figure& f) { return f.name == "repaint_count_1080p"; });
            figures.insert(after == figures.end() ? after : after + 1, large.begin(), large.end());
        }
        if (piece("wayland")) {
            std::vector<Figure> wayland
                = WaylandFigures(PlayShow(1920, 1080, wayland_seconds, keep, Stack::Wayland), figures, remarks);
            figures.insert(figures.end(), wayland.begin(), wayland.end());
        }
        if (piece("wine")) {
            // Wine's figures, beside the Linux program's of this run.
            if (auto show = PlayWineShow(wine_seconds, SFD_BENCH_WINE_PREFIX, remarks)) {
                std::vector<Figure> wine = WineFigures(*show, figures, remarks);
                figures.insert(figures.end(), wine.begin(), wine.end());
            }
        }
        if (piece("rehearsal")) {
            // A rehearsal near the end: the catch-up before the window shows.
            std::vector<Figure> rehearsal
                = RehearsalFigures(PlayShow(1920, 1080, 4, {}, Stack::X11, { "--start-at", "90" }), remarks);
            auto start = std::find_if(
                figures.begin(), figures.end(), [](const Figure& f) { return f.name == "start_delay_c_ms"; });
            figures.insert(start == figures.end() ? start : start + 1, rehearsal.begin(), rehearsal.end());
        }
        if (piece("start")) {
            std::vector<StartRecord> cold, warm;
            for (int i = 0; i < start_pairs; ++i) {
                ThrowIfInterrupted();
                cold.push_back(PlayStart(true));
                warm.push_back(PlayStart(false));
            }
            std::vector<Figure> start = StartFigures(cold, warm, remarks);
            figures.insert(figures.end(), start.begin(), start.end());
        }
        // Underruns in a whole show on a busy machine; the sound against the
        // picture at the countdown (about 21 s in) and at THANK YOU FOR
        // WATCHING! (81.2 s) on a quiet one, where the start-up is not slowed
        // down by the load: 84 s, a whole show less its quiet last 11 s.
        std::optional<PulseShowRecord> quiet;
        for (int frames : piece("pulse") ? pulse_frames : std::vector<int> {}) {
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
        if (piece("soundstart")) {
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
        if (piece("soundload")) {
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

        if (piece("flashes")) {
            ThrowIfInterrupted();
            FlashRecord designed = RunFlashAnalysis(false);
            ThrowIfInterrupted();
            FlashRecord gentle = RunFlashAnalysis(true);
            std::vector<Figure> flashes = FlashFigures(designed, gentle, remarks);
            figures.insert(figures.end(), flashes.begin(), flashes.end());
            std::vector<Figure> fuzz = FuzzFigures(fuzz_build, remarks);
            figures.insert(figures.end(), fuzz.begin(), fuzz.end());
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
