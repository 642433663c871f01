#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as Bool.
#include "app/program.h"
#include "harness.h"
#include "session.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace e2e;

namespace {

std::string ManagedName(bool managed) { return managed ? "WithWindowManager" : "BareServer"; }

// Where the caption lies: a band across the middle of the screen.

// Starts the show with a valid track and waits until its window is painted.
void StartShow(Session& session)
{
    ASSERT_TRUE(WriteSineMp3(session.Music(), 3.0));
    session.Start();
    ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 10s)) << session.DescribeWindows();
}

// ---------------------------------------------------------------------------

class WindowTest : public ::testing::TestWithParam<bool> { };

TEST_P(WindowTest, CoversTheScreenInMagenta)
{
    Session session({ .window_manager = GetParam() });
    ASSERT_NO_FATAL_FAILURE(StartShow(session));

    auto main = session.MainWindow();
    ASSERT_TRUE(main);
    int mapped = 0;
    for (const auto& window : session.Windows())
        mapped += window.viewable;
    EXPECT_EQ(mapped, 1) << session.DescribeWindows();

    Shot shot = Grab(session.X());
    ASSERT_EQ(shot.width, 1920);
    ASSERT_EQ(shot.height, 1080);
    // Every pixel of the four edges, so no border, frame or gap shows.
    int w = shot.width, h = shot.height;
    EXPECT_EQ(shot.Count(kMagenta, Rect { 0, 0, w, 1 }), w);
    EXPECT_EQ(shot.Count(kMagenta, Rect { 0, h - 1, w, 1 }), w);
    EXPECT_EQ(shot.Count(kMagenta, Rect { 0, 0, 1, h }), h);
    EXPECT_EQ(shot.Count(kMagenta, Rect { w - 1, 0, 1, h }), h);
    // A grid across the screen, outside the band the caption uses.
    Rect band = CaptionBand(session.Screen().width, session.Screen().height);
    for (int gy = 0; gy <= 8; ++gy) {
        for (int gx = 0; gx <= 8; ++gx) {
            int x = gx * (w - 1) / 8, y = gy * (h - 1) / 8;
            if (band.Contains(x, y))
                continue;
            Rgb p = shot.At(x, y);
            EXPECT_EQ(p, kMagenta) << "at " << x << "," << y << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
        }
    }
    EXPECT_TRUE(session.Sfd().Running());
}

INSTANTIATE_TEST_SUITE_P(
    , WindowTest, ::testing::Values(true, false), [](const auto& info) { return ManagedName(info.param); });

// ---------------------------------------------------------------------------

enum class Ending { Key, WindowManagerClose, DeleteWindow, Terminate };

struct ExitCase {
    const char* name;
    bool managed;
    Ending ending;
    const char* keys;
};

class ExitTest : public ::testing::TestWithParam<ExitCase> { };

TEST_P(ExitTest, EndsWithExitCodeZero)
{
    const ExitCase& c = GetParam();
    Session session({ .window_manager = c.managed });
    ASSERT_NO_FATAL_FAILURE(StartShow(session));
    Window main = session.MainWindow()->id;

    switch (c.ending) {
    case Ending::Key:
        ASSERT_TRUE(WaitFor([&] { return session.Focused(main); }, 5s)) << "the show's window never got the focus";
        ASSERT_EQ(session.Press(c.keys), 0);
        break;
    case Ending::WindowManagerClose:
        ASSERT_EQ(session.Tool({ WMCTRL_EXECUTABLE, "-c", kTitle }), 0);
        break;
    case Ending::DeleteWindow:
        SendDeleteWindow(session.X(), main);
        break;
    case Ending::Terminate:
        session.Sfd().Signal(SIGTERM);
        break;
    }
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.DescribeWindows();
}

