/*
 * Plays the program on a virtual display into a private sound server, records what its null sink
 * gives out, and follows that recording against the decoded track to find silences and skips. One
 * kind of run looks at the first seconds through a chosen sound path; the other sets the program
 * and paplay beside CPU burners and compares their breaks. Both start the server, the display and
 * the recorders before the program, and finish recording before Escape, so that the close is not
 * measured. The Figures functions turn the records into named values and remarks.
 */
#include "bench/sound_runs.h"

#include "bench/av_check.h"
#include "bench/show_run.h"
#include "bench/stats.h"
#include "bench/trace_log.h"
#include "support/monitor_recorder.h"
#include "support/screen_watch.h"

#include "media/mp3_decoder.h"
#include "sdl/sdl_audio.h"

#include "support/process.h"
#include "support/pulse.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

using namespace support;

namespace {

constexpr int kRate = MonitorRecording::kRate;
// Where the music starts in the recording: far above the silence's noise.
constexpr float kSoundThreshold = 256.0f;
// The track's frames where the music heard first may lie: the program
// leaves out what the show is past when the sound starts, up to the two
// seconds a fresh null sink may hold a stream back.
constexpr std::size_t kStartWithin = 10 * kRate;

// The second and third captions: the first cues 1.5 s into the track.
constexpr AvCue kEarlyCues[] = { { "Timer7", 1700, "UBER SKULLFIZZ" }, { "Timer8", 3922, "EXPERIENCE" } };

// PipeWirePulse and PipeWire get the same server here; PlaySoundStart tells them apart by the SDL
// driver it names.
std::unique_ptr<SoundServer> StartServer(SoundPath path, const fs::path& dir)
{
    if (path == SoundPath::PulseAudio)
        return std::make_unique<PulseServer>(PulseOptions { .executable = PULSEAUDIO_EXECUTABLE, .dir = dir });
    return std::make_unique<PipeWireServer>(InstalledPipeWire(dir));
}

void KeepRun(const fs::path& stem, const fs::path& dir, const MonitorRecording& recording)
{
    fs::create_directories(stem.parent_path());
    fs::copy_file(dir / "trace.txt", stem.string() + "-trace.txt", fs::copy_options::overwrite_existing);
    KeepRecording(stem, recording);
}

// The track as the program decodes it, as a WAV file for paplay.
void WriteWav(const fs::path& mp3, const fs::path& wav)
{
    auto decoder = OpenMp3(mp3.string());
    PcmFormat format = decoder->Format();
    std::vector<std::int16_t> pcm;
    // Read takes and returns frames, not samples, hence the factor of the channels: 4096 stereo
    // frames fill 8192 samples. A return of 0 ends the loop.
    std::vector<std::int16_t> block(4096 * std::size_t(format.channels));
    while (std::size_t got = decoder->Read(block.data(), 4096))
        pcm.insert(pcm.end(), block.begin(), block.begin() + std::ptrdiff_t(got * std::size_t(format.channels)));
    // Lowest byte first whatever the host's order, as WAV wants it: 16 in four bytes becomes 10 00
    // 00 00 in hex.
    auto le = [](std::ofstream& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(char((value >> (8 * i)) & 0xff));
    };
    std::ofstream out(wav, std::ios::binary);
    auto data = std::uint32_t(pcm.size() * sizeof(std::int16_t));
    auto channels = std::uint32_t(format.channels);
    out.write("RIFF", 4);
    // The RIFF size counts what comes after it: 4 bytes of WAVE, 24 of the format chunk, 8 of the
    // data chunk's head, and the samples.
    le(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, channels, 2);
    le(out, std::uint32_t(format.rate), 4);
    le(out, std::uint32_t(format.rate) * channels * 2, 4);
    le(out, channels * 2, 2);
    le(out, 16, 2);
    out.write("data", 4);
    le(out, data, 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(data));
}

// The breaks of a recording of the track from its first sound on.
std::optional<Following> FollowFromStart(const std::vector<float>& music, const MonitorRecording& recording)
{
    // No sound at all and sound that can't be matched to the track both give nullopt, so the
    // caller can tell a failed comparison from a track without breaks.
    std::vector<float> heard = MonoMix(recording.stereo);
    auto first = FirstSound(heard, kSoundThreshold);
    if (!first)
        return std::nullopt;
    Following following = FollowSignal(music, heard, *first, heard.size() - *first, kStartWithin);
    if (!following.first_lag)
        return std::nullopt;
    return following;
}

// Negative frames are reported as silence, the others as a skip; minus kRate / 100 frames reads as
// silence of 10.0 ms. `longest` is only ever raised, so the caller sets its start value.
std::string DescribeBreaks(const Following& following, double& longest)
{
    std::string text;
    for (const Break& b : following.breaks) {
        double ms = std::fabs(double(b.frames)) * 1000.0 / kRate;
        longest = std::max(longest, ms);
        char item[64];
        std::snprintf(
            item, sizeof item, " %s %.1f ms at %.1f s", b.frames < 0 ? "silence" : "skip", ms, double(b.at) / kRate);
        text += item;
    }
    return text;
}

} // namespace

