// sfd.exe, the Windows edition, under Wine: on an Xvfb of the suite's own
// with openbox, a private PulseAudio as the sound output, and a Wine
// prefix of the suite's own, kept in the build folder (making one takes
// wineboot a quarter of a minute). Its pictures are held against the
// headless back end's, as the web edition's are.

#include "e2e/harness.h"
#include "e2e/reference_frame.h"
#include "effects/look.h"
#include "support/pulse.h"
#include "support/wine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using namespace e2e;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Wine's start on a busy machine: its loader and services, then the
// program's own start-up (the sound device's open is given up after 2 s).
constexpr auto kWineStart = 30s;
// The cues of the second and third captions after the first.
constexpr auto kSecondCaption = 1700ms, kThirdCaption = 3922ms;

bool White(Rgb p) { return p.r > 230 && p.g > 230 && p.b > 230; }

Rect AquaInk(const Shot& shot) { return shot.Extent(kAqua, CaptionBand(shot.width, shot.height)); }

// Pixels of `a` with no pixel of `b` like them (each channel within a third
// of its range) within two columns and a row, as the web edition's tests
// count them: glyphs placed a pixel or two apart, or smoothed a little
// differently, pass; another face, size or place does not.
int UnmatchedPixels(const Shot& a, const Shot& b)
{
    auto like = [](Rgb p, Rgb q) {
        return std::abs(p.r - q.r) <= 85 && std::abs(p.g - q.g) <= 85 && std::abs(p.b - q.b) <= 85;
    };
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            Rgb p = a.At(x, y);
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -2; dx <= 2 && !found; ++dx) {
                    int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.width && v < b.height && like(p, b.At(u, v));
                }
            }
            count += found ? 0 : 1;
        }
    }
    return count;
}

// The web edition's tolerance against the headless frame.
constexpr int kMostUnlikePixels = 40;

// With SFD_WINDOWS_KEEP_FRAMES naming a folder, the frames compared are
// written there as PPM files, for a look at what differs.
void KeepFrame(const Shot& shot, const std::string& name)
{
    const char* folder = std::getenv("SFD_WINDOWS_KEEP_FRAMES");
    if (!folder || !*folder)
        return;
    std::ofstream out(fs::path(folder) / (name + ".ppm"), std::ios::binary);
    out << "P6 " << shot.width << " " << shot.height << " 255\n";
    for (Rgb p : shot.pixels)
        out.put(char(p.r)).put(char(p.g)).put(char(p.b));
}

// Everything the suite's cases share, started once.
class Machine {
public:
    Machine()
        : m_pulse({ .executable = PULSEAUDIO_EXECUTABLE, .dir = m_dir.Path() / "pulse" })
        // Wine leaves the withdrawal of a window it destroys to a window
        // manager, and on a bare X server waits 2 s for it at the exit.
        , m_wm(std::make_unique<WindowManager>(m_x, m_dir.Path()))
        , m_wine({ .wineboot = WINEBOOT_EXECUTABLE,
              .wineserver = WINESERVER_EXECUTABLE,
              .prefix = SFD_WINE_PREFIX,
              .display = m_x.Name(),
              .env = m_pulse.ClientEnvironment() })
    {
    }

    Launch WineLaunch(std::vector<std::string> argv) const { return m_wine.WineLaunch(std::move(argv)); }

    Display* X() const { return m_x.Conn(); }
    const std::string& DisplayName() const { return m_x.Name(); }
    const support::PulseServer& Pulse() const { return m_pulse; }

private:
    TempDir m_dir;
    XServer m_x;
    support::PulseServer m_pulse;
    std::unique_ptr<WindowManager> m_wm;
    support::WineMachine m_wine;
};

std::unique_ptr<Machine> g_machine;
std::string g_why_not;

// sfd.exe started in a directory of its own, with the track or without.
class Show {
public:
    explicit Show(std::vector<std::string> args = {}, bool with_track = true)
    {
        if (with_track)
            fs::copy_file(SFD_MUSIC, m_dir.Path() / "skullfizz.mp3");
        std::vector<std::string> argv = { WINE_EXECUTABLE, SFD_WINDOWS_EXE };
        argv.insert(argv.end(), args.begin(), args.end());
        Launch launch = g_machine->WineLaunch(argv);
        launch.cwd = m_dir.Path();
        launch.err = m_dir.Path() / "stderr.txt";
        m_sfd = std::make_unique<Child>(std::move(launch));
    }

    Child& Sfd() { return *m_sfd; }
    const fs::path& Dir() const { return m_dir.Path(); }
    std::string Stderr() const { return ReadText(m_dir.Path() / "stderr.txt"); }

