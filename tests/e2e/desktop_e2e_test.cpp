#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as Bool.
#include "harness.h"
#include "reference_frame.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

// The desktops users run beside the bare X server: native Wayland and
// XWayland under weston, several heads, window managers, and the faults
// of a desktop: a window destroyed by another client, a lost server, a
// closed terminal.

using namespace e2e;

namespace {

constexpr const char* kTitle = "SFD";

std::string ManagedName(bool managed) { return managed ? "WithWindowManager" : "BareServer"; }

// The show started in a directory of its own, on some display.
class Show {
public:
    explicit Show(const TempDir& dir)
        : m_dir(dir)
    {
    }

    void Start(std::vector<std::pair<std::string, std::optional<std::string>>> env, std::vector<std::string> args = {})
    {
        Launch launch;
        launch.argv = { SFD_EXECUTABLE };
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.cwd = m_dir.Path();
        launch.env = { { "SDL_AUDIODRIVER", "dummy" }, { "HOME", m_dir.Path().string() } };
        launch.env.insert(launch.env.end(), env.begin(), env.end());
        launch.out = m_dir.Path() / "stdout.txt";
        launch.err = m_dir.Path() / "stderr.txt";
        m_child = std::make_unique<Child>(std::move(launch));
    }

    Child& Process() { return *m_child; }
    std::string Stderr() const { return ReadText(m_dir.Path() / "stderr.txt"); }

private:
    const TempDir& m_dir;
    std::unique_ptr<Child> m_child;
};

// 2.5 s after the sequence start the show reads "UBER SKULLFIZZ" and has
// drawn nothing else; the picture stays from 1.7 s to 3.9 s.
constexpr auto kSecondCaptionAt = 2500ms;

// Waits until the screen shows the show's window in magenta; the moment.
std::optional<SteadyClock::time_point> WaitForMagenta(
    Display* display, Show& show, const std::optional<PointerSpots>& pointer = {})
{
    std::optional<SteadyClock::time_point> shown;
    WaitFor(
        [&] {
            if (!show.Process().Running())
                return true;
            if (!EdgesMagenta(Grab(display), pointer))
                return false;
            shown = SteadyClock::now();
            return true;
        },
        15s, 50ms);
    return shown;
}

// The screen at 2.5 s is the show's own picture, pixel for pixel. The times
// are the show's, from when its first caption was seen: a loaded machine
// may show the window well before the sequence starts, which waits for the
// sound device (given up after 2 s).
void ExpectTheSecondCaption(Display* display, const std::optional<PointerSpots>& skip = {})
{
    constexpr auto kSequenceStartBound = 3000ms, kThirdCaptionAt = 3922ms;
    Shot shot = Grab(display);
    auto reference = ReferenceFrame(shot.width, shot.height, int(kSecondCaptionAt.count()));
    Rect band = CaptionBand(shot.width, shot.height);
    SteadyClock::time_point first_seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            first_seen = SteadyClock::now();
            shot = Grab(display);
            return shot.Extent(kAqua, band).width > 0;
        },
        kSequenceStartBound, 20ms))
        << "no caption";
    // The second caption stands from 1.7 s until the third's cue.
    int differing = -1;
    WaitFor(
        [&] {
            differing = DifferingPixels(shot, reference, skip);
            if (differing == 0)
                return true;
            shot = Grab(display);
            return false;
        },
        first_seen + kThirdCaptionAt - SteadyClock::now(), 20ms);
    EXPECT_EQ(differing, 0) << "the screen is not the show's picture at 2.5 s";
    Rect text = shot.Extent(kAqua, band);
    EXPECT_GT(text.width, 200) << "no caption";
    EXPECT_NEAR(text.left + text.width / 2.0, shot.width / 2.0, 4) << "the caption is not centred";
}

// ---------------------------------------------------------------------------
// Native Wayland and XWayland under weston.

// The nested weston draws its pointer into the picture: parked on the left
// edge, or where XWayland's clients leave it, the top-left corner.
const PointerSpots kParkedPointer { { { 0, 520, 48, 64 }, { 0, 0, 48, 64 } } };