// These words become part of figure names and of kept files' names, so a change here renames both.
const char* Describe(SoundPath path)
{
    switch (path) {
    case SoundPath::PulseAudio:
        return "pulseaudio";
    case SoundPath::PipeWirePulse:
        return "pipewire_pulse";
    case SoundPath::PipeWire:
        return "pipewire";
    }
    return "?";
}

std::optional<std::string> PipeWireMissing() { return PipeWireServer::Missing(InstalledPipeWire()); }

// The temporary directory is declared first and so destroyed last, after the program, the display
// and the server that keep files in it. A failure to show a frame or to end cleanly throws; a
// recording without sound still gives a record, with a note.
SoundStartRecord PlaySoundStart(SoundPath path, int seconds, const fs::path& keep, int run)
{
    std::fprintf(stderr, "sfd-bench: the sound's start through %s, run %d\n", Describe(path), run);
    TempDir dir("sfd-bench-start");
    const fs::path& d = dir.Path();
    fs::path track = fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3";
    fs::copy_file(track, d / "skullfizz.mp3");
    std::unique_ptr<SoundServer> server = StartServer(path, d / "server");
    XvfbOptions x_options;
    x_options.executable = XVFB_EXECUTABLE;
    x_options.log = d / "xvfb.log";
    x_options.start_timeout = 15s;
    Xvfb display(x_options);

    // The recorder asks the sink for what the program's stream asks of it:
    // under PulseAudio the sink latency the daemon gives a 2048-frame
    // stream, under PipeWire the stream's own latency, so that PipeWire's
    // clock runs at the quantum the program alone would give it.
    std::int64_t buffer_us = std::int64_t(kDeviceBufferFrames) * 1000000 / kRate;
    std::int64_t latency_us = path == SoundPath::PulseAudio ? 11610 : buffer_us;
    ScreenWatch screen(display.Name());
    // Recording begins before the program is launched, and the wait for a first read makes sure
    // that it runs, so the start of the sound falls inside it.
    MonitorRecorder monitor(server->Address(), PulseServer::kMonitor, latency_us);
    if (!monitor.AwaitFirstRead(5000000))
        throw std::runtime_error("the null sink's monitor gave no sound within 5 s");

    Launch launch = SfdLaunch(d);
    auto client = server->ClientEnvironment();
    launch.env.insert(launch.env.end(), client.begin(), client.end());
    launch.env.push_back({ "DISPLAY", display.Name() });
    launch.env.push_back({ "SDL_AUDIODRIVER", path == SoundPath::PipeWire ? "pipewire" : "pulseaudio" });
    Child sfd(std::move(launch));
    auto deadline = SteadyClock::now() + 20s;
    while (!HasFirstFrame(d / "trace.txt")) {
        // An early end and 20 s without a frame fail alike; Wait(0s) only picks up a status that
        // is already there.
        if (!sfd.Running() || SteadyClock::now() > deadline)
            throw std::runtime_error(std::string("sfd through ") + Describe(path) + " showed no frame ("
                + DescribeStatus(sfd.Wait(0s)) + ")\n" + ReadWholeFile(d / "sfd.log"));
        SleepUntil(MonotonicMicros() + 5000);
    }
    SleepUntil(MonotonicMicros() + std::int64_t(seconds) * 1000000);
    MonitorRecording recording = monitor.Finish();
    std::vector<ScreenDamage> damage = screen.Finish();
    auto status = EndWithEscape(sfd, display.Name());
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error(std::string("sfd through ") + Describe(path) + " did not end cleanly on Escape");

    SoundStartRecord record;
    record.path = path;
    if (!keep.empty())
        KeepRun(keep / (std::string("start-") + Describe(path) + "-" + std::to_string(run)), d, recording);
    const std::vector<float>& music = TrackMono(track.string());
    std::vector<float> heard = MonoMix(recording.stereo);
    auto first = FirstSound(heard, kSoundThreshold);
    if (!first) {
        record.note = "no sound in the recording";
        return record;
    }
    // The whole recording followed; its first two seconds for the breaks.
    Following following = FollowSignal(music, heard, *first, heard.size() - *first, kStartWithin);
    record.followed = following.first_lag.has_value();
    // The lag turns a recording frame into a track frame: first sound at frame 50000 with a lag of
    // -48000 means that the track was first heard from its frame 2000.
    if (following.first_lag)
        record.first_frame = std::int64_t(*first) + *following.first_lag;
    for (const Break& b : following.breaks) {
        // Leaving the loop here relies on the breaks coming in order of position. One at exactly
        // two seconds is already out.
        if (b.at - std::int64_t(*first) >= 2 * kRate)
            break;
        record.breaks_frames.push_back(b.frames);
        record.breaks_at_ms.push_back(double(b.at - std::int64_t(*first)) * 1000.0 / kRate);
    }
    TraceLog trace = TraceLog::Read(d / "trace.txt");
    AvCheck check
        = CheckAv(recording, damage, std::int64_t(x_options.width) * x_options.height, trace, kEarlyCues, music);
    for (const auto& cue : check.cues)
        record.offsets_ms.push_back(cue.OffsetMs());
    // Song time 0 is the tick of Timer6 in the trace; without that tick heard_late_ms gets no
    // entries. The loop stops short of the run's end: 6 seconds give the song seconds 1 to 4.
    const TraceRecord* start = trace.First("tick", "Timer6");
    for (int song = 1; start && song + 1 < seconds; ++song) {
        std::optional<double> late;
        // Where in the recording this second of the song was heard, then when, by a capture clock
        // taken from the two seconds on either side. Values are in microseconds until the
        // division: a tick at 1000000 and second 2 heard at 3045000 give 45 ms.
        if (auto frame = following.RecordingFrameOf(std::int64_t(song) * kRate)) {
            if (auto clock = CaptureClock(recording, *frame - 2 * kRate, *frame + 2 * kRate))
                late = (clock->Value(double(*frame)) - double(start->b + std::int64_t(song) * 1000000)) / 1000.0;
        }
        // An empty value is pushed too, so that the entry at index i stays that of song second i +
        // 1.
        record.heard_late_ms.push_back(late);
    }
    return record;
}