const ExitCase kExitCases[] = {
    { "Escape", true, Ending::Key, "Escape" },
    { "ShiftEscape", true, Ending::Key, "shift+Escape" },
    { "CtrlEscape", true, Ending::Key, "ctrl+Escape" },
    { "EscapeBare", false, Ending::Key, "Escape" },
    // openbox keeps Alt+Escape for itself, so this one runs without it.
    { "AltEscapeBare", false, Ending::Key, "alt+Escape" },
    { "WindowManagerClose", true, Ending::WindowManagerClose, nullptr },
    { "DeleteWindowBare", false, Ending::DeleteWindow, nullptr },
    { "Sigterm", true, Ending::Terminate, nullptr },
};

INSTANTIATE_TEST_SUITE_P(, ExitTest, ::testing::ValuesIn(kExitCases), [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

class CaptionTest : public ::testing::TestWithParam<bool> { };

TEST_P(CaptionTest, FirstCaptionThenAWiderOne)
{
    // The cues of the second and third captions after the first (Timer7's
    // and Timer8's intervals).
    constexpr auto kSecondCaption = 1700ms, kThirdCaption = 3922ms;
    // The sequence starts once the track plays: the sound device's open is
    // given up after 2 s, and a second more for the rest of the start.
    constexpr auto kSequenceStartBound = 3s;
    Session session({ .window_manager = GetParam() });
    // The first caption comes at the sequence's start, which is later than
    // this and than every picture seen without it: the caption changes
    // kSecondCaption after the latest of those at the earliest. On a busy
    // machine the window may well be seen only after the caption is up.
    auto no_caption_yet = SteadyClock::now();
    ASSERT_NO_FATAL_FAILURE(StartShow(session));
    Rect screen = session.Screen();
    Rect band = CaptionBand(screen.width, screen.height);

    auto check_caption = [&](const Shot& shot, const Rect& text, const char* which) {
        EXPECT_GE(text.height, 30) << which << " is not large text";
        EXPECT_NEAR(text.left + text.width / 2.0, screen.width / 2.0, 20) << which << " is not centred";
        EXPECT_NEAR(text.top + text.height / 2.0, screen.height / 2.0, 50) << which << " is not centred";
        // The white caption lies exactly under the aqua one.
        EXPECT_EQ(shot.Count(kWhite), 0) << "white shows around " << which;
    };

    Shot shot;
    Rect first;
    SteadyClock::time_point first_seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            auto grabbed = SteadyClock::now();
            shot = Grab(session.X());
            first = shot.Extent(kAqua, band);
            if (first.width == 0)
                no_caption_yet = grabbed;
            first_seen = SteadyClock::now();
            return first.width > 0;
        },
        kSequenceStartBound, 50ms))
        << "no aqua caption soon after the window showed";
    check_caption(shot, first, "the first caption");

    // Still the same caption a while later, before the change; only a
    // picture taken wholly before the change can tell.
    auto change = no_caption_yet + kSecondCaption;
    std::this_thread::sleep_until(std::max(SteadyClock::now(), change - 500ms));
    shot = Grab(session.X());
    if (SteadyClock::now() < change) {
        Rect still = shot.Extent(kAqua, band);
        EXPECT_NEAR(still.width, first.width, 2) << "the first caption changed early";
    }

    // The second caption stands until the third's cue, which comes no later
    // than that after the first caption was seen.
    Rect second;
    ASSERT_TRUE(WaitFor(
        [&] {
            shot = Grab(session.X());
            second = shot.Extent(kAqua, band);
            return second.width > first.width * 1.2;
        },
        first_seen + kThirdCaption - SteadyClock::now(), 50ms))
        << "the caption never got wider than " << first.width << " px (last " << second.width << " px)";
    check_caption(shot, second, "the second caption");
    EXPECT_NEAR(second.top + second.height / 2.0, first.top + first.height / 2.0, 10) << "not on the same line";
}

INSTANTIATE_TEST_SUITE_P(
    , CaptionTest, ::testing::Values(true, false), [](const auto& info) { return ManagedName(info.param); });

// ---------------------------------------------------------------------------