class Nested {
public:
    explicit Nested(bool xwayland = false)
        : m_weston(m_x, m_dir.Path(), xwayland)
        , m_show(m_dir)
    {
        RunTool({ XDOTOOL_EXECUTABLE, "mousemove", "0", "540" }, m_x.Name());
    }

    const TempDir& Dir() const { return m_dir; }
    Display* Screen() const { return m_x.Conn(); }
    const XServer& Server() const { return m_x; }
    Weston& Compositor() { return m_weston; }
    Show& Sfd() { return m_show; }

    // Keys typed on the X server that weston's output window sits on.
    int Press(const std::string& key) const
    {
        return RunTool({ XDOTOOL_EXECUTABLE, "key", "--delay", "200", key }, m_x.Name());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> WaylandOnly() const
    {
        return { { "WAYLAND_DISPLAY", m_weston.Socket() }, { "XDG_RUNTIME_DIR", m_weston.RuntimeDir().string() },
            { "SDL_VIDEODRIVER", "wayland" } };
    }

private:
    TempDir m_dir;
    XServer m_x;
    Weston m_weston;
    Show m_show;
};

TEST(WaylandTest, CoversTheOutputShowsTheShowAndEndsOnEscape)
{
    Nested nested;
    ASSERT_TRUE(WriteSineMp3(nested.Dir().Path() / "skullfizz.mp3", 4.0));
    nested.Sfd().Start(nested.WaylandOnly());
    auto shown = WaitForMagenta(nested.Screen(), nested.Sfd(), kParkedPointer);
    ASSERT_TRUE(shown) << "never magenta from edge to edge; sfd " << DescribeStatus(nested.Sfd().Process().Wait(0s))
                       << "; " << nested.Sfd().Stderr();
    ExpectTheSecondCaption(nested.Screen(), kParkedPointer);
    ASSERT_EQ(nested.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(nested.Sfd().Process().Wait(5s))) << nested.Sfd().Stderr();
    EXPECT_EQ(nested.Sfd().Stderr(), "");
}

bool LightGrey(Rgb p) { return p.r == 240 && p.g == 240 && p.b == 240; }
bool Reddish(Rgb p) { return p.r > 150 && p.g < 90 && p.b < 90; }

TEST(WaylandTest, MissingTrackShowsTheBoxWhichReturnAnswers)
{
    Nested nested;
    nested.Sfd().Start(nested.WaylandOnly());
    Rect screen { 0, 0, nested.Server().Width(), nested.Server().Height() };
    ASSERT_TRUE(WaitFor(
        [&] {
            Shot shot = Grab(nested.Screen());
            return shot.CountWhere(LightGrey, screen) > 5000 && shot.CountWhere(Reddish, screen) > 100;
        },
        10s, 50ms))
        << "no error box; " << nested.Sfd().Stderr();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(nested.Press("Return"), 0);
    ASSERT_TRUE(WaitForMagenta(nested.Screen(), nested.Sfd(), kParkedPointer))
        << "the box did not go; sfd " << DescribeStatus(nested.Sfd().Process().Wait(0s)) << "; "
        << nested.Sfd().Stderr();
    ASSERT_EQ(nested.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(nested.Sfd().Process().Wait(5s))) << nested.Sfd().Stderr();
}

// A display that went away: the program's own sentence and exit code 1,
// at once.
void ExpectTheDisplayLost(Show& show)
{
    // The program ends at once, the sound's close given up after its bound
    // of 0.4 s; a hang would be forever. How soon is the benchmark's figure.
    auto status = show.Process().Wait(3s);
    ASSERT_TRUE(status) << "still running 3 s after the display went";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << DescribeStatus(status);
    EXPECT_EQ(show.Stderr(), "SFD: the connection to the display was lost.\n");
}

TEST(WaylandTest, CompositorKilledEndsWithItsOwnMessage)
{
    Nested nested;
    ASSERT_TRUE(WriteSineMp3(nested.Dir().Path() / "skullfizz.mp3", 4.0));
    nested.Sfd().Start(nested.WaylandOnly());
    ASSERT_TRUE(WaitForMagenta(nested.Screen(), nested.Sfd(), kParkedPointer)) << nested.Sfd().Stderr();
    nested.Compositor().Kill();
    ExpectTheDisplayLost(nested.Sfd());
}

TEST(XwaylandTest, CoversTheOutputShowsTheShowAndEndsOnEscape)
{
    Nested nested(true);
    ASSERT_TRUE(WriteSineMp3(nested.Dir().Path() / "skullfizz.mp3", 4.0));
    std::string display = nested.Compositor().XwaylandDisplay();
    nested.Sfd().Start({ { "DISPLAY", display }, { "XDG_RUNTIME_DIR", nested.Compositor().RuntimeDir().string() } });
    auto shown = WaitForMagenta(nested.Screen(), nested.Sfd(), kParkedPointer);
    ASSERT_TRUE(shown) << "never magenta from edge to edge; sfd " << DescribeStatus(nested.Sfd().Process().Wait(0s))
                       << "; " << nested.Sfd().Stderr();
    ExpectTheSecondCaption(nested.Screen(), kParkedPointer);
    // Keys typed on the outer server do not reach XWayland's clients through
    // this nested weston; XTEST on XWayland itself does.
    ASSERT_EQ(RunTool({ XDOTOOL_EXECUTABLE, "key", "Escape" }, display), 0);
    EXPECT_TRUE(ExitedWithZero(nested.Sfd().Process().Wait(5s))) << nested.Sfd().Stderr();
}

// ---------------------------------------------------------------------------
// X11: several heads, window managers, faults.

class Desktop {
public:
    explicit Desktop(bool managed, std::vector<std::string> extra_args = {})
        : m_x(false, std::move(extra_args))
        , m_show(m_dir)
    {
        if (managed)
            m_wm = std::make_unique<WindowManager>(m_x, m_dir.Path());
    }

