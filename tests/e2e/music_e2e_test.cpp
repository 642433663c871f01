#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as Bool.
#include "harness.h"
#include "session.h"
#include "support/pulse.h"

#include "media/mp3_decoder.h"
#include "support/align.h"
#include "support/monitor_recorder.h"
#include "support/screen_watch.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

using namespace e2e;

namespace {

using Env = support::Environment;

// One bare Xvfb and sfd started in its own directory on a music file the
// test lays out, with its home there too.
class MusicSession : public Session {
public:
    explicit MusicSession(bool open_access = false)
        : Session({ .open_access = open_access })
    {
    }

    // The path as the program reports it: its current directory, resolved.
    std::string ReportedMusic() const { return (fs::canonical(Dir()) / "skullfizz.mp3").string(); }

    // `env` goes on top of a display and the silent audio driver;
    // `prefix` runs before the program (setpriv, a shell).
    void Start(const Env& env = {}, std::vector<std::string> prefix = {})
    {
        Env all = { { "HOME", Dir().string() } };
        all.insert(all.end(), env.begin(), env.end());
        Session::Start("dummy", std::move(all), std::move(prefix));
    }

    std::optional<TopLevel> ErrorBox() const
    {
        for (const auto& window : Windows()) {
            // Anything smaller than the show's window; a long path makes it wide.
            if (window.viewable && (window.bounds.width < Screen().width || window.bounds.height < Screen().height))
                return window;
        }
        return std::nullopt;
    }

    // The four corners magenta and no error box over the window.
    bool ShownInMagenta() const
    {
        int w = Screen().width, h = Screen().height;
        for (auto [x, y] : { std::pair { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } }) {
            if (!(PixelAt(X(), x, y) == kMagenta))
                return false;
        }
        return !ErrorBox();
    }

    bool CaptionShown() const { return Grab(X()).Count(kAqua, CaptionBand(Screen().width, Screen().height)) > 0; }

    int Press(const std::string& key, std::optional<Window> target = std::nullopt) const
    {
        return Session::Press(key, target, 200);
    }

    std::string Describe() const { return DescribeSfd(); }
};

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The box is answered with Return, then the empty window ends on Escape.
void AnswerThenEscape(MusicSession& session, const TopLevel& box)
{
    ASSERT_EQ(session.Press("Return", box.id), 0);
    ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 5s)) << session.Describe();
    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.Describe();
}

// ---------------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    void (*make)(const MusicSession&);
    bool unprivileged;
    const char* sentence_end; // after "Cannot play <path>: "
};

class RefusedMusicTest : public ::testing::TestWithParam<RefusedCase> { };

// Special files are refused at once: nothing waits for a writer, reads a
// device or follows a loop, any of which would never end or end in another
// sentence. How soon the box comes is the benchmark's to measure; a busy
// machine may take more than a second to show any window.
TEST_P(RefusedMusicTest, BoxAtOnceWithItsSentence)
{
    const RefusedCase& c = GetParam();
    std::vector<std::string> prefix;
    bool as_nobody = c.unprivileged && geteuid() == 0;
    if (as_nobody) {
        // Root reads any file, so this case runs as nobody.
        if (std::string(SETPRIV_EXECUTABLE).empty())
            GTEST_SKIP() << "setpriv is needed to drop root";
        prefix = { SETPRIV_EXECUTABLE, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--" };
    }
    MusicSession session(as_nobody);
    c.make(session);
    session.Start({}, prefix);

    std::optional<TopLevel> box;
    ASSERT_TRUE(WaitFor([&] { return (box = session.ErrorBox()).has_value(); }, 10s)) << session.Describe();
    double seconds = double(support::MonotonicMicros() - session.Sfd().SpawnMicros()) / 1e6;
    RecordProperty("box_after_start_s", std::to_string(seconds));
    EXPECT_EQ(session.Stderr(), "SFD: Cannot play " + session.ReportedMusic() + ": " + c.sentence_end + "\n");
    ASSERT_NO_FATAL_FAILURE(AnswerThenEscape(session, *box));
}

const RefusedCase kRefusedCases[] = {
    { "Fifo", [](const MusicSession& s) { ASSERT_EQ(mkfifo(s.Music().c_str(), 0644), 0); }, false,
        "it is a named pipe (FIFO), not a regular file." },
    { "DevZeroLinked", [](const MusicSession& s) { fs::create_symlink("/dev/zero", s.Music()); }, false,
        "it is a character device, not a regular file." },
    { "SymbolicLinkLoop",
        [](const MusicSession& s) {
            fs::create_symlink(s.Dir() / "loop.mp3", s.Music());
            fs::create_symlink(s.Music(), s.Dir() / "loop.mp3");
        },
        false, "it is a loop of symbolic links, not a regular file." },
    { "ModeZero",
        [](const MusicSession& s) {
            ASSERT_TRUE(WriteSineMp3(s.Music(), 1.0));
            fs::permissions(s.Music(), fs::perms::none);
        },
        true, "there is no permission to read the file." },
    { "Missing", [](const MusicSession&) {}, false, "the file does not exist." },
};

INSTANTIATE_TEST_SUITE_P(
    , RefusedMusicTest, ::testing::ValuesIn(kRefusedCases), [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

// Started with standard output and error closed, the X connection would
// take descriptors 1 and 2, and any library's warning would go into it.
TEST(ClosedStandardStreams, ADamagedTrackPlaysAndEscapeEndsIt)
{
    MusicSession session;
    ASSERT_TRUE(WriteSineMp3(session.Music(), 3.0));
    std::string bytes = ReadText(session.Music());
    std::mt19937 random(5);
    for (std::size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i) {
        if (random() % 8 == 0)
            bytes[i] = char(random());
    }
    WriteBytes(session.Music(), bytes);
    session.Start({}, { "/bin/sh", "-c", "exec \"$0\" >&- 2>&-" });

    ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta() || session.ErrorBox(); }, 10s)) << session.Describe();
    ASSERT_FALSE(session.ErrorBox()) << "the damaged track was refused";
    EXPECT_TRUE(WaitFor([&] { return session.CaptionShown(); }, 3s, 50ms)) << "no caption: the show did not run";
    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.Describe();
}