    std::optional<TopLevel> MainWindow() const
    {
        for (const auto& w : WindowsNamed(g_machine->X(), "SFD")) {
            if (w.viewable && w.bounds.left == 0 && w.bounds.top == 0 && w.bounds.width == kWidth
                && w.bounds.height == kHeight)
                return w;
        }
        return std::nullopt;
    }

    std::optional<TopLevel> ErrorBox() const
    {
        for (const auto& w : WindowsNamed(g_machine->X(), "SFD")) {
            if (w.viewable && w.bounds.width < kWidth / 2 && w.bounds.height < kHeight / 2)
                return w;
        }
        return std::nullopt;
    }

    bool ShownInMagenta() const
    {
        if (!MainWindow())
            return false;
        for (auto [x, y] : { std::pair { 0, 0 }, { kWidth - 1, 0 }, { 0, kHeight - 1 }, { kWidth - 1, kHeight - 1 } }) {
            if (!(PixelAt(g_machine->X(), x, y) == kMagenta))
                return false;
        }
        return true;
    }

    // The show's window on screen, painted (in magenta, where the show is
    // at its start), and given the focus.
    ::testing::AssertionResult Up(bool in_magenta = true)
    {
        auto shown = [&] { return in_magenta ? ShownInMagenta() : MainWindow().has_value(); };
        if (!WaitFor([&] { return shown() || !m_sfd->Running(); }, kWineStart, 50ms) || !m_sfd->Running())
            return ::testing::AssertionFailure()
                << "no window over the screen; sfd " << DescribeStatus(m_sfd->Wait(0s)) << "; stderr: " << Stderr();
        Window main = MainWindow()->id;
        if (!WaitFor([&] { return FocusedWindow(g_machine->X()) == main; }, 5s))
            return ::testing::AssertionFailure() << "the show's window never got the focus";
        return ::testing::AssertionSuccess();
    }

    int Press(const std::string& keys) const
    {
        return RunTool({ XDOTOOL_EXECUTABLE, "key", keys }, g_machine->DisplayName());
    }

private:
    TempDir m_dir;
    std::unique_ptr<Child> m_sfd;
};

// The largest sample the sound server's sink plays in that time.
int SinkPeak(const fs::path& dir, SteadyClock::duration length)
{
    fs::path raw = dir / "sink.raw";
    Launch record;
    record.argv = { PAREC_EXECUTABLE, "--server=" + g_machine->Pulse().Address(),
        std::string("--device=") + support::PulseServer::kMonitor, "--raw", "--format=s16le", "--channels=2",
        "--rate=44100" };
    record.out = raw;
    {
        Child parec(std::move(record));
        std::this_thread::sleep_for(length);
    }
    return Peak(raw);
}

class WindowsEdition : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        if (std::string(WINE_EXECUTABLE).empty()) {
            g_why_not = "Wine is missing here (make deps installs wine and wine64)";
            return;
        }
        if (!fs::exists(SFD_WINDOWS_EXE)) {
            g_why_not = std::string("there is no ") + SFD_WINDOWS_EXE + " (make windows builds it)";
            return;
        }
        g_machine = std::make_unique<Machine>();
    }
    static void TearDownTestSuite() { g_machine.reset(); }

    void SetUp() override
    {
        if (!g_machine)
            GTEST_SKIP() << "cannot run here: " << g_why_not;
    }
};