    const TempDir& Dir() const { return m_dir; }
    Display* X() const { return m_x.Conn(); }
    const std::string& Name() const { return m_x.Name(); }
    Show& Sfd() { return m_show; }

    void StartShow(
        std::vector<std::string> args = {}, std::vector<std::pair<std::string, std::optional<std::string>>> env = {})
    {
        ASSERT_TRUE(WriteSineMp3(m_dir.Path() / "skullfizz.mp3", 4.0));
        env.push_back({ "DISPLAY", m_x.Name() });
        m_show.Start(std::move(env), std::move(args));
    }

    std::optional<TopLevel> Window() const
    {
        for (const auto& window : WindowsNamed(X(), kTitle)) {
            if (window.viewable)
                return window;
        }
        return std::nullopt;
    }

    int Tool(std::vector<std::string> argv) const { return RunTool(std::move(argv), m_x.Name()); }

private:
    TempDir m_dir;
    XServer m_x;
    std::unique_ptr<WindowManager> m_wm;
    Show m_show;
};

// The faces are the program's own: a machine whose fontconfig knows no
// font at all shows the same captions.
TEST(FacesTest, WithAnEmptyFontconfigTheCaptionIsTheSame)
{
    Desktop desktop(false);
    fs::path config = desktop.Dir().Path() / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    ASSERT_NO_FATAL_FAILURE(desktop.StartShow({}, { { "FONTCONFIG_FILE", config.string() } }));
    auto shown = WaitForMagenta(desktop.X(), desktop.Sfd());
    ASSERT_TRUE(shown) << desktop.Sfd().Stderr();
    ExpectTheSecondCaption(desktop.X());
    EXPECT_EQ(desktop.Sfd().Stderr(), "");
}

class MirroredHeadsTest : public ::testing::TestWithParam<bool> { };

// A projector cloned beside a laptop screen: two heads of different sizes
// at the same place. The window covers the primary one, exactly.
TEST_P(MirroredHeadsTest, WindowCoversThePrimaryHead)
{
    Desktop desktop(GetParam(), { "+xinerama", "-screen", "1", "1280x1024x24" });
    ASSERT_NO_FATAL_FAILURE(desktop.StartShow());
    auto shown = WaitForMagenta(desktop.X(), desktop.Sfd());
    ASSERT_TRUE(shown) << desktop.Sfd().Stderr();
    auto window = desktop.Window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->bounds.left, 0);
    EXPECT_EQ(window->bounds.top, 0);
    EXPECT_EQ(window->bounds.width, 1920);
    EXPECT_EQ(window->bounds.height, 1080);
    ExpectTheSecondCaption(desktop.X());
    EXPECT_EQ(desktop.Window()->bounds.width, 1920) << "the window left the primary head";
}