// The pointer goes 2 s after it stops, also in a stretch where the show has
// nothing to do: after the third caption the next cue is 4.5 s away.
TEST(PointerTest, HidesTwoSecondsAfterItStopsInAQuietStretch)
{
    constexpr auto kThirdCaption = 3922ms, kStill = 2000ms;
    Session session;
    ASSERT_TRUE(WriteSineMp3(session.Music(), 12.0));
    session.Start();
    ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 10s)) << session.DescribeWindows();
    Rect screen = session.Screen();
    SteadyClock::time_point first_seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            first_seen = SteadyClock::now();
            return Grab(session.X()).Count(kAqua, CaptionBand(screen.width, screen.height)) > 0;
        },
        3s, 20ms))
        << "no caption";
    std::this_thread::sleep_until(first_seen + kThirdCaption + 100ms);
    ASSERT_EQ(session.Tool({ XDOTOOL_EXECUTABLE, "mousemove", "700", "400" }), 0);
    ASSERT_EQ(session.Tool({ XDOTOOL_EXECUTABLE, "mousemove", "720", "420" }), 0);
    auto moved = SteadyClock::now();
    EXPECT_TRUE(WaitFor([&] { return !PointerHidden(session.X()); }, 1s, 20ms)) << "the pointer did not come back";
    EXPECT_TRUE(WaitFor([&] { return PointerHidden(session.X()); }, moved + kStill + 500ms - SteadyClock::now(), 20ms))
        << "the pointer still showed 2.5 s after it stopped";
    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s)));
}

// ---------------------------------------------------------------------------

enum class BadMusic { Missing, Empty, RandomBytes, FirstHundredBytes, Directory, WavFile, Unreadable, NoAudioDevice };