// The window covers the screen in magenta; "THIS IS THE" comes at the
// sequence start and "UBER SKULLFIZZ" 1.7 s later, each as the headless
// back end paints it at that size; the sound reaches the sound server.
TEST_F(WindowsEdition, CoversTheScreenThenTheCaptionsAsHeadless)
{
    // Worked out first: it takes a while on a busy machine.
    Shot first_reference = ShotOf(ReferenceFrame(kWidth, kHeight, 100), kWidth, kHeight);
    Shot second_reference = ShotOf(ReferenceFrame(kWidth, kHeight, 1800), kWidth, kHeight);
    int first_width = AquaInk(first_reference).width;
    int second_width = AquaInk(second_reference).width;
    ASSERT_GT(first_width, 0);
    ASSERT_GT(second_width, first_width);

    // The first caption comes at the sequence start, later than this and
    // than every picture seen without it.
    auto no_caption_yet = SteadyClock::now();
    Show show;
    ASSERT_TRUE(show.Up());
    Shot shot = Grab(g_machine->X());
    EXPECT_TRUE(EdgesMagenta(shot));

    auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    SteadyClock::time_point first_seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            auto grabbed = SteadyClock::now();
            shot = Grab(g_machine->X());
            int width = AquaInk(shot).width;
            if (width == 0)
                no_caption_yet = grabbed;
            first_seen = SteadyClock::now();
            return near(width, first_width) || width == second_width;
        },
        kWineStart, 20ms))
        << "no first caption; stderr: " << show.Stderr();
    ASSERT_TRUE(near(AquaInk(shot).width, first_width)) << "the second caption came first";
    KeepFrame(shot, "first");
    KeepFrame(first_reference, "first-headless");
    int unlike = UnmatchedPixels(shot, first_reference) + UnmatchedPixels(first_reference, shot);
    EXPECT_LE(unlike, kMostUnlikePixels) << "pixels unlike the headless frame of \"THIS IS THE\"";

    SteadyClock::time_point second_seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            shot = Grab(g_machine->X());
            second_seen = SteadyClock::now();
            return near(AquaInk(shot).width, second_width);
        },
        first_seen + kThirdCaption - SteadyClock::now(), 20ms))
        << "no second caption before the third's cue";
    EXPECT_GE(second_seen - no_caption_yet, kSecondCaption) << "the second caption came early";
    KeepFrame(shot, "second");
    KeepFrame(second_reference, "second-headless");
    unlike = UnmatchedPixels(shot, second_reference) + UnmatchedPixels(second_reference, shot);
    EXPECT_LE(unlike, kMostUnlikePixels) << "pixels unlike the headless frame of \"UBER SKULLFIZZ\"";

    EXPECT_GT(SinkPeak(show.Dir(), 700ms), 1000) << "no sound reached the sound server";
    EXPECT_EQ(show.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(show.Sfd().Wait(5s)));
}

struct EndingCase {
    const char* name;
    const char* keys;
};

class Ending : public WindowsEdition, public ::testing::WithParamInterface<EndingCase> { };

// Escape, and the system's close request Alt+F4, end the show at once.
TEST_P(Ending, EndsWithExitCodeZeroWithinASecond)
{
    Show show;
    ASSERT_TRUE(show.Up());
    ASSERT_EQ(show.Press(GetParam().keys), 0);
    EXPECT_TRUE(ExitedWithZero(show.Sfd().Wait(1s))) << show.Stderr();
}

const EndingCase kEndings[] = { { "Escape", "Escape" }, { "AltF4", "alt+F4" } };
INSTANTIATE_TEST_SUITE_P(, Ending, ::testing::ValuesIn(kEndings), [](const auto& info) { return info.param.name; });

// Without the track the box says why, before the window; once answered the
// window stands in magenta with nothing on it, and there is no sound.
TEST_F(WindowsEdition, WithoutTheTrackTheBoxSaysWhyAndTheShowIsSilent)
{
    Show show({}, false);
    std::optional<TopLevel> box;
    ASSERT_TRUE(WaitFor([&] { return (box = show.ErrorBox()).has_value() || !show.Sfd().Running(); }, kWineStart))
        << show.Stderr();
    ASSERT_TRUE(box) << "no box; stderr: " << show.Stderr();
    EXPECT_FALSE(show.MainWindow());
    // Wine names the directory by its drive Z:, the root.
    std::string path = "Z:" + show.Dir().string() + "/skullfizz.mp3";
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(show.Stderr(), "SFD: Cannot play " + path + ": the file does not exist.\n");

    ASSERT_TRUE(WaitFor([&] { return FocusedWindow(g_machine->X()) == box->id; }, 5s)) << "the box has no focus";
    ASSERT_EQ(show.Press("Return"), 0);
    ASSERT_TRUE(show.Up());
    EXPECT_FALSE(show.ErrorBox());
    // Past the first two cues nothing has been drawn, and nothing is heard.
    std::this_thread::sleep_for(kSecondCaption);
    EXPECT_EQ(SinkPeak(show.Dir(), 500ms), 0);
    Shot shot = Grab(g_machine->X());
    EXPECT_EQ(shot.Count(kMagenta), kWidth * kHeight);
    ASSERT_EQ(show.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(show.Sfd().Wait(5s)));
}