// ---------------------------------------------------------------------------

// The track's sound in the sink against the captions on screen, both
// watched from outside: the song time of the third caption ("EXPERIENCE",
// 3.922 s after the first) heard when that caption reached the screen, within
// a loose bound. The null sink holds back a stream that comes in its first
// two seconds, which the program's one correction must make up for too.
TEST(PulseAudio, TheMusicReachesTheSinkInStepWithTheCaptions)
{
    MusicSession session;
    support::PulseServer pulse({ .executable = PULSEAUDIO_EXECUTABLE, .dir = session.Dir() / "pulse" });
    // The sink's latency for the program's 2048-frame stream, as the daemon
    // sets it.
    MonitorRecorder monitor(pulse.Address(), support::PulseServer::kMonitor, 11610);
    ScreenWatch screen(DisplayString(session.X()));
    fs::copy_file(SFD_MUSIC, session.Music());
    Env env = pulse.ClientEnvironment();
    env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
    session.Start(env);
    ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 10s)) << session.Describe();
    // The third caption's cue comes 3.922 s after the first caption, which
    // was up no later than it was seen; the stretch looked for ends a second
    // after it, and the sound may come a little after its caption.
    ASSERT_TRUE(WaitFor([&] { return session.CaptionShown(); }, 3s, 20ms)) << "no caption";
    std::this_thread::sleep_for(3922ms + 1500ms);
    MonitorRecording recording = monitor.Finish();
    std::vector<ScreenDamage> damage = screen.Finish();
    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.Describe();
    EXPECT_EQ(session.Stderr(), "");

    // The captions' repaints of the whole screen, 1700 and 3922 ms after the
    // first.
    std::vector<std::int64_t> full;
    for (const auto& d : damage) {
        if (2 * d.Area() >= screen.ScreenArea())
            full.push_back(d.arrival_us);
    }
    auto near = [&](std::int64_t t) {
        for (auto f : full) {
            if (std::llabs(f - t) < 60000)
                return std::optional<std::int64_t>(f);
        }
        return std::optional<std::int64_t>();
    };
    std::optional<std::int64_t> shown;
    for (auto first : full) {
        if (near(first + 1700000) && (shown = near(first + 3922000)))
            break;
    }
    ASSERT_TRUE(shown) << "no caption 3.922 s after a first one among " << full.size() << " full repaints";

    // Where the track's stretch around 3.922 s lies in the recording, and
    // when that was heard.
    std::vector<float> track;
    {
        auto decoder = OpenMp3(SFD_MUSIC);
        std::vector<std::int16_t> stereo(44100 * 8 * 2);
        stereo.resize(decoder->Read(stereo.data(), 44100 * 8) * 2);
        track = MonoMix(stereo);
    }
    // The track followed through the recording, which the program may move
    // by single frames in its first seconds, to where song time 3.922 s is.
    std::vector<float> heard = MonoMix(recording.stereo);
    constexpr std::int64_t kRate = MonitorRecording::kRate;
    auto first = FirstSound(heard, 256.0f);
    ASSERT_TRUE(first) << "no sound reached the sink";
    Following following = FollowSignal(track, heard, *first, heard.size() - *first, std::size_t(4 * kRate));
    auto located = following.RecordingFrameOf(3922 * kRate / 1000);
    ASSERT_TRUE(located) << "the track is not in the sink's monitor";
    std::int64_t frame = *located;
    auto clock = CaptureClock(recording, frame - 2 * kRate, frame + 2 * kRate);
    ASSERT_TRUE(clock) << "the recording has no clock there";
    double offset_ms = (clock->Value(double(frame)) - double(*shown)) / 1000.0;
    RecordProperty("audio_minus_picture_ms", std::to_string(offset_ms));
    EXPECT_LT(std::fabs(offset_ms), 60.0) << "audio minus picture at 3.922 s: " << offset_ms << " ms";
}

