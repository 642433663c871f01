#include "bench/wine_show.h"

#include "bench/show_run.h"
#include "support/pulse.h"
#include "support/wine.h"

#include <cstdio>
#include <stdexcept>

using namespace support;

std::optional<ShowRecord> PlayWineShow(int seconds, const std::string& prefix, std::vector<std::string>& remarks)
{
    if (!*WINE_EXECUTABLE || !*WINEBOOT_EXECUTABLE || !*WINESERVER_EXECUTABLE || !*SFD_WINDOWS_BENCH_EXE
        || !fs::exists(SFD_WINDOWS_BENCH_EXE)) {
        remarks.push_back("no Wine run: this build found no Wine or no traced sfd.exe (make bench builds it)");
        return std::nullopt;
    }
    std::fprintf(stderr, "sfd-bench: the Windows edition under Wine, 1920x1080, %d s from the first frame\n", seconds);
    TempDir dir("sfd-bench-wine");
    const fs::path& d = dir.Path();
    fs::copy_file(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3", d / "skullfizz.mp3");
    XvfbOptions x_options;
    x_options.executable = XVFB_EXECUTABLE;
    x_options.width = 1920;
    x_options.height = 1080;
    x_options.log = d / "xvfb.log";
    x_options.start_timeout = 15s;
    Xvfb display(x_options);
    PulseServer pulse({ .executable = PULSEAUDIO_EXECUTABLE, .dir = d / "pulse" });
    WineMachine wine({ .wineboot = WINEBOOT_EXECUTABLE,
        .wineserver = WINESERVER_EXECUTABLE,
        .prefix = prefix,
        .display = display.Name(),
        .env = pulse.ClientEnvironment() });

    Launch launch = wine.WineLaunch({ WINE_EXECUTABLE, SFD_WINDOWS_BENCH_EXE });
    launch.env.push_back({ "SFD_TRACE_FILE", (d / "trace.txt").string() });
    launch.cwd = d;
    launch.err = d / "sfd.log";
    Child sfd(std::move(launch));

    ShowRecord show;
    show.width = 1920;
    show.height = 1080;
    show.spawn_us = sfd.SpawnMicros();
    // Wine's loader and services come first.
    while (!HasFirstFrame(d / "trace.txt")) {
        if (!sfd.Running())
            throw std::runtime_error("sfd.exe ended before its first frame (" + DescribeStatus(sfd.Wait(0ms)) + ")");
        if (MonotonicMicros() - show.spawn_us > 60000000)
            throw std::runtime_error("sfd.exe showed no first frame within 60 s");
        SleepUntil(MonotonicMicros() + 2000);
    }
    std::int64_t first_seen = MonotonicMicros();
    if (!SampleEverySecond(sfd, first_seen, seconds, show.samples))
        throw std::runtime_error("sfd.exe ended during the show");
    EndWithEscape(sfd, display.Name());
    show.trace = TraceLog::Read(d / "trace.txt");
    // The program's clock is Windows' (Wine's performance counter), not
    // this one: the samples and the spawn are put on it by the first
    // frame, seen here within 2 ms of its time.
    const TraceRecord* present = show.trace.First("!first_present");
    if (!present)
        throw std::runtime_error("the Wine run's trace has no first frame");
    std::int64_t offset = first_seen - present->t;
    for (auto& s : show.samples)
        s.t_us -= offset;
    show.spawn_us -= offset;
    return show;
}