void WriteBytes(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Lays out the music file for the case; returns the audio driver to use.
std::string PrepareBadMusic(const Session& session, BadMusic music)
{
    fs::path path = session.Music();
    switch (music) {
    case BadMusic::Missing:
        break;
    case BadMusic::Empty:
        WriteBytes(path, {});
        break;
    case BadMusic::RandomBytes: {
        std::mt19937 random(20240601);
        std::vector<char> bytes(65536);
        for (auto& b : bytes)
            b = char(random());
        WriteBytes(path, bytes);
        break;
    }
    case BadMusic::FirstHundredBytes: {
        EXPECT_TRUE(WriteSineMp3(path, 3.0));
        std::string whole = ReadText(path);
        WriteBytes(path, std::vector<char>(whole.begin(), whole.begin() + 100));
        break;
    }
    case BadMusic::Directory:
        fs::create_directory(path);
        break;
    case BadMusic::WavFile:
        WriteSineWav(path, 3.0);
        break;
    case BadMusic::Unreadable:
        EXPECT_TRUE(WriteSineMp3(path, 3.0));
        fs::permissions(path, fs::perms::none);
        break;
    case BadMusic::NoAudioDevice:
        EXPECT_TRUE(WriteSineMp3(path, 3.0));
        return "nosuchdriver";
    }
    return "dummy";
}

bool Reddish(Rgb p) { return p.r > 150 && p.g < 90 && p.b < 90; }
bool Dark(Rgb p) { return p.r < 80 && p.g < 80 && p.b < 80; }

enum class Answer { Return, Space, Escape, ClickOk };

// How long a key is held down when a person presses it (half of this).
constexpr int kHumanKeyDelayMs = 200;

// Answers the error box as a person would.
void AnswerBox(const Session& session, const TopLevel& box, Answer answer)
{
    if (answer == Answer::ClickOk) {
        // The button sits below the message: its label is the dark pixels there.
        Rect lower { box.bounds.left, box.bounds.top + box.bounds.height * 3 / 5, box.bounds.width,
            box.bounds.height * 2 / 5 };
        Rect label = Grab(session.X()).ExtentWhere(Dark, lower);
        ASSERT_GT(label.width, 0) << "no OK button";
        ASSERT_EQ(session.Click(label.left + label.width / 2, label.top + label.height / 2), 0);
        return;
    }
    const char* key = answer == Answer::Return ? "Return" : answer == Answer::Space ? "space" : "Escape";
    if (session.Managed()) {
        ASSERT_TRUE(WaitFor([&] { return session.Focused(box.id); }, 5s)) << "the box never got the focus";
        ASSERT_EQ(session.Press(key, std::nullopt, kHumanKeyDelayMs), 0);
    } else {
        ASSERT_EQ(session.Press(key, box.id, kHumanKeyDelayMs), 0);
    }
}

std::optional<TopLevel> WaitForBox(const Session& session)
{
    std::optional<TopLevel> box;
    WaitFor([&] { return (box = session.ErrorBox()).has_value(); }, 10s);
    return box;
}

struct BadMusicCase {
    const char* name;
    BadMusic music;
    bool managed;
    Answer answer;
};

class BadMusicTest : public ::testing::TestWithParam<BadMusicCase> { };

TEST_P(BadMusicTest, ErrorBoxFirstThenASilentWindow)
{
    const BadMusicCase& c = GetParam();
    bool unprivileged = c.music == BadMusic::Unreadable && geteuid() == 0;
    std::vector<std::string> prefix;
    if (unprivileged) {
        // Root reads any file, so this case runs as nobody.
        if (std::string(SETPRIV_EXECUTABLE).empty())
            GTEST_SKIP() << "setpriv is needed to drop root";
        prefix = { SETPRIV_EXECUTABLE, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--" };
    }
    Session session({ .window_manager = c.managed, .open_access = unprivileged });
    std::string driver = PrepareBadMusic(session, c.music);
    if (unprivileged) {
        auto check = prefix;
        check.insert(check.end(),
            { "/bin/sh", "-c", "test -x \"$0\" && test -x \"$1\" && ! test -r \"$2\"", SFD_EXECUTABLE,
                session.Dir().string(), session.Music().string() });
        if (RunTool(check, "") != 0)
            GTEST_SKIP() << "nobody cannot run the program here";
    }
    session.Start(driver, { { "HOME", session.Dir().string() } }, prefix);

    std::optional<TopLevel> box = WaitForBox(session);
    ASSERT_TRUE(box) << "no error box; " << session.DescribeWindows();

    // The box waits for an answer, and the show's window is not on screen yet.
    std::this_thread::sleep_for(500ms);
    box = session.ErrorBox();
    ASSERT_TRUE(box) << "the error box went away by itself; " << session.DescribeWindows();
    EXPECT_FALSE(session.MainWindow()) << session.DescribeWindows();
    Shot shot = Grab(session.X());
    EXPECT_EQ(shot.Count(kMagenta) - shot.Count(kMagenta, box->bounds), 0) << "magenta outside the box";
    EXPECT_GT(shot.CountWhere(Reddish, box->bounds), 100) << "no stop icon";
    EXPECT_GT(shot.CountWhere(Dark, box->bounds), 50) << "no text";

    ASSERT_NO_FATAL_FAILURE(AnswerBox(session, *box, c.answer));
    ASSERT_TRUE(WaitFor([&] { return !session.ErrorBox() && session.ShownInMagenta(); }, 5s))
        << session.DescribeWindows();

    // Past the first two cues nothing has been drawn: every pixel is magenta.
    std::this_thread::sleep_for(2200ms);
    shot = Grab(session.X());
    Rect screen = session.Screen();
    EXPECT_EQ(shot.Count(kAqua), 0);
    EXPECT_EQ(shot.Count(kMagenta), screen.width * screen.height);

    Window main = session.MainWindow()->id;
    if (session.Managed()) {
        ASSERT_TRUE(WaitFor([&] { return session.Focused(main); }, 5s)) << "the show's window never got the focus";
    }
    ASSERT_EQ(session.Press("Escape"), 0);
    auto status = session.Sfd().Wait(3s);
    EXPECT_TRUE(ExitedWithZero(status)) << DescribeStatus(status) << "; " << session.Stderr();
}

const BadMusicCase kBadMusicCases[] = {
    { "Missing", BadMusic::Missing, true, Answer::Return },
    { "Empty", BadMusic::Empty, true, Answer::Space },
    { "RandomBytes", BadMusic::RandomBytes, true, Answer::Escape },
    { "FirstHundredBytes", BadMusic::FirstHundredBytes, true, Answer::Return },
    { "Directory", BadMusic::Directory, true, Answer::Return },
    { "WavFile", BadMusic::WavFile, true, Answer::Space },
    { "Unreadable", BadMusic::Unreadable, true, Answer::Return },
    { "NoAudioDevice", BadMusic::NoAudioDevice, true, Answer::Escape },
    { "MissingBare", BadMusic::Missing, false, Answer::Return },
    { "RandomBytesBare", BadMusic::RandomBytes, false, Answer::Escape },
    { "NoAudioDeviceBare", BadMusic::NoAudioDevice, false, Answer::Space },
};

INSTANTIATE_TEST_SUITE_P(
    , BadMusicTest, ::testing::ValuesIn(kBadMusicCases), [](const auto& info) { return info.param.name; });

TEST(ErrorBoxTest, ClosesOnAClickOnOk)
{
    Session session;
    session.Start();
    std::optional<TopLevel> box = WaitForBox(session);
    ASSERT_TRUE(box) << session.DescribeWindows();
    ASSERT_NO_FATAL_FAILURE(AnswerBox(session, *box, Answer::ClickOk));
    EXPECT_TRUE(WaitFor([&] { return !session.ErrorBox() && session.ShownInMagenta(); }, 3s))
        << session.DescribeWindows();
}

// A destroyed box once made a late X error end the program with 1.
TEST(ErrorBoxTest, ExitCodeIsZeroAfterTheBox)
{
    // A race: it takes several rounds to show.
    for (int round = 0; round < 12; ++round) {
        Session session;
        WriteBytes(session.Music(), {});
        session.Start();
        std::optional<TopLevel> box = WaitForBox(session);
        ASSERT_TRUE(box) << session.DescribeWindows();
        ASSERT_NO_FATAL_FAILURE(AnswerBox(session, *box, Answer::Return));
        ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 5s)) << session.DescribeWindows();
        ASSERT_EQ(session.Press("Escape"), 0);
        EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << "round " << round << "; " << session.Stderr();
    }
}

