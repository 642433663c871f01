#pragma once

#include "bench/proc_sample.h"
#include "bench/trace_log.h"
#include "support/screen_watch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What one show left behind: its trace and the samples of its process.
struct ShowRecord {
    int width { 0 };
    int height { 0 };
    std::int64_t spawn_us { 0 }; // the driver's clock just before the fork
    TraceLog trace;
    std::vector<ProcSample> samples; // the first at the first frame, the last just before Escape
    // What X DAMAGE saw of the screen from outside, on X11.
    std::vector<ScreenDamage> damage;
    std::int64_t screen_area { 0 };
};

struct Figure {
    std::string name;
    std::optional<double> value;
    std::string unit;
    std::string goal { "-" };
    std::function<bool(double)> meets; // empty: no goal, shown for information
    int decimals { 3 };
    bool in_results { true }; // false: printed only

    bool Met() const { return value && (!meets || meets(*value)); }
};

// The figures of a whole show at 1080p; remarks gets what looked wrong.
std::vector<Figure> FullShowFigures(const ShowRecord& show, std::vector<std::string>& remarks);
// The figures of a show as a native Wayland client, and its CPU share
// against the X11 one's.
std::vector<Figure> WaylandFigures(
    const ShowRecord& show, const std::vector<Figure>& x11, std::vector<std::string>& remarks);
// A show started with --start-at: the catch-up and the first frame.
std::vector<Figure> RehearsalFigures(const ShowRecord& show, std::vector<std::string>& remarks);
// The repaint figures of the shorter show on the large screen.
std::vector<Figure> LargeScreenFigures(const ShowRecord& show, std::vector<std::string>& remarks);
// The Windows edition's show under Wine (bench/wine_show.h): its cue
// delays, start to first frame, and busy CPU share against the Linux
// program's of the same run. Wine's figures on this machine, not a
// Windows machine's: for information.
std::vector<Figure> WineFigures(
    const ShowRecord& show, const std::vector<Figure>& linux_figures, std::vector<std::string>& remarks);

// The gentle show's CPU share against the show's as designed, both whole
// shows at 1080p in the same run.
std::vector<Figure> GentleFigures(
    const ShowRecord& show, const std::vector<Figure>& designed, std::vector<std::string>& remarks);

// What sfd-flashes found in the whole show at 1080p, and how long it took.
struct FlashRecord {
    double seconds { 0 };
    int exit_code { -1 };
    std::string out;
};
std::vector<Figure> FlashFigures(
    const FlashRecord& designed, const FlashRecord& gentle, std::vector<std::string>& remarks);

// The music fuzzer's runs in its build folder, as tests/fuzz/run_fuzzer.sh
// left their figures: `make test`'s 30 s and `make fuzz`'s 600 s.
std::vector<Figure> FuzzFigures(const std::string& build, std::vector<std::string>& remarks);

// One start of the program, to its sequence's first tick.
struct StartRecord {
    std::optional<double> first_frame_ms; // from the spawn
    std::optional<double> start_delay_c_ms; // from the creation handler's timers to the sequence start
    std::optional<double> cpu_to_first_frame_ms; // the process's CPU time when its first frame was seen
};
// Starts with fontconfig's caches hidden (a fresh machine's first run) and
// as they are, each figure the median of its runs.
std::vector<Figure> StartFigures(
    const std::vector<StartRecord>& cold, const std::vector<StartRecord>& warm, std::vector<std::string>& remarks);

void PrintTable(const std::vector<Figure>& figures);
bool WriteResults(const std::vector<Figure>& figures, const std::string& path);