INSTANTIATE_TEST_SUITE_P(
    , MirroredHeadsTest, ::testing::Values(true, false), [](const auto& info) { return ManagedName(info.param); });

class WindowCloseTest : public ::testing::TestWithParam<bool> { };

// A task manager's kill: another client destroys the window.
TEST_P(WindowCloseTest, AnotherClientDestroyingTheWindowEndsTheShowWithZero)
{
    Desktop desktop(GetParam());
    ASSERT_NO_FATAL_FAILURE(desktop.StartShow());
    ASSERT_TRUE(WaitForMagenta(desktop.X(), desktop.Sfd())) << desktop.Sfd().Stderr();
    auto window = desktop.Window();
    ASSERT_TRUE(window);
    ASSERT_EQ(desktop.Tool({ XDOTOOL_EXECUTABLE, "windowclose", std::to_string(window->id) }), 0);
    EXPECT_TRUE(ExitedWithZero(desktop.Sfd().Process().Wait(3s))) << desktop.Sfd().Stderr();
    EXPECT_EQ(desktop.Sfd().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    , WindowCloseTest, ::testing::Values(true, false), [](const auto& info) { return ManagedName(info.param); });

TEST(ServerLostTest, EndsAtOnceWithItsOwnMessage)
{
    TempDir dir;
    ASSERT_TRUE(WriteSineMp3(dir.Path() / "skullfizz.mp3", 4.0));
    // No connection of the test's own, which would go down with the server.
    support::XvfbOptions options;
    options.executable = XVFB_EXECUTABLE;
    support::Xvfb server(options);
    Show show(dir);
    show.Start({ { "DISPLAY", server.Name() } });
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(show.Process().Running()) << show.Stderr();
    server.Kill();
    ExpectTheDisplayLost(show);
}

TEST(SignalTest, SighupEndsTheShowWithZero)
{
    Desktop desktop(true);
    ASSERT_NO_FATAL_FAILURE(desktop.StartShow());
    ASSERT_TRUE(WaitForMagenta(desktop.X(), desktop.Sfd())) << desktop.Sfd().Stderr();
    desktop.Sfd().Process().Signal(SIGHUP);
    EXPECT_TRUE(ExitedWithZero(desktop.Sfd().Process().Wait(3s))) << desktop.Sfd().Stderr();
}

// WM_STATE of a window: 1 normal, 3 iconic; nothing while the window
// manager has not taken it on.
std::optional<long> WmState(Display* display, ::Window window)
{
    auto state = Property32(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False), 2);
    if (state.empty())
        return std::nullopt;
    return long(state[0]);
}

TEST(IconicTest, StartsInTheTaskBarAndRestoresInItsNormalState)
{
    Desktop desktop(true);
    ASSERT_NO_FATAL_FAILURE(desktop.StartShow({ "-iconic" }));
    std::vector<TopLevel> windows;
    ASSERT_TRUE(WaitFor(
        [&] {
            windows = WindowsNamed(desktop.X(), kTitle);
            return !windows.empty() && WmState(desktop.X(), windows[0].id) == 3;
        },
        10s))
        << "never iconic; " << desktop.Sfd().Stderr();
    ::Window id = windows[0].id;
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(desktop.Window()) << "an iconic window is on screen";
    EXPECT_NE(FocusedWindow(desktop.X()), id) << "an iconic start took the focus";

    // Restored from the task bar: the design's normal bounds, with the show
    // that went on unseen.
    ASSERT_EQ(desktop.Tool({ WMCTRL_EXECUTABLE, "-a", kTitle }), 0);
    std::optional<TopLevel> window;
    ASSERT_TRUE(WaitFor([&] { return (window = desktop.Window()).has_value(); }, 5s));
    EXPECT_EQ(window->bounds.left, 169);
    EXPECT_EQ(window->bounds.top, 152);
    EXPECT_EQ(window->bounds.width, 1093);
    EXPECT_EQ(window->bounds.height, 586);
    Rect inside { 169, 152, 1093, 586 };
    EXPECT_TRUE(WaitFor([&] { return Grab(desktop.X()).Count(kAqua, inside) > 500; }, 3s, 50ms)) << "no caption";
    ASSERT_TRUE(WaitFor([&] { return FocusedWindow(desktop.X()) == id; }, 5s));
    ASSERT_EQ(desktop.Tool({ XDOTOOL_EXECUTABLE, "key", "Escape" }), 0);
    EXPECT_TRUE(ExitedWithZero(desktop.Sfd().Process().Wait(3s))) << desktop.Sfd().Stderr();
}