// ---------------------------------------------------------------------------

enum class Track { Whole, CutInTheMiddle, LayerTwoJointStereo };

// MPEG-1 layer II frames, joint stereo at 32 kb/s with a stereo bound past
// what that bit rate codes: libmpg123 plays them as silence and prints a
// note about each, whatever it is told.
std::vector<char> LayerTwoTrack()
{
    const char header[] = { char(0xFF), char(0xFD), char(0x10), char(0x70) };
    std::vector<char> bytes;
    for (int frame = 0; frame < 64; ++frame) {
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        bytes.resize(bytes.size() + 100);
    }
    return bytes;
}

struct PlayableCase {
    const char* name;
    Track track;
    bool audible;
};

class PlayableMusicTest : public ::testing::TestWithParam<PlayableCase> { };

// Standard error carries the program's own lines only, and a track that
// plays gives none.
TEST_P(PlayableMusicTest, PlaysWithTheShowAndSaysNothing)
{
    Session session;
    ASSERT_TRUE(WriteSineMp3(session.Music(), 3.0));
    if (GetParam().track == Track::CutInTheMiddle) {
        std::string whole = ReadText(session.Music());
        WriteBytes(session.Music(), std::vector<char>(whole.begin(), whole.begin() + whole.size() / 2));
    } else if (GetParam().track == Track::LayerTwoJointStereo)
        WriteBytes(session.Music(), LayerTwoTrack());
    fs::path raw = session.Dir() / "mixed.raw";
    session.Start("disk", { { "SDL_DISKAUDIOFILE", raw.string() } });

    bool saw_box = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            saw_box = saw_box || session.ErrorBox().has_value();
            return saw_box || session.ShownInMagenta();
        },
        10s))
        << session.DescribeWindows();
    ASSERT_FALSE(saw_box) << "an error box came up; " << session.DescribeWindows();

    Rect band = CaptionBand(session.Screen().width, session.Screen().height);
    EXPECT_TRUE(WaitFor([&] { return Grab(session.X()).Count(kAqua, band) > 0; }, 2s, 50ms)) << "no caption";
    if (GetParam().audible) {
        int peak = 0;
        EXPECT_TRUE(WaitFor([&] { return (peak = Peak(raw)) > 1000; }, 5s, 100ms))
            << "the mixed audio is silent (peak " << peak << ")";
    } else
        EXPECT_TRUE(WaitFor([&] { return fs::exists(raw) && fs::file_size(raw) > 176400; }, 5s, 100ms))
            << "the track was not played";

    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.DescribeWindows();
    EXPECT_EQ(session.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(, PlayableMusicTest,
    ::testing::Values(PlayableCase { "WholeTrack", Track::Whole, true },
        PlayableCase { "CutInTheMiddle", Track::CutInTheMiddle, true },
        PlayableCase { "LayerTwoJointStereo", Track::LayerTwoJointStereo, false }),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

// Running processes of that name started for that display (by their
// environment).
std::vector<pid_t> ProcessesOnDisplay(const std::string& name, const std::string& display)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string comm = ReadText(entry.path() / "comm");
        if (comm != name + "\n")
            continue;
        std::string environ = ReadText(entry.path() / "environ");
        if (environ.find(std::string("DISPLAY=") + display + '\0') != std::string::npos)
            found.push_back(pid_t(std::stoi(pid)));
    }
    return found;
}

