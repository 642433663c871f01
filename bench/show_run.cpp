/*
 * Starts the traced program, waits beside it and ends it, for the benchmark runs that share these
 * steps. A run builds its launch with SfdLaunch, polls HasFirstFrame on the trace that launch
 * names, sleeps with SleepUntil and closes with EndWithEscape. The interrupt flag links them:
 * SleepUntil and EndWithEscape turn it into an exception, so that the callers' destructors clean
 * up. The flash analysis and the saving of recordings stand apart.
 */
#include "bench/show_run.h"

#include "bench/figures.h"
#include "bench/trace_log.h"
#include "core/clock.h"
#include "support/monitor_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

volatile std::sig_atomic_t g_interrupted = 0;
std::string g_sfd_program = SFD_EXECUTABLE;

void ThrowIfInterrupted()
{
    if (g_interrupted)
        throw std::runtime_error("interrupted");
}

// Sleeps in slices of at most 100 ms and looks at the flag before each, so Ctrl-C is noticed
// within about a slice. A moment already past returns at once, without a look at the flag.
void SleepUntil(std::int64_t t_us)
{
    for (std::int64_t left; (left = t_us - MonotonicMicros()) > 0;) {
        ThrowIfInterrupted();
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left, 100000)));
    }
}

bool HasFirstFrame(const std::filesystem::path& trace)
{
    return TraceLog::Read(trace).First("!first_present") != nullptr;
}

support::Launch SfdLaunch(const std::filesystem::path& dir)
{
    support::Launch launch;
    launch.argv = { g_sfd_program };
    launch.env = { { "SFD_TRACE_FILE", (dir / "trace.txt").string() } };
    // Nor the caller's SFD_ settings, such as a trace file of its own.
    launch.drop.push_back("SFD_");
    launch.cwd = dir;
    launch.out = dir / "sfd.log";
    launch.err = launch.out;
    launch.grace = 2s;
    return launch;
}

std::optional<int> EndWithEscape(support::Child& sfd, const std::string& display)
{
    std::optional<int> status;
    // Each press gets up to 10 s to take effect, so a program that ignores them all holds the
    // caller for about half a minute.
    for (int attempt = 0; attempt < 3 && !status; ++attempt) {
        ThrowIfInterrupted();
        support::RunTool({ XDOTOOL_EXECUTABLE, "key", "Escape" }, display, 10s, 2s);
        status = sfd.Wait(10s);
    }
    return status;
}

FlashRecord RunFlashAnalysis(bool gentle)
{
    std::fprintf(stderr, "sfd-bench: the flash analysis at 1920x1080%s\n", gentle ? ", gentle" : "");
    support::TempDir dir("sfd-bench-flashes");
    std::filesystem::copy_file(std::filesystem::path(SFD_ASSETS_DIR) / "skullfizz.mp3", dir.Path() / "skullfizz.mp3");
    support::Launch launch;
    launch.argv = { SFD_FLASHES, "--size", "1920x1080" };
    if (gentle)
        launch.argv.push_back("--gentle");
    // The traced build traces this program's paints too, into its own file.
    launch.env = { { "SFD_TRACE_FILE", (dir.Path() / "trace.txt").string() } };
    launch.drop.push_back("SFD_");
    launch.cwd = dir.Path();
    // The clock starts after the track is copied, so the seconds cover the analysis process alone,
    // its start and end included.
    std::int64_t start = MonotonicMicros();
    support::RunResult result = support::RunToEnd(std::move(launch), std::chrono::minutes(5));
    FlashRecord record;
    record.seconds = double(MonotonicMicros() - start) / 1e6;
    record.exit_code = result.code;
    record.out = result.out;
    return record;
}

void KeepRecording(const std::filesystem::path& stem, const MonitorRecording& recording)
{
    if (std::FILE* out = std::fopen((stem.string() + "-monitor.raw").c_str(), "wb")) {
        std::fwrite(recording.stereo.data(), sizeof(std::int16_t), recording.stereo.size(), out);
        std::fclose(out);
    }
    if (std::FILE* out = std::fopen((stem.string() + "-reads.csv").c_str(), "w")) {
        std::fprintf(out, "frames,arrival_us,latency_us\n");
        for (const auto& read : recording.reads)
            std::fprintf(out, "%lld,%lld,%lld\n", (long long)read.frames, (long long)read.arrival_us,
                (long long)read.latency_us);
        std::fclose(out);
    }
}

bool SampleEverySecond(support::Child& sfd, std::int64_t from, int seconds, std::vector<ProcSample>& samples)
{
    std::int64_t end = from + std::int64_t(seconds) * kMicrosPerSecond;
    // The last step is cut to `end`, so both ends are sampled: 3 seconds from 0 give samples at 0,
    // 1, 2 and 3 s.
    for (std::int64_t next = from;; next = std::min(next + kMicrosPerSecond, end)) {
        SleepUntil(next);
        auto sample = SampleProcess(sfd.Pid());
        // Checked after the sample, so that one taken as the program ended is dropped.
        if (!sample || !sfd.Running())
            return false;
        samples.push_back(*sample);
        if (next == end)
            return true;
    }
}