std::vector<Figure> SoundStartFigures(const std::vector<SoundStartRecord>& runs, std::vector<std::string>& remarks)
{
    std::vector<Figure> figures;
    for (SoundPath path : { SoundPath::PulseAudio, SoundPath::PipeWirePulse, SoundPath::PipeWire }) {
        std::string name = Describe(path);
        int count = 0, followed = 0, total = 0;
        double longest = 0;
        std::vector<double> offsets;
        std::string text;
        for (const auto& run : runs) {
            if (run.path != path)
                continue;
            ++total;
            followed += run.followed;
            char line[160];
            // -1 stands for an unknown first frame. The joined note is a temporary whose
            // characters last until the call ends, long enough for snprintf to copy them.
            std::snprintf(line, sizeof line, " [run: first frame %lld%s", (long long)run.first_frame.value_or(-1),
                run.note.empty() ? "" : (", " + run.note).c_str());
            text += line;
            for (std::size_t i = 0; i < run.breaks_frames.size(); ++i) {
                ++count;
                double ms = std::fabs(double(run.breaks_frames[i])) * 1000.0 / kRate;
                longest = std::max(longest, ms);
                std::snprintf(line, sizeof line, "; %s %.1f ms at %.2f s",
                    run.breaks_frames[i] < 0 ? "silence" : "skip", ms, run.breaks_at_ms[i] / 1000.0);
                text += line;
            }
            text += "; heard late:";
            for (const auto& late : run.heard_late_ms) {
                std::snprintf(line, sizeof line, " %s", late ? std::to_string(int(std::lround(*late))).c_str() : "n/a");
                text += line;
            }
            for (const auto& offset : run.offsets_ms) {
                if (offset)
                    offsets.push_back(*offset);
                std::snprintf(line, sizeof line, "; a/v %s", offset ? std::to_string(*offset).c_str() : "n/a");
                text += line;
            }
            text += "]";
        }
        if (total == 0)
            continue;
        remarks.push_back("the sound's start through " + name + ":" + text);
        // A run that could not be followed may hide breaks, so it empties both gap figures rather
        // than let a low count pass as 0.
        bool all = followed == total;
        figures.push_back({ "sound_start_gaps_" + name, all ? std::optional<double>(count) : std::nullopt, "count", "0",
            [](double v) { return v == 0; }, 0, true });
        figures.push_back({ "sound_start_gap_longest_ms_" + name, all ? std::optional<double>(longest) : std::nullopt,
            "ms", "0", [](double v) { return v == 0; }, 1, true });
        figures.push_back({ "sound_start_av_offset_median_ms_" + name,
            offsets.empty() ? std::nullopt : Stats::Median(offsets), "ms", "-", {}, 1, true });
    }
    return figures;
}