// A listening socket at that path, as a bus's is; closed with the guard.
class SocketAt {
public:
    explicit SocketAt(const fs::path& path)
        : m_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::string name = path.string();
        if (m_fd < 0 || name.size() >= sizeof address.sun_path)
            throw std::runtime_error("cannot make a socket at " + name);
        name.copy(address.sun_path, name.size());
        if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 4) != 0) {
            close(m_fd);
            throw std::runtime_error("cannot listen at " + name);
        }
    }
    ~SocketAt() { close(m_fd); }
    SocketAt(const SocketAt&) = delete;
    SocketAt& operator=(const SocketAt&) = delete;

private:
    int m_fd;
};

// What $XDG_RUNTIME_DIR/bus is: nothing, the user's own bus, a link to a
// socket, another user's socket (as under sudo -E).
enum class Bus { Absent, Own, Symlinked, Foreign };

struct BusCase {
    const char* name;
    Bus bus;
};

class SessionBusTest : public ::testing::TestWithParam<BusCase> { };

// Where libdbus (under SDL) finds no bus of the user's, it starts one
// through dbus-launch, which stays on the desktop after the program.
TEST_P(SessionBusTest, NoProcessOfOursOutlivesThePrograms)
{
    if (!fs::exists("/usr/bin/dbus-launch"))
        GTEST_SKIP() << "dbus-launch (Debian's dbus-x11) is not installed, so nothing could start a bus";
    Session session;
    ASSERT_TRUE(WriteSineMp3(session.Music(), 3.0));
    fs::path runtime = session.Dir() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::path bus = runtime / "bus";
    std::unique_ptr<Child> daemon;
    std::optional<SocketAt> socket;
    switch (GetParam().bus) {
    case Bus::Absent:
        break;
    case Bus::Own: {
        if (std::string(DBUS_DAEMON_EXECUTABLE).empty())
            GTEST_SKIP() << "dbus-daemon is needed for a bus of the user's own";
        Launch launch;
        launch.argv
            = { DBUS_DAEMON_EXECUTABLE, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string() };
        daemon = std::make_unique<Child>(std::move(launch));
        ASSERT_TRUE(WaitFor([&] { return fs::is_socket(fs::symlink_status(bus)); }, 10s)) << "the bus never listened";
        break;
    }
    case Bus::Symlinked:
        socket.emplace(session.Dir() / "elsewhere");
        fs::create_symlink(session.Dir() / "elsewhere", bus);
        break;
    case Bus::Foreign:
        socket.emplace(bus);
        if (chown(bus.c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "only root can give the socket to another user";
        break;
    }
    for (int run = 0; run < 3; ++run) {
        session.Start(
            "dummy", { { "DBUS_SESSION_BUS_ADDRESS", std::nullopt }, { "XDG_RUNTIME_DIR", runtime.string() } });
        ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 10s)) << session.DescribeWindows();
        ASSERT_EQ(session.Press("Escape"), 0);
        ASSERT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.DescribeWindows();
    }
    std::string display = DisplayString(session.X());
    std::vector<pid_t> left;
    for (const char* name : { "dbus-launch", "dbus-daemon" }) {
        for (pid_t pid : ProcessesOnDisplay(name, display)) {
            left.push_back(pid);
            kill(pid, SIGKILL);
        }
    }
    EXPECT_TRUE(left.empty()) << left.size() << " bus processes outlived the program";
}