// The music's first seconds at a null sink, recorded at its monitor and
// followed against the track: no silence put in, nothing left out, under
// PulseAudio and under PipeWire, through its PulseAudio server and through
// SDL's own PipeWire driver. A busy machine may starve a sound server now
// and then, which breaks the sound of any client alike: a case is tried up
// to three times, and holds when the music once starts without a break;
// music that the program itself moved after it was heard breaks every time.
enum class Server { PulseAudio, PipeWire };

struct FirstSecondsCase {
    const char* name;
    Server server;
    const char* driver;
};

class FirstSeconds : public ::testing::TestWithParam<FirstSecondsCase> { };

// Its home beside the session's.
std::unique_ptr<support::SoundServer> StartServer(Server server, const fs::path& dir)
{
    if (server == Server::PulseAudio)
        return std::make_unique<support::PulseServer>(
            support::PulseOptions { .executable = PULSEAUDIO_EXECUTABLE, .dir = dir / "pulse" });
    return std::make_unique<support::PipeWireServer>(support::InstalledPipeWire(dir / "pipewire"));
}

TEST_P(FirstSeconds, TheMusicStartsWithoutABreak)
{
    const FirstSecondsCase& c = GetParam();
    if (c.server == Server::PipeWire) {
        if (auto missing = support::PipeWireServer::Missing(support::InstalledPipeWire()))
            GTEST_SKIP() << "PipeWire cannot run here: " << *missing << " is not installed (make deps installs it)";
    }
    constexpr std::int64_t kRate = MonitorRecording::kRate;
    std::vector<float> track;
    {
        auto decoder = OpenMp3(SFD_MUSIC);
        std::vector<std::int16_t> stereo(std::size_t(kRate) * 12 * 2);
        stereo.resize(decoder->Read(stereo.data(), std::size_t(kRate) * 12) * 2);
        track = MonoMix(stereo);
    }
    std::string tries;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        MusicSession session;
        fs::copy_file(SFD_MUSIC, session.Music());
        std::unique_ptr<support::SoundServer> server;
        std::unique_ptr<MonitorRecorder> recorder;
        Env env;
        try {
            server = StartServer(c.server, session.Dir());
            env = server->ClientEnvironment();
            // The sink latency the program's stream gets under PulseAudio;
            // under PipeWire the stream's own, so as not to quicken its clock.
            recorder = std::make_unique<MonitorRecorder>(
                server->Address(), support::PulseServer::kMonitor, c.server == Server::PulseAudio ? 11610 : 46440);
        } catch (const std::exception& error) {
            // A server slow to come up on a busy machine is another try's.
            tries += "\n  try " + std::to_string(attempt) + ": " + error.what();
            continue;
        }
        MonitorRecorder& monitor = *recorder;
        env.push_back({ "SDL_AUDIODRIVER", c.driver });
        session.Start(env);
        ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 10s)) << session.Describe() << tries;
        ASSERT_TRUE(WaitFor([&] { return session.CaptionShown(); }, 3s, 20ms)) << "no caption" << tries;
        // The music's first two seconds, and a second for the sound to come.
        std::this_thread::sleep_for(3s);
        MonitorRecording recording = monitor.Finish();
        ASSERT_EQ(session.Press("Escape"), 0);
        EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.Describe();
        EXPECT_EQ(session.Stderr(), "");

        std::vector<float> heard = MonoMix(recording.stereo);
        auto first = FirstSound(heard, 256.0f);
        ASSERT_TRUE(first) << "no sound reached the sink" << tries;
        Following following = FollowSignal(track, heard, *first, std::size_t(2 * kRate), std::size_t(10 * kRate));
        ASSERT_TRUE(following.first_lag) << "the sink's sound is not the track" << tries;
        // Nearly every window of the two seconds is the track, where it
        // should be.
        EXPECT_GE(following.followed + 4, following.windows);
        if (following.breaks.empty())
            return;
        tries += "\n  try " + std::to_string(attempt) + ":";
        for (const Break& b : following.breaks) {
            tries += std::string(b.frames < 0 ? " silence " : " a jump of ")
                + std::to_string(std::llabs(b.frames) * 1000 / kRate) + " ms at "
                + std::to_string(double(b.at - std::int64_t(*first)) / kRate) + " s;";
        }
    }
    FAIL() << "the music did not start without a break in any try:" << tries;
}