// Both players get the same track and daemon and nearly the same latency, each on a null sink of
// its own, so that paplay's breaks show what the load does to another stream.
SoundUnderLoadRecord PlayUnderLoad(int per_core, int seconds, bool priority, int frames, const fs::path& keep)
{
    // sysconf gives -1 when it can't tell, so at least one core is assumed; 2 a core on 8 cores
    // make 16 burners.
    long cores = std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L);
    int burners = per_core * int(cores);
    std::fprintf(stderr, "sfd-bench: the sound beside %d CPU burners (%d a core)%s, and paplay's\n", burners, per_core,
        priority ? "" : ", the program's priority not asked for");
    TempDir dir("sfd-bench-load");
    const fs::path& d = dir.Path();
    fs::path track = fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3";
    fs::copy_file(track, d / "skullfizz.mp3");
    WriteWav(track, d / "track.wav");
    PulseServer pulse(PulseOptions { .executable = PULSEAUDIO_EXECUTABLE, .dir = d / "pulse", .anchor_sink = true });
    XvfbOptions x_options;
    x_options.executable = XVFB_EXECUTABLE;
    x_options.log = d / "xvfb.log";
    x_options.start_timeout = 15s;
    Xvfb display(x_options);
    MonitorRecorder monitor(pulse.Address(), PulseServer::kMonitor, 11610);
    MonitorRecorder anchor_monitor(pulse.Address(), PulseServer::kAnchorMonitor, 11610);
    if (!monitor.AwaitFirstRead(5000000) || !anchor_monitor.AwaitFirstRead(5000000))
        throw std::runtime_error("a null sink's monitor gave no sound within 5 s");

    // The burners start once both recorders deliver and before either player, so both streams open
    // under load.
    std::vector<std::unique_ptr<Child>> load;
    for (int i = 0; i < burners; ++i) {
        Launch burn;
        burn.argv = { "/bin/sh", "-c", "while :; do :; done" };
        load.push_back(std::make_unique<Child>(std::move(burn)));
    }
    // The same latency as the program's stream asks for, a device buffer.
    Launch play;
    // The option gets whole milliseconds and the division rounds down: 2048 frames at 44100 Hz
    // would ask for 46 ms instead of 46.4.
    play.argv = { PAPLAY_EXECUTABLE, "--server=" + pulse.Address(), std::string("--device=") + PulseServer::kAnchorSink,
        "--latency-msec=" + std::to_string(frames * 1000 / kRate), (d / "track.wav").string() };
    play.env = pulse.ClientEnvironment();
    Child paplay(std::move(play));

    Launch launch = SfdLaunch(d);
    auto client = pulse.ClientEnvironment();
    launch.env.insert(launch.env.end(), client.begin(), client.end());
    // Keeps the program off the anchor sink; with both streams on one sink the recording would
    // hold a mix of the two.
    launch.env.push_back({ "PULSE_SINK", PulseServer::kSink });
    launch.env.push_back({ "DISPLAY", display.Name() });
    launch.env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
    if (!priority)
        launch.env.push_back({ "SFD_SOUND_PRIORITY", "none" });
    if (frames != kDeviceBufferFrames)
        launch.env.push_back({ "SFD_AUDIO_FRAMES", std::to_string(frames) });
    Child sfd(std::move(launch));
    auto deadline = SteadyClock::now() + 60s;
    while (!HasFirstFrame(d / "trace.txt")) {
        if (!sfd.Running() || SteadyClock::now() > deadline)
            throw std::runtime_error("sfd beside the burners showed no frame (" + DescribeStatus(sfd.Wait(0s)) + ")");
        SleepUntil(MonotonicMicros() + 20000);
    }
    SleepUntil(MonotonicMicros() + std::int64_t(seconds) * 1000000);
    MonitorRecording recording = monitor.Finish();
    MonitorRecording anchor_recording = anchor_monitor.Finish();
    // Only after both recordings are finished: ended earlier, the burners would leave a stretch
    // without load at the end. The program then closes without them beside it.
    load.clear();
    auto status = EndWithEscape(sfd, display.Name());
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("sfd beside the burners did not end cleanly on Escape");

    if (!keep.empty()) {
        std::string stem
            = "load-" + std::to_string(per_core) + "x" + (priority ? "" : "-unraised") + "-" + std::to_string(frames);
        KeepRun(keep / stem, d, recording);
        KeepRun(keep / (stem + "-paplay"), d, anchor_recording);
    }
    SoundUnderLoadRecord record;
    record.burners = burners;
    record.priority = priority;
    record.frames = frames;
    const std::vector<float>& music = TrackMono(track.string());
    auto program = FollowFromStart(music, recording);
    auto anchor = FollowFromStart(music, anchor_recording);
    // A recording that could not be followed leaves its count empty, which SoundUnderLoadFigures
    // passes on as a figure without a value, not as 0.
    if (program) {
        record.breaks = int(program->breaks.size());
        record.text += " the program:" + DescribeBreaks(*program, record.longest_ms);
    }
    if (anchor) {
        record.anchor_breaks = int(anchor->breaks.size());
        record.text += "; paplay:" + DescribeBreaks(*anchor, record.anchor_longest_ms);
    }
    if (program && anchor) {
        // On the monotonic clock, by each recording's own capture clock.
        auto moments = [](const Following& following, const MonitorRecording& heard) {
            std::vector<double> at;
            for (const Break& b : following.breaks) {
                // A break with no capture clock around it has no moment and drops out of the
                // comparison.
                if (auto clock = CaptureClock(heard, b.at - 2 * kRate, b.at + 2 * kRate))
                    at.push_back(clock->Value(double(b.at)));
            }
            return at;
        };
        std::vector<double> mine = moments(*program, recording);
        std::vector<double> theirs = moments(*anchor, anchor_recording);
        // Clock values are microseconds, so two breaks are shared when less than 100 ms apart. The
        // program's are counted, and several may match the same one of paplay's: 5.00 and 5.05 s
        // against 5.08 s make 2.
        record.shared_breaks = int(std::count_if(mine.begin(), mine.end(), [&](double t) {
            return std::any_of(theirs.begin(), theirs.end(), [&](double u) { return std::fabs(t - u) < 100000; });
        }));
    }
    return record;
}