INSTANTIATE_TEST_SUITE_P(, SessionBusTest,
    ::testing::Values(BusCase { "NoBus", Bus::Absent }, BusCase { "OwnBus", Bus::Own },
        BusCase { "SymlinkedSocket", Bus::Symlinked }, BusCase { "AnotherUsersSocket", Bus::Foreign }),
    [](const auto& info) { return info.param.name; });

// An X authority file with one cookie, in the format xauth writes: the
// server is started with it, and a client without the cookie is refused.
void WriteAuthority(const fs::path& path)
{
    auto field = [](std::string& out, const std::string& bytes) {
        out += char(bytes.size() >> 8);
        out += char(bytes.size() & 0xff);
        out += bytes;
    };
    std::string entry;
    entry += '\x01';
    entry += '\x00'; // FamilyLocal
    field(entry, "localhost");
    field(entry, "0");
    field(entry, "MIT-MAGIC-COOKIE-1");
    std::string cookie;
    std::random_device random;
    for (int i = 0; i < 16; ++i)
        cookie += char(random());
    field(entry, cookie);
    std::ofstream(path, std::ios::binary) << entry;
}

enum class NoDisplay { Unset, NoSuchServer, BogusDriver, Unauthorised };

struct NoDisplayCase {
    const char* name;
    NoDisplay kind;
    const char* sentence; // what follows "SFD: ", with %s for the display's name
};

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> { };