INSTANTIATE_TEST_SUITE_P(, FirstSeconds,
    ::testing::Values(FirstSecondsCase { "PulseAudio", Server::PulseAudio, "pulseaudio" },
        FirstSecondsCase { "PipeWireThroughItsPulseAudioServer", Server::PipeWire, "pulseaudio" },
        FirstSecondsCase { "PipeWireThroughSdlsOwnDriver", Server::PipeWire, "pipewire" }),
    [](const auto& info) { return std::string(info.param.name); });

// The thread that feeds the sound device, whichever the driver calls it
// from (SDL's own, or PipeWire's loop), runs at the real-time priority a
// sound server's clients run at, so that a busy machine does not make it
// late. Root may have it of the kernel; elsewhere rtkit gives it, which
// this machine's test cannot run (it asks polkit, which grants it to a
// user's session).
struct PriorityCase {
    const char* name;
    Server server;
    const char* driver;
};

class SoundThread : public ::testing::TestWithParam<PriorityCase> { };

// The scheduling policy and real-time priority of each thread of `pid`
// whose name starts with `prefix`.
std::vector<std::pair<int, int>> Scheduling(pid_t pid, const std::string& prefix)
{
    std::vector<std::pair<int, int>> found;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string comm = ReadText(task.path() / "comm");
        if (!comm.starts_with(prefix))
            continue;
        // Fields 40 and 41 of stat, counted from the state after the name.
        std::string stat = ReadText(task.path() / "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> field(std::istream_iterator<std::string>(fields), {});
        if (field.size() >= 39)
            found.emplace_back(std::stoi(field[38]), std::stoi(field[37]));
    }
    return found;
}

TEST_P(SoundThread, RunsRealTime)
{
    const PriorityCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "only root has a real-time priority of the kernel here; a user has it of rtkit";
    if (c.server == Server::PipeWire) {
        if (auto missing = support::PipeWireServer::Missing(support::InstalledPipeWire()))
            GTEST_SKIP() << "PipeWire cannot run here: " << *missing << " is not installed (make deps installs it)";
    }
    MusicSession session;
    fs::copy_file(SFD_MUSIC, session.Music());
    std::unique_ptr<support::SoundServer> server = StartServer(c.server, session.Dir());
    Env env = server->ClientEnvironment();
    env.push_back({ "SDL_AUDIODRIVER", c.driver });
    session.Start(env);
    ASSERT_TRUE(WaitFor([&] { return session.CaptionShown(); }, 10s, 20ms)) << session.Describe();
    // From the device's first call for sound after the play, which a fresh
    // null sink may hold back for two seconds.
    std::vector<std::pair<int, int>> threads;
    auto raised = [&] {
        threads = Scheduling(session.Sfd().Pid(), "SDLAudioP");
        return !threads.empty() && std::all_of(threads.begin(), threads.end(), [](auto t) {
            return t == std::pair { SCHED_RR, 4 };
        });
    };
    EXPECT_TRUE(WaitFor(raised, 5s)) << threads.size() << " sound threads, the first's policy "
                                     << (threads.empty() ? -1 : threads[0].first) << ", its priority "
                                     << (threads.empty() ? -1 : threads[0].second);
    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.Describe();
}

INSTANTIATE_TEST_SUITE_P(, SoundThread,
    ::testing::Values(PriorityCase { "PulseAudio", Server::PulseAudio, "pulseaudio" },
        PriorityCase { "PipeWireThroughSdlsOwnDriver", Server::PipeWire, "pipewire" }),
    [](const auto& info) { return std::string(info.param.name); });

// A sound server that takes the connection and then answers nothing (here
// stopped with SIGSTOP) must not hold the program up.
enum class Ending { Escape, Sigterm, CloseRequest };

struct StalledCase {
    const char* name;
    Ending ending;
};