// Gives each run one remark and five figures, of which the program's breaks alone can carry a
// goal. The figure names are told apart by burners, priority and buffer size.
std::vector<Figure> SoundUnderLoadFigures(
    const std::vector<SoundUnderLoadRecord>& runs, std::vector<std::string>& remarks)
{
    std::vector<Figure> figures;
    for (const auto& run : runs) {
        std::string per = std::to_string(run.burners) + "_burners" + (run.priority ? "" : "_unraised")
            + (run.frames == kDeviceBufferFrames ? "" : "_" + std::to_string(run.frames));
        remarks.push_back("breaks beside " + std::to_string(run.burners) + " burners"
            + (run.priority ? "" : ", the sound thread's priority not asked for")
            + (run.frames == kDeviceBufferFrames ? "" : ", " + std::to_string(run.frames) + "-frame buffers") + ":"
            + run.text);
        std::optional<double> breaks, anchor;
        if (run.breaks)
            breaks = double(*run.breaks);
        if (run.anchor_breaks)
            anchor = double(*run.anchor_breaks);
        // None beside a burner a core; beside more, no more than paplay's.
        Figure program { "sound_breaks_" + per, breaks, "count", "-", {}, 0, true };
        long cores = std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L);
        std::optional<int> limit = run.anchor_breaks;
        // Runs that change the priority or the buffer size keep the goal "-", whatever their
        // count.
        if (!run.priority || run.frames != kDeviceBufferFrames) {
        } else if (run.burners <= cores) {
            program.goal = "0";
            program.meets = [](double v) { return v == 0; };
        } else if (limit) {
            program.goal = "<= paplay's " + std::to_string(*limit);
            // Captured by value: the figure keeps the function after this turn of the loop, and
            // `limit` with it, is gone.
            program.meets = [limit](double v) { return v <= *limit; };
        }
        figures.push_back(program);
        figures.push_back({ "sound_break_longest_ms_" + per, run.longest_ms, "ms", "-", {}, 1, true });
        std::optional<double> shared;
        if (run.shared_breaks)
            shared = double(*run.shared_breaks);
        figures.push_back({ "sound_breaks_shared_with_paplay_" + per, shared, "count", "-", {}, 0, true });
        figures.push_back({ "paplay_breaks_" + per, anchor, "count", "-", {}, 0, true });
        figures.push_back({ "paplay_break_longest_ms_" + per, run.anchor_longest_ms, "ms", "-", {}, 1, true });
    }
    return figures;
}