// --start-at 70: in the first credit as soon as the window is up, as on
// Linux; early in it, for a loaded machine's slower screenshots.
TEST_F(WindowsEdition, StartAtIsInTheCreditsAtOnce)
{
    Shot reference = ShotOf(ReferenceFrame(kWidth, kHeight, 70000), kWidth, kHeight);
    Rect top { 0, 0, kWidth, kHeight / 3 };
    Rect expected = reference.ExtentWhere(White, top);
    ASSERT_GT(expected.width, 300);
    Show show({ "--start-at", "70" });
    ASSERT_TRUE(show.Up(false));
    auto window_up = SteadyClock::now();
    // The caption stands from its cue (69.837 s) to the next (72.393 s),
    // and the sound device may take up to its open bound of 2 s.
    constexpr auto kCreditStands = 72393ms - 70000ms + 2000ms;
    Rect seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            seen = Grab(g_machine->X()).ExtentWhere(White, top);
            return std::abs(seen.left - expected.left) <= 2 && std::abs(seen.width - expected.width) <= 4
                && std::abs(seen.top - expected.top) <= 2;
        },
        window_up + kCreditStands - SteadyClock::now(), 20ms))
        << "top caption at " << seen.left << "," << seen.top << " " << seen.width << " px, not at " << expected.left
        << "," << expected.top << " " << expected.width << " px";
    ASSERT_EQ(show.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(show.Sfd().Wait(5s)));
}

// --gentle in the flicker: the background changes as often as ever, each
// colour within the one band of luminance the show's fuchsia lies in, as
// on Linux.
TEST_F(WindowsEdition, GentleFlickerStaysInOneBandOfLuminance)
{
    Show show({ "--gentle", "--start-at", "40" });
    ASSERT_TRUE(show.Up(false));
    // A corner no line reaches: its ends keep 300 px from the left edge.
    std::vector<Rgb> seen;
    auto until = SteadyClock::now() + 1500ms;
    while (SteadyClock::now() < until) {
        Rgb p = PixelAt(g_machine->X(), 5, 5);
        // Wine may show the window black until its first picture is put.
        if (seen.empty() && p == Rgb { 0, 0, 0 }) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        if (seen.empty() || !(seen.back() == p))
            seen.push_back(p);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(show.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(show.Sfd().Wait(5s)));
    EXPECT_EQ(show.Stderr(), "");
    EXPECT_GE(seen.size(), 8u) << "the background hardly changed";
    for (Rgb p : seen) {
        double luminance = RelativeLuminance(RGB(p.r, p.g, p.b));
        EXPECT_GE(luminance, 0.24) << int(p.r) << "," << int(p.g) << "," << int(p.b);
        EXPECT_LE(luminance, 0.33) << int(p.r) << "," << int(p.g) << "," << int(p.b);
        EXPECT_EQ(p.b, 0);
    }
}

// The pointer goes 2 s after it stops over the show, as on Linux, and comes
// back when it moves.
TEST_F(WindowsEdition, PointerHidesTwoSecondsAfterItStops)
{
    constexpr auto kStill = 2000ms;
    Show show;
    ASSERT_TRUE(show.Up());
    auto move = [](int x, int y) {
        return RunTool(
            { XDOTOOL_EXECUTABLE, "mousemove", std::to_string(x), std::to_string(y) }, g_machine->DisplayName());
    };
    ASSERT_EQ(move(700, 400), 0);
    ASSERT_EQ(move(720, 420), 0);
    auto moved = SteadyClock::now();
    EXPECT_TRUE(WaitFor([&] { return !PointerHidden(g_machine->X()); }, 1s, 20ms)) << "the pointer did not show";
    EXPECT_TRUE(
        WaitFor([&] { return PointerHidden(g_machine->X()); }, moved + kStill + 500ms - SteadyClock::now(), 20ms))
        << "the pointer still showed 2.5 s after it stopped";
    ASSERT_EQ(move(740, 440), 0);
    EXPECT_TRUE(WaitFor([&] { return !PointerHidden(g_machine->X()); }, 1s, 20ms))
        << "the pointer did not come back when it moved";
    ASSERT_EQ(show.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(show.Sfd().Wait(5s)));
}

// The unit tests of the shared code, built for Windows over the GDI engine
// (build-windows/sfd_unit_tests.exe), pass under Wine.
TEST_F(WindowsEdition, UnitTestsOfTheSharedCodePass)
{
    fs::path tests = fs::path(SFD_WINDOWS_EXE).parent_path() / "sfd_unit_tests.exe";
    if (!fs::exists(tests))
        GTEST_SKIP() << "cannot run here: there is no " << tests.string() << " (make windows builds it)";
    auto run = support::RunToEnd(g_machine->WineLaunch({ WINE_EXECUTABLE, tests.string() }), std::chrono::minutes(3));
    EXPECT_EQ(run.code, 0) << run.out << run.err;
}

} // namespace