TEST(IconicTest, WithoutAWindowManagerTheWindowShowsAsUsual)
{
    Desktop desktop(false);
    ASSERT_NO_FATAL_FAILURE(desktop.StartShow({ "--iconic" }));
    ASSERT_TRUE(WaitForMagenta(desktop.X(), desktop.Sfd())) << desktop.Sfd().Stderr();
    ASSERT_EQ(desktop.Tool({ XDOTOOL_EXECUTABLE, "key", "Escape" }), 0);
    EXPECT_TRUE(ExitedWithZero(desktop.Sfd().Process().Wait(3s))) << desktop.Sfd().Stderr();
}

} // namespace

namespace {

std::vector<Atom> AtomList(Display* display, ::Window window, const char* name)
{
    auto items = Property32(display, window, name, XA_ATOM, 256);
    return { items.begin(), items.end() };
}

bool Holds(Display* display, const std::vector<Atom>& atoms, const char* name)
{
    return std::find(atoms.begin(), atoms.end(), XInternAtom(display, name, False)) != atoms.end();
}

} // namespace

// The error box is a dialog: of fixed size, centred on the primary display,
// with nothing to maximise or resize; it comes before the main window
// exists, so it is transient for nothing.
TEST(ErrorBoxDialogTest, IsAFixedSizeDialogCentredOnThePrimaryDisplay)
{
    Desktop desktop(true);
    desktop.Sfd().Start({ { "DISPLAY", desktop.Name() } });
    std::optional<TopLevel> box;
    ASSERT_TRUE(WaitFor([&] { return (box = desktop.Window()).has_value() && box->bounds.width < 960; }, 10s))
        << desktop.Sfd().Stderr();
    Display* x = desktop.X();
    auto type = AtomList(x, box->id, "_NET_WM_WINDOW_TYPE");
    EXPECT_TRUE(Holds(x, type, "_NET_WM_WINDOW_TYPE_DIALOG"));

    XSizeHints hints {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x, box->id, &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, hints.max_width);
    EXPECT_EQ(hints.min_height, hints.max_height);
    EXPECT_EQ(hints.min_width, box->bounds.width);

    // What openbox offers on it; it keeps minimise for every dialog.
    ASSERT_TRUE(WaitFor([&] { return !AtomList(x, box->id, "_NET_WM_ALLOWED_ACTIONS").empty(); }, 5s));
    auto actions = AtomList(x, box->id, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(Holds(x, actions, "_NET_WM_ACTION_RESIZE"));
    EXPECT_FALSE(Holds(x, actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(Holds(x, actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_TRUE(Holds(x, actions, "_NET_WM_ACTION_CLOSE"));

    ::Window parent = 0;
    EXPECT_FALSE(XGetTransientForHint(x, box->id, &parent) && parent != 0) << "transient for a window not yet made";
    // Centred; the window manager's title bar moves the client down a little.
    EXPECT_NEAR(box->bounds.left + box->bounds.width / 2.0, 960, 2);
    EXPECT_NEAR(box->bounds.top + box->bounds.height / 2.0, 540, 40);

    ASSERT_EQ(desktop.Tool({ XDOTOOL_EXECUTABLE, "key", "--delay", "200", "Return" }), 0);
    ASSERT_TRUE(WaitForMagenta(x, desktop.Sfd()));
    ASSERT_EQ(desktop.Tool({ XDOTOOL_EXECUTABLE, "key", "Escape" }), 0);
    EXPECT_TRUE(ExitedWithZero(desktop.Sfd().Process().Wait(3s)));
}