class StalledServerTest : public ::testing::TestWithParam<StalledCase> { };

TEST_P(StalledServerTest, StoppedMidShowTheProgramStillEndsWithZero)
{
    MusicSession session;
    support::PulseServer pulse({ .executable = PULSEAUDIO_EXECUTABLE, .dir = session.Dir() / "pulse" });
    ASSERT_TRUE(WriteSineMp3(session.Music(), 8.0));
    Env env = pulse.ClientEnvironment();
    env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
    session.Start(env);
    ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 10s)) << session.Describe();
    pulse.Stop();
    // Long enough for the device's thread to be waiting on the server.
    std::this_thread::sleep_for(500ms);
    switch (GetParam().ending) {
    case Ending::Escape:
        ASSERT_EQ(session.Press("Escape"), 0);
        break;
    case Ending::Sigterm:
        session.Sfd().Signal(SIGTERM);
        break;
    case Ending::CloseRequest:
        SendDeleteWindow(session.X(), session.Windows().at(0).id);
        break;
    }
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(2s))) << session.Describe();
    EXPECT_EQ(session.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(, StalledServerTest,
    ::testing::Values(StalledCase { "Escape", Ending::Escape }, StalledCase { "Sigterm", Ending::Sigterm },
        StalledCase { "CloseRequest", Ending::CloseRequest }),
    [](const auto& info) { return info.param.name; });

TEST(StalledServerStartTest, TheBoxSaysSoWithinSeconds)
{
    MusicSession session;
    support::PulseServer pulse({ .executable = PULSEAUDIO_EXECUTABLE, .dir = session.Dir() / "pulse" });
    ASSERT_TRUE(WriteSineMp3(session.Music(), 3.0));
    pulse.Stop();
    Env env = pulse.ClientEnvironment();
    env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
    session.Start(env);
    std::optional<TopLevel> box;
    ASSERT_TRUE(WaitFor([&] { return (box = session.ErrorBox()).has_value(); }, 4s)) << session.Describe();
    EXPECT_EQ(session.Stderr(),
        "SFD: Cannot play " + session.ReportedMusic()
            + ": no sound output is available (PulseAudio did not answer).\n");
    ASSERT_NO_FATAL_FAILURE(AnswerThenEscape(session, *box));
}

struct NoOutputCase {
    const char* name;
    bool named_driver; // SDL_AUDIODRIVER=pulseaudio, or SDL's own list
    const char* tried;
};

class NoSoundOutputTest : public ::testing::TestWithParam<NoOutputCase> { };

TEST_P(NoSoundOutputTest, SaysWhatWasTriedInPlainWords)
{
    MusicSession session;
    ASSERT_TRUE(WriteSineMp3(session.Music(), 1.0));
    fs::path nothing = session.Dir() / "nothing";
    fs::create_directory(nothing);
    std::ofstream(nothing / "client.conf") << "autospawn = no\n";
    std::ofstream(nothing / "alsa.conf") << "";
    // No sound server at the addresses the drivers look at, and no ALSA
    // device in its configuration.
    Env env = { { "SDL_AUDIODRIVER",
                    GetParam().named_driver ? std::optional<std::string>("pulseaudio") : std::nullopt },
        { "PULSE_SERVER", "unix:" + (nothing / "no-socket").string() },
        { "PULSE_CLIENTCONFIG", (nothing / "client.conf").string() },
        { "ALSA_CONFIG_PATH", (nothing / "alsa.conf").string() }, { "XDG_RUNTIME_DIR", nothing.string() },
        { "PIPEWIRE_REMOTE", (nothing / "no-pipewire").string() }, { "AUDIODEV", (nothing / "no-dsp").string() } };
    session.Start(env);

    std::optional<TopLevel> box;
    ASSERT_TRUE(WaitFor([&] { return (box = session.ErrorBox()).has_value(); }, 10s)) << session.Describe();
    EXPECT_EQ(session.Stderr(),
        "SFD: Cannot play " + session.ReportedMusic() + ": no sound output is available (" + GetParam().tried + ").\n");
    ASSERT_NO_FATAL_FAILURE(AnswerThenEscape(session, *box));
}

INSTANTIATE_TEST_SUITE_P(, NoSoundOutputTest,
    ::testing::Values(NoOutputCase { "PulseAudioNamedNoServer", true, "PulseAudio was tried" },
        NoOutputCase { "DefaultDriversNothingThere", false, "PulseAudio, ALSA, sndio, PipeWire and OSS were tried" }),
    [](const auto& info) { return info.param.name; });

} // namespace