// The window cannot be shown at all: one sentence, and exit code 1 so that a
// launcher or a script can tell. SDL would otherwise fall back to a driver
// that shows nothing.
TEST_P(NoDisplayTest, SaysSoAndExitsWithOne)
{
    TempDir dir;
    ASSERT_TRUE(WriteSineMp3(dir.Path() / "skullfizz.mp3", 3.0));
    std::optional<support::Xvfb> server;
    std::string display = ":4711";
    Launch launch;
    launch.argv = { SFD_EXECUTABLE };
    launch.cwd = dir.Path();
    launch.env = { { "SDL_AUDIODRIVER", "dummy" } };
    switch (GetParam().kind) {
    case NoDisplay::Unset:
        display.clear();
        break;
    case NoDisplay::NoSuchServer:
        break;
    case NoDisplay::BogusDriver:
        launch.env.push_back({ "SDL_VIDEODRIVER", "bogus" });
        break;
    case NoDisplay::Unauthorised:
        WriteAuthority(dir.Path() / "server.auth");
        std::ofstream(dir.Path() / "client.auth") << "";
        support::XvfbOptions options;
        options.executable = XVFB_EXECUTABLE;
        options.extra_args = { "-auth", (dir.Path() / "server.auth").string() };
        server.emplace(options);
        display = server->Name();
        launch.env.push_back({ "XAUTHORITY", (dir.Path() / "client.auth").string() });
        break;
    }
    if (!display.empty())
        launch.env.push_back({ "DISPLAY", display });
    launch.err = dir.Path() / "stderr.txt";
    Child sfd(std::move(launch));
    auto status = sfd.Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    char expected[256];
    std::snprintf(expected, sizeof expected, GetParam().sentence, display.c_str());
    EXPECT_EQ(ReadText(dir.Path() / "stderr.txt"), std::string("SFD: ") + expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(, NoDisplayTest,
    ::testing::Values(NoDisplayCase { "Unset", NoDisplay::Unset,
                          "Cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set." },
        NoDisplayCase { "NoSuchServer", NoDisplay::NoSuchServer, "Cannot open the display %s." },
        NoDisplayCase { "BogusDriver", NoDisplay::BogusDriver, "Cannot open the display: bogus not available." },
        NoDisplayCase { "Unauthorised", NoDisplay::Unauthorised, "Cannot open the display %s." }),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    int resource;
    rlim_t value;
    std::string said; // how the line after "SFD: " starts
};

std::string Megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

const LimitCase kLimitCases[] = {
    { "AddressSpaceOf100MB", RLIMIT_AS, 100 << 20,
        "Out of memory: the program needs " + Megabytes(kProgramNeeds.address_space)
            + " of address space, and the limit (ulimit -v) allows 100 MB." },
    { "EightOpenFiles", RLIMIT_NOFILE, 8,
        "Too many open files: the program needs " + std::to_string(kProgramNeeds.descriptors)
            + " free file descriptors, and the limit (ulimit -n) of 8 leaves " },
};

class LimitTest : public ::testing::TestWithParam<LimitCase> { };

// A limit the program cannot run under would fail later, deep in a library,
// by a signal (GLib's trap when a thread cannot start) or under the wrong
// name (the display, when its connection finds no descriptor): it is said
// at once instead, in one line, with exit code 1.
TEST_P(LimitTest, IsNamedInOneLineAndTheProgramExitsWithOne)
{
    const LimitCase& c = GetParam();
    Session session({ .limits = { { c.resource, c.value } } });
    ASSERT_TRUE(WriteSineMp3(session.Music(), 3.0));
    session.Start();
    auto status = session.Sfd().Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << session.DescribeSfd();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    std::string err = session.Stderr();
    EXPECT_TRUE(err.starts_with("SFD: " + c.said)) << err;
    EXPECT_TRUE(err.ends_with(".\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(session.Windows().empty()) << session.DescribeWindows();
}

INSTANTIATE_TEST_SUITE_P(
    , LimitTest, ::testing::ValuesIn(kLimitCases), [](const auto& info) { return info.param.name; });

// Under a limit of file sizes the faces cannot be written into their files
// in memory (and without care the write would end the program by SIGXFSZ):
// the box says so, and the show goes on in the machine's fonts.
TEST(FileSizeLimitTest, TheBoxSaysTheFontsAreTheMachinesAndTheShowGoesOn)
{
    Session session({ .limits = { { RLIMIT_FSIZE, 0 } }, .piped_stderr = true });
    ASSERT_TRUE(WriteSineMp3(session.Music(), 3.0));
    session.Start();
    std::optional<TopLevel> box = WaitForBox(session);
    ASSERT_TRUE(box) << "no error box; " << session.DescribeWindows();
    EXPECT_FALSE(session.MainWindow()) << session.DescribeWindows();
    ASSERT_NO_FATAL_FAILURE(AnswerBox(session, *box, Answer::Return));
    ASSERT_TRUE(WaitFor([&] { return !session.ErrorBox() && session.ShownInMagenta(); }, 5s))
        << session.DescribeWindows();
    Rect band = CaptionBand(session.Screen().width, session.Screen().height);
    EXPECT_TRUE(WaitFor([&] { return Grab(session.X()).Count(kAqua, band) > 0; }, 2s, 50ms)) << "no caption";
    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(3s))) << session.DescribeSfd();
    EXPECT_EQ(session.Stderr(),
        "SFD: Cannot write the program's fonts: " + std::string(std::strerror(EFBIG))
            + ". The machine's fonts are used instead.\n");
}

} // namespace
