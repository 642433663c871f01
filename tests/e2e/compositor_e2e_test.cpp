#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as Bool.
#include "harness.h"
#include "reference_frame.h"
#include "support/compositors.h"

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <thread>

// The show as a native Wayland client of the compositors users run: sway
// (headless, as nobody where the tests run as root), kwin and mutter nested
// in an Xvfb, and weston on its x11 backend; each at the scales that matter,
// 2 and a fractional one. One compositor serves all the cases of its suite.

using namespace e2e;

namespace {

using Env = support::Environment;
using Json = nlohmann::json;

constexpr const char* kTitle = "SFD";
// 2.5 s after the sequence start the show reads "UBER SKULLFIZZ" and has
// drawn nothing else (see desktop_e2e_test.cpp).
constexpr auto kSecondCaptionAt = 2500ms;
// The third caption's cue after the first (Timer8's interval); at 5 s it
// reads "EXPERIENCE" alone, until the first lines' cue (Timer20's): the
// longest a picture stands still early in the show.
constexpr auto kThirdCaptionAt = 3922ms;
constexpr auto kThirdCaptionShownAt = 5000ms;
constexpr auto kFirstLinesAt = 8402ms;
// The sequence starts once the track plays: the sound device's open is given
// up after 2 s, and a second more for the rest of the start.
constexpr auto kSequenceStartBound = 3s;

// Each directory below the base, made for every user to reach.
fs::path MakeDirs(fs::path path, const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        path /= name;
        fs::create_directory(path);
        fs::permissions(path, fs::perms(0755));
    }
    return path;
}

// The error box's colours: its face, its ink, its own title bar.
bool LightGrey(Rgb p) { return p.r == 240 && p.g == 240 && p.b == 240; }
bool Dark(Rgb p) { return p.r < 100 && p.g < 100 && p.b < 100; }
bool OwnTitleBar(Rgb p) { return p.r == 51 && p.g == 51 && p.b == 56; }
bool White(Rgb p) { return p.r > 230 && p.g > 230 && p.b > 230; }

// What a case needs of a desktop: the pictures of the output the show is
// on, keys, and a way to start clients on it.
class WaylandDesktop {
public:
    virtual ~WaylandDesktop() = default;
    virtual double Scale() const = 0;
    // The output the show is on, in device pixels.
    virtual Shot Screenshot() const = 0;
    // A tool that types the key on the output the show is on.
    virtual Launch KeyTool(const std::string& key) const = 0;
    // How long after its start the tool types the key.
    virtual SteadyClock::duration KeyLead() const { return 0s; }
    int Press(const std::string& key) const { return support::RunToEnd(KeyTool(key), 10s).code; }
    virtual Launch Client(std::vector<std::string> argv, Env env) const = 0;
    // Where the compositor may draw its pointer into the picture.
    virtual std::optional<PointerSpots> Pointer() const { return std::nullopt; }
    // Whether the compositor draws the dialog's title bar (xdg-decoration).
    virtual bool DrawsTitleBars() const = 0;
    // Whether it centres a dialog on the output: sway and kwin do, and
    // mutter 43 a modal one over its parent; weston puts it anywhere at
    // random.
    virtual bool CentresDialogs() const = 0;
    // mutter centres a dialog across, and leaves twice as much of the
    // parent below it as above.
    virtual bool CentresDialogsHigh() const { return false; }
    virtual std::string Log() const = 0;
    // The box, title bar and all, floats over the output, wholly on it.
    virtual void ExpectTheBoxFloats(const Shot& shot, const Rect& box) const
    {
        EXPECT_LT(box.height, shot.height / 2) << "the box is not much smaller than the output";
        EXPECT_TRUE(box.top >= 0 && box.Bottom() <= shot.height)
            << "the box is not wholly on the output: " << box.width << "x" << box.height << "+" << box.left << "+"
            << box.top;
    }
    // The box's title as the compositor holds it, where it tells.
    virtual std::optional<std::string> BoxCaption() const { return std::nullopt; }
    // The show's main window's title as the compositor holds it, where it tells.
    virtual std::optional<std::string> MainCaption() const { return std::nullopt; }
    // The title the compositor drew above the box's face.
    virtual void ExpectTheBoxTitled(const Shot& shot, const Rect& face) const
    {
        // A caption's ink in the strip above the face.
        int strip = int(std::lround(24 * Scale()));
        Rect above { face.left, face.top - strip, face.width, strip };
        EXPECT_GT(shot.CountWhere(Dark, above), 20 * Scale() * Scale()) << "no title above the box";
    }
    // A scratch directory of the suite's that every user reaches.
    virtual const fs::path& Dir() const = 0;
    // The music file, made once for the suite.
    fs::path Music()
    {
        fs::path music = Dir() / "music" / "skullfizz.mp3";
        if (!fs::exists(music)) {
            MakeDirs(Dir(), { "music" });
            if (!WriteSineMp3(music, 4.0))
                return {};
        }
        return music;
    }
};

// ---------------------------------------------------------------------------
// sway on wlroots' headless backend: screenshots through grim, keys through
// wtype, the tree through swaymsg.

class SwayDesktop : public WaylandDesktop {
public:
    // The first node of the tree that the test holds for, and the output it is on.
    struct Found {
        Json node;
        std::string output;
    };
    static std::optional<Found> Find(
        const Json& node, const std::function<bool(const Json&)>& test, std::string output = {})
    {
        if (!node.is_object())
            return std::nullopt;
        if (node.value("type", "") == "output")
            output = node.value("name", "");
        if (test(node))
            return Found { node, output };
        for (const char* children : { "nodes", "floating_nodes" }) {
            if (!node.contains(children))
                continue;
            for (const auto& child : node[children]) {
                if (auto found = Find(child, test, output))
                    return found;
            }
        }
        return std::nullopt;
    }

    SwayDesktop(std::vector<support::SwayOutput> outputs)
        : m_outputs(outputs)
    {
        auto identity = support::UnprivilegedIdentity(SETPRIV_EXECUTABLE);
        if (!identity)
            throw support::CompositorUnavailable("root cannot become nobody here (setpriv, nobody, nogroup)");
        for (const char* tool : { SWAY_EXECUTABLE, SWAYMSG_EXECUTABLE, GRIM_EXECUTABLE, WTYPE_EXECUTABLE }) {
            if (std::string(tool).empty() || !fs::exists(tool))
                throw support::CompositorUnavailable(std::string("a tool is missing: ") + tool);
        }
        Launch check;
        check.argv = identity->prefix;
        check.argv.insert(check.argv.end(), { "/bin/sh", "-c", "test -x \"$0\"", SFD_EXECUTABLE });
        if (support::RunToEnd(std::move(check), 10s).code != 0)
            throw support::CompositorUnavailable("sway's user cannot run " + std::string(SFD_EXECUTABLE));
        support::SwayOptions options;
        options.executable = SWAY_EXECUTABLE;
        options.dir = m_dir.Path();
        options.identity = *identity;
        options.outputs = std::move(outputs);
        m_sway = std::make_unique<support::Sway>(options);
    }

    double Scale() const override
    {
        int index = std::stoi(m_output.substr(m_output.find('-') + 1)) - 1;
        return m_outputs[std::size_t(index)].scale;
    }

    Shot Screenshot() const override { return ScreenshotOf(m_output); }

    Shot ScreenshotOf(const std::string& output) const
    {
        auto grim = m_sway->RunClient({ GRIM_EXECUTABLE, "-t", "ppm", "-o", output, "-" });
        return ReadPpm(grim.out);
    }

    // sway may give wtype's press to the window with its keyboard focus as
    // part of the keys held at the focus's arrival, which SDL ignores: wtype
    // waits a moment before it types.
    Launch KeyTool(const std::string& key) const override
    {
        return m_sway->Client({ WTYPE_EXECUTABLE, "-s", "300", "-k", key });
    }
    SteadyClock::duration KeyLead() const override { return 300ms; }

    Launch Client(std::vector<std::string> argv, Env env) const override
    {
        return m_sway->Client(std::move(argv), std::move(env));
    }

    bool DrawsTitleBars() const override { return true; }
    bool CentresDialogs() const override { return true; }
    std::string Log() const override { return m_sway->Log().substr(0, 4000); }
    const fs::path& Dir() const override { return m_dir.Path(); }

    Json Tree() const
    {
        auto reply = m_sway->Message(SWAYMSG_EXECUTABLE, { "-t", "get_tree" });
        return Json::parse(reply.out, nullptr, false);
    }

    int Message(std::vector<std::string> args) const { return m_sway->Message(SWAYMSG_EXECUTABLE, args).code; }

    // Later screenshots are of this output.
    void LookAt(const std::string& output) { m_output = output; }

    // Changes the scale of the output looked at, as a user would while a
    // program runs.
    int ChangeScale(double scale)
    {
        int index = std::stoi(m_output.substr(m_output.find('-') + 1)) - 1;
        m_outputs[std::size_t(index)].scale = scale;
        std::ostringstream value;
        value << scale;
        return Message({ "output", m_output, "scale", value.str() });
    }

    void ExpectTheBoxFloats(const Shot& shot, const Rect& box) const override
    {
        WaylandDesktop::ExpectTheBoxFloats(shot, box);
        EXPECT_TRUE(FloatingBox()) << "no floating con in sway's tree";
    }

    // Its title bar is sway's, which its tree tells of.
    void ExpectTheBoxTitled(const Shot&, const Rect&) const override { }
    std::optional<std::string> BoxCaption() const override
    {
        auto box = FloatingBox();
        return box ? std::optional(box->node.value("name", "")) : std::nullopt;
    }

    std::optional<Found> FloatingBox() const
    {
        return Find(Tree(), [](const Json& node) { return node.value("type", "") == "floating_con"; });
    }

private:
    TempDir m_dir;
    std::vector<support::SwayOutput> m_outputs;
    std::unique_ptr<support::Sway> m_sway;
    std::string m_output { "HEADLESS-1" };
};

// ---------------------------------------------------------------------------
// Compositors nested in an Xvfb: their output is a window on it, its
// pictures the X server's, keys typed on it reach their focused client.

class NestedDesktop : public WaylandDesktop {
public:
    Shot Screenshot() const override { return Grab(m_x.Conn()); }
    Launch KeyTool(const std::string& key) const override
    {
        Launch launch;
        launch.argv = { XDOTOOL_EXECUTABLE, "key", "--delay", "200", key };
        launch.env = { { "DISPLAY", m_x.Name() } };
        return launch;
    }
    const fs::path& Dir() const override { return m_dir.Path(); }

protected:
    NestedDesktop()
    {
        // Keys go to the window under the pointer of a server without a
        // window manager; kept on the output's edge, it hides little.
        RunTool({ XDOTOOL_EXECUTABLE, "mousemove", "0", "540" }, m_x.Name());
    }
    Launch WaylandClient(
        std::vector<std::string> argv, Env env, const std::string& socket, const fs::path& runtime) const
    {
        Launch launch;
        launch.argv = std::move(argv);
        launch.env = { { "WAYLAND_DISPLAY", socket }, { "XDG_RUNTIME_DIR", runtime.string() } };
        launch.env.insert(launch.env.end(), env.begin(), env.end());
        launch.drop.push_back("XDG_");
        launch.drop.push_back("DBUS_SESSION_BUS_ADDRESS=");
        return launch;
    }

    TempDir m_dir;
    XServer m_x;
};

template <class Guard> class CompositorDesktop : public NestedDesktop {
public:
    Launch Client(std::vector<std::string> argv, Env env) const override
    {
        return WaylandClient(std::move(argv), std::move(env), m_compositor->Socket(), m_compositor->RuntimeDir());
    }
    std::string Log() const override { return m_compositor->Log().substr(0, 4000); }

protected:
    std::unique_ptr<Guard> m_compositor;
};

class KwinDesktop : public CompositorDesktop<support::Kwin> {
public:
    explicit KwinDesktop(double scale)
        : m_scale(scale)
    {
        support::KwinOptions options;
        options.executable = KWIN_EXECUTABLE;
        options.dbus_run_session = DBUS_RUN_SESSION_EXECUTABLE;
        options.x_display = m_x.Name();
        options.width = m_x.Width();
        options.height = m_x.Height();
        options.scale = scale;
        options.dir = m_dir.Path();
        if (std::string(DBUS_SEND_EXECUTABLE).empty())
            throw support::CompositorUnavailable("no dbus-send to ask kwin about its windows");
        m_compositor = std::make_unique<support::Kwin>(options);
    }
    double Scale() const override { return m_scale; }
    bool DrawsTitleBars() const override { return true; }
    bool CentresDialogs() const override { return true; }

    // What kwin holds of its windows, asked through a script of its own.
    Json Windows() const
    {
        auto printed = m_compositor->RunScript(DBUS_SEND_EXECUTABLE, R"(
            var windows = [];
            var list = workspace.clientList();
            for (var i = 0; i < list.length; ++i) {
                var c = list[i], g = c.frameGeometry;
                windows.push({ caption: c.caption, transient: c.transient,
                    pid: c.pid, parent: c.transientFor ? c.transientFor.pid : -1, fullScreen: c.fullScreen,
                    x: g.x, y: g.y, width: g.width, height: g.height });
            }
            say(JSON.stringify(windows));)",
            1);
        return printed.empty() ? Json() : Json::parse(printed[0], nullptr, false);
    }

    std::optional<Json> Box() const
    {
        Json windows = Windows();
        if (windows.is_array()) {
            for (const auto& window : windows) {
                if (window.value("transient", false))
                    return window;
            }
        }
        return std::nullopt;
    }

    // The box is a window of its own, transient for the main window, and in
    // kwin's logical pixels wholly on the output.
    void ExpectTheBoxFloats(const Shot& shot, const Rect& box) const override
    {
        WaylandDesktop::ExpectTheBoxFloats(shot, box);
        auto window = Box();
        ASSERT_TRUE(window) << "kwin holds no transient window: " << Windows().dump();
        // Its parent is the show's main window.
        EXPECT_EQ(window->value("parent", -1), window->value("pid", 0)) << window->dump();
        int width = int(std::lround(shot.width / m_scale)), height = int(std::lround(shot.height / m_scale));
        EXPECT_TRUE(window->value("x", -1) >= 0 && window->value("y", -1) >= 0
            && window->value("x", 0) + window->value("width", 0) <= width
            && window->value("y", 0) + window->value("height", 0) <= height)
            << window->dump();
    }

    std::optional<std::string> BoxCaption() const override
    {
        auto window = Box();
        return window ? std::optional(window->value("caption", "")) : std::nullopt;
    }
    std::optional<std::string> MainCaption() const override
    {
        Json windows = Windows();
        if (windows.is_array()) {
            for (const auto& window : windows) {
                if (!window.value("transient", false))
                    return window.value("caption", "");
            }
        }
        return std::nullopt;
    }

private:
    double m_scale;
};

class MutterDesktop : public CompositorDesktop<support::Mutter> {
public:
    explicit MutterDesktop(int scale)
        : m_scale(scale)
    {
        support::MutterOptions options;
        options.executable = MUTTER_EXECUTABLE;
        options.dbus_run_session = DBUS_RUN_SESSION_EXECUTABLE;
        options.x_display = m_x.Name();
        options.width = m_x.Width();
        options.height = m_x.Height();
        options.scale = scale;
        options.dir = m_dir.Path();
        m_compositor = std::make_unique<support::Mutter>(options);
    }
    double Scale() const override { return m_scale; }
    // Its pointer stays where it starts, in the output's top-left corner.
    std::optional<PointerSpots> Pointer() const override
    {
        return PointerSpots { { { 0, 0, 32 * m_scale, 40 * m_scale } } };
    }
    bool DrawsTitleBars() const override { return false; }
    bool CentresDialogs() const override { return true; }
    bool CentresDialogsHigh() const override { return true; }

private:
    int m_scale;
};

class WestonDesktop : public NestedDesktop {
public:
    explicit WestonDesktop(int scale)
        : m_scale(scale)
        , m_weston(m_x, m_dir.Path() / "weston", false, scale)
    {
    }
    double Scale() const override { return m_scale; }
    Launch Client(std::vector<std::string> argv, Env env) const override
    {
        return WaylandClient(std::move(argv), std::move(env), m_weston.Socket(), m_weston.RuntimeDir());
    }
    // weston draws its pointer at the output's scale where the X pointer is
    // parked, on the left edge; until an event on its window tells it that
    // (late on a loaded machine), in the top-left corner.
    std::optional<PointerSpots> Pointer() const override
    {
        return PointerSpots { { { 0, 540 - 32 * m_scale, 48 * m_scale, 96 * m_scale },
            { 0, 0, 32 * m_scale, 40 * m_scale } } };
    }
    bool DrawsTitleBars() const override { return false; }
    bool CentresDialogs() const override { return false; }
    std::string Log() const override { return m_weston.Log().substr(0, 4000); }

private:
    int m_scale;
    Weston m_weston;
};

// ---------------------------------------------------------------------------
// The show on a desktop, in a directory of its own.

class Show {
public:
    Show(const WaylandDesktop& desktop, const fs::path& dir, Env env = {})
        : m_dir(dir)
    {
        env.insert(env.begin(),
            { { "SDL_VIDEODRIVER", "wayland" }, { "SDL_AUDIODRIVER", "dummy" }, { "HOME", dir.string() } });
        Launch launch = desktop.Client({ SFD_EXECUTABLE }, std::move(env));
        launch.cwd = dir;
        launch.out = dir / "stdout.txt";
        launch.err = dir / "stderr.txt";
        m_child = std::make_unique<Child>(std::move(launch));
    }

    Child& Process() { return *m_child; }
    std::string Stderr() const { return ReadText(m_dir / "stderr.txt"); }
    std::string Describe() const { return "sfd " + DescribeStatus(m_child->Wait(0s)) + "; stderr: " + Stderr(); }

private:
    fs::path m_dir;
    std::unique_ptr<Child> m_child;
};

// Waits until the output shows the show in magenta from edge to edge; the moment.
std::optional<SteadyClock::time_point> WaitForMagenta(const WaylandDesktop& desktop, Show& show)
{
    std::optional<SteadyClock::time_point> shown;
    WaitFor(
        [&] {
            if (!show.Process().Running())
                return true;
            if (!EdgesMagenta(desktop.Screenshot(), desktop.Pointer()))
                return false;
            shown = SteadyClock::now();
            return true;
        },
        15s, 50ms);
    return shown;
}

// Aligned 2 x 2 blocks of more than one colour within the area: none where
// a picture of half the resolution was doubled.
int MixedBlocks(const Shot& shot, const Rect& within)
{
    int mixed = 0;
    for (int y = std::max(0, within.top & ~1); y + 1 < std::min(shot.height, within.Bottom()); y += 2) {
        for (int x = std::max(0, within.left & ~1); x + 1 < std::min(shot.width, within.Right()); x += 2) {
            Rgb a = shot.At(x, y);
            mixed += !(a == shot.At(x + 1, y) && a == shot.At(x, y + 1) && a == shot.At(x + 1, y + 1));
        }
    }
    return mixed;
}

bool Aquaish(Rgb p) { return p.g > 128 && p.b > 128 && p.r < 128; }

// The screen at 5 s: the show's own picture drawn at the output's device
// resolution, with fonts at 96 dpi times its scale, put on the output as it
// is, neither scaled nor blurred. The third caption, which stands 4.5 s: a
// loaded machine may take a second for each screenshot.
void ExpectTheThirdCaptionSharp(const WaylandDesktop& desktop)
{
    Shot shot = desktop.Screenshot();
    ASSERT_GT(shot.width, 0) << "no screenshot";
    int dpi = int(std::lround(96 * desktop.Scale()));
    auto frame = ReferenceFrame(shot.width, shot.height, int(kThirdCaptionShownAt.count()), dpi);
    Shot reference = ShotOf(frame, shot.width, shot.height);
    Rect all { 0, 0, shot.width, shot.height };
    Rect expected = reference.ExtentWhere(Aquaish, all);
    ASSERT_GT(expected.height, 0);
    // The times are the show's own, from when its first caption was seen (at
    // the latest when the screenshot that saw it was asked for): a loaded
    // machine may show the window long before the sequence starts.
    std::optional<SteadyClock::time_point> first_seen;
    WaitFor(
        [&] {
            auto asked = SteadyClock::now();
            shot = desktop.Screenshot();
            if (shot.ExtentWhere(Aquaish, all).height > 0)
                first_seen = asked;
            return first_seen.has_value();
        },
        kSequenceStartBound, 50ms);
    ASSERT_TRUE(first_seen) << "no caption after the window showed";
    Rect text;
    WaitFor(
        [&] {
            text = shot.ExtentWhere(Aquaish, all);
            if (std::abs(text.height - expected.height) <= 3 && std::abs(text.width - expected.width) <= 3)
                return true;
            shot = desktop.Screenshot();
            return false;
        },
        *first_seen + kFirstLinesAt - SteadyClock::now(), 50ms);
    EXPECT_NEAR(text.height, expected.height, 3) << "the caption's letters are not of the output's device resolution";
    EXPECT_NEAR(text.width, expected.width, 3);
    EXPECT_NEAR(text.left + text.width / 2.0, shot.width / 2.0, 3) << "the caption is not centred";
    Rect edges { text.left - 2, text.top - 2, text.width + 4, text.height + 4 };
    EXPECT_GE(MixedBlocks(shot, edges), MixedBlocks(reference, edges) / 2)
        << "the caption was drawn at half the resolution and doubled";
    EXPECT_EQ(DifferingPixels(shot, frame, desktop.Pointer()), 0) << "the output is not the show's own picture at 5 s";
}

// Escape ends the show with exit 0 within a few seconds; how long it took
// from the key to the end, printed for the record.
void ExpectEscapeEnds(const WaylandDesktop& desktop, Show& show)
{
    // The tool runs beside the wait, which would otherwise count its own end.
    Child tool(desktop.KeyTool("Escape"));
    auto status = show.Process().Wait(5s);
    // On the program's own clock, which the tool's start was read on.
    auto took = std::chrono::microseconds(support::MonotonicMicros() - tool.SpawnMicros()) - desktop.KeyLead();
    EXPECT_TRUE(ExitedWithZero(status)) << show.Describe();
    EXPECT_TRUE(ExitedWithZero(tool.Wait(5s))) << "the key tool failed";
    if (status) {
        std::cout << "[ escape   ] the show ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the key\n";
    }
}

// ---------------------------------------------------------------------------
// The error box.

// Runs of rows that hold ink, top to bottom, within the area: lines of text.
std::vector<Rect> InkLines(const Shot& shot, const Rect& within)
{
    std::vector<Rect> lines;
    for (int y = within.top; y < within.Bottom(); ++y) {
        Rect row = shot.ExtentWhere(Dark, { within.left, y, within.width, 1 });
        if (row.width == 0)
            continue;
        if (!lines.empty() && lines.back().Bottom() == y) {
            Rect& line = lines.back();
            int left = std::min(line.left, row.left), right = std::max(line.Right(), row.Right());
            line = { left, line.top, right - left, line.height + 1 };
        } else {
            lines.push_back(row);
        }
    }
    return lines;
}

// A directory whose path makes the box's sentence run over several lines,
// one of them broken inside a word longer than a line, as a path may be.
fs::path LongDirectory(const fs::path& base)
{
    std::string word;
    for (int i = 0; i < 3; ++i)
        word += "TheShowStartedInADirectoryWhoseNameIsOneLongWord";
    return MakeDirs(base, { "box", "a-directory-with-a-rather-long-name", word });
}

std::string Describe(const Rect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.left) + "+"
        + std::to_string(r.top);
}

void ExpectTheBoxAnsweredAndTheShowEnded(const WaylandDesktop& desktop)
{
    fs::path dir = LongDirectory(desktop.Dir());
    Show show(desktop, dir);
    // The compositor's pointer, where it draws one, has pixels of the box's
    // grey at its edge (mutter's, at scale 1): not the box's.
    auto face_of = [&](const Shot& shot) {
        return shot.ExtentWhere(LightGrey, { 0, 0, shot.width, shot.height }, desktop.Pointer());
    };
    Shot shot;
    Rect face;
    ASSERT_TRUE(WaitFor(
                    [&] {
                        if (!show.Process().Running())
                            return true;
                        shot = desktop.Screenshot();
                        face = face_of(shot);
                        return shot.CountWhere(LightGrey, face) > 5000;
                    },
                    10s, 100ms)
        && show.Process().Running())
        << "no error box; " << show.Describe();
    // Drawn once, then still: the picture of its first full frame.
    std::this_thread::sleep_for(300ms);
    shot = desktop.Screenshot();
    face = face_of(shot);
    double scale = desktop.Scale();

    Rect box = face;
    if (desktop.DrawsTitleBars()) {
        desktop.ExpectTheBoxTitled(shot, face);
        if (auto caption = desktop.BoxCaption()) {
            EXPECT_EQ(*caption, kTitle) << "kwin numbers windows of one caption";
        }
        // The main window behind it is titled too, as a task bar lists it.
        if (auto caption = desktop.MainCaption()) {
            EXPECT_EQ(caption->rfind(kTitle, 0), 0u) << "the main window is titled '" << *caption << "'";
        }
    } else {
        // Its own title bar stands right above its face, dark, with SFD and a
        // close button in white.
        int title = int(std::lround(30 * scale));
        Rect bar { face.left, face.top - title, face.width, title };
        Rect dark = shot.ExtentWhere(OwnTitleBar, bar);
        EXPECT_EQ(dark.top, bar.top) << "no title bar of the box's own above it";
        EXPECT_EQ(dark.width, bar.width) << "no title bar of the box's own above it";
        EXPECT_GT(shot.CountWhere(White, bar), 20 * scale * scale) << "no title in the title bar";
        box = { face.left, bar.top, face.width, face.height + title };
    }
    desktop.ExpectTheBoxFloats(shot, box);

    // The sentence, right of the icon, is wholly inside the face: broken
    // into lines that end short of its right edge. The last line of ink is
    // the OK button's. A face cut by the output's edge cuts the sentence.
    int icon_right = face.left + int(std::lround((16 + 32 + 8) * scale));
    auto lines = InkLines(shot, { icon_right, face.top, face.Right() - icon_right, face.height });
    ASSERT_GE(lines.size(), 3u) << "the sentence is not broken into lines above the button; the face "
                                << Describe(face);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].Right(), face.Right() - int(8 * scale))
            << "line " << i + 1 << " of the sentence runs into the box's edge: " << Describe(lines[i]);
        EXPECT_GT(lines[i].top, face.top) << "line " << i + 1 << " is cut at the top";
    }

    // A dialog leaves some of the output to either side; where the
    // compositor centres dialogs it is centred, but for the title bar that
    // the compositor adds.
    int room = int(std::lround(16 * scale));
    EXPECT_TRUE(box.left >= room && box.Right() <= shot.width - room)
        << "the box " << Describe(box) << " on an output " << shot.width << " pixels wide at scale " << scale
        << " leaves no room to its sides";
    if (desktop.CentresDialogs()) {
        int title_allowance = desktop.DrawsTitleBars() ? int(std::lround(48 * scale)) : 0;
        EXPECT_NEAR(box.left + box.width / 2.0, shot.width / 2.0, room) << "the box " << Describe(box);
        double top = (shot.height - box.height) / (desktop.CentresDialogsHigh() ? 3.0 : 2.0);
        EXPECT_NEAR(box.top, top, room + title_allowance) << "the box " << Describe(box);
    }

    ASSERT_EQ(desktop.Press("Return"), 0);
    ASSERT_TRUE(WaitForMagenta(desktop, show)) << "Return did not answer the box; " << show.Describe();
    // Once the box is gone the title is the window's alone, unnumbered.
    if (auto caption = desktop.MainCaption()) {
        EXPECT_EQ(*caption, kTitle) << "the main window is titled '" << *caption << "' after the box";
    }
    ExpectEscapeEnds(desktop, show);
}

// ---------------------------------------------------------------------------
// One compositor for the cases of a suite.

template <class Desktop> class OnCompositor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            s_desktop = Desktop::Make();
        } catch (const support::CompositorUnavailable& e) {
            s_unavailable = e.what();
        } catch (const std::exception& e) {
            s_failure = e.what();
        }
    }
    static void TearDownTestSuite() { s_desktop.reset(); }

    void SetUp() override
    {
        if (!s_unavailable.empty())
            GTEST_SKIP() << Desktop::kName << " cannot run here: " << s_unavailable;
        ASSERT_TRUE(s_desktop) << Desktop::kName << " did not start: " << s_failure;
    }
    void TearDown() override
    {
        if (HasFailure() && s_desktop)
            std::cout << Desktop::kName << "'s log:\n" << s_desktop->Log() << "\n";
    }

    static WaylandDesktop& Current() { return *s_desktop; }

    static inline std::unique_ptr<WaylandDesktop> s_desktop;
    static inline std::string s_unavailable;
    static inline std::string s_failure;
};

// Each suite: its compositor and scale.
struct SwayAtScale2 {
    static constexpr const char* kSuite = "SwayAtScale2";
    static constexpr const char* kName = "sway";
    static std::unique_ptr<WaylandDesktop> Make()
    {
        return std::make_unique<SwayDesktop>(std::vector<support::SwayOutput> { { 1920, 1080, 2 } });
    }
};
struct SwayAtScale1_5 {
    static constexpr const char* kSuite = "SwayAtScale1_5";
    static constexpr const char* kName = "sway";
    static std::unique_ptr<WaylandDesktop> Make()
    {
        return std::make_unique<SwayDesktop>(std::vector<support::SwayOutput> { { 1920, 1080, 1.5 } });
    }
};
struct KwinAtScale1_5 {
    static constexpr const char* kSuite = "KwinAtScale1_5";
    static constexpr const char* kName = "kwin_wayland";
    static std::unique_ptr<WaylandDesktop> Make() { return std::make_unique<KwinDesktop>(1.5); }
};
struct KwinAtScale2 {
    static constexpr const char* kSuite = "KwinAtScale2";
    static constexpr const char* kName = "kwin_wayland";
    static std::unique_ptr<WaylandDesktop> Make() { return std::make_unique<KwinDesktop>(2); }
};
struct MutterAtScale2 {
    static constexpr const char* kSuite = "MutterAtScale2";
    static constexpr const char* kName = "mutter";
    static std::unique_ptr<WaylandDesktop> Make() { return std::make_unique<MutterDesktop>(2); }
};
struct MutterAtScale1 {
    static constexpr const char* kSuite = "MutterAtScale1";
    static constexpr const char* kName = "mutter";
    static std::unique_ptr<WaylandDesktop> Make() { return std::make_unique<MutterDesktop>(1); }
};
struct WestonAtScale2 {
    static constexpr const char* kSuite = "WestonAtScale2";
    static constexpr const char* kName = "weston";
    static std::unique_ptr<WaylandDesktop> Make() { return std::make_unique<WestonDesktop>(2); }
};

using Desktops = ::testing::Types<SwayAtScale2, SwayAtScale1_5, KwinAtScale1_5, KwinAtScale2, MutterAtScale1,
    MutterAtScale2, WestonAtScale2>;

struct DesktopNames {
    template <class T> static std::string GetName(int) { return T::kSuite; }
};

TYPED_TEST_SUITE(OnCompositor, Desktops, DesktopNames);

TYPED_TEST(OnCompositor, CoversTheOutputSharpAtItsScaleAndEndsOnEscape)
{
    WaylandDesktop& desktop = this->Current();
    fs::path music = desktop.Music();
    ASSERT_FALSE(music.empty()) << "cannot make the music file";
    Show show(desktop, music.parent_path());
    auto shown = WaitForMagenta(desktop, show);
    ASSERT_TRUE(shown) << "never magenta from edge to edge; " << show.Describe();
    if (auto caption = desktop.MainCaption()) {
        EXPECT_EQ(*caption, kTitle) << "the window's title at its first frame";
    }
    ExpectTheThirdCaptionSharp(desktop);
    ExpectEscapeEnds(desktop, show);
    EXPECT_EQ(show.Stderr(), "");
}

TYPED_TEST(OnCompositor, ErrorBoxFloatsTitledWithItsWholeSentenceAndReturnAnswersIt)
{
    ExpectTheBoxAnsweredAndTheShowEnded(this->Current());
}

// ---------------------------------------------------------------------------
// Two outputs, a small one at scale 2 and a large one at scale 1: the show
// goes where the user is, at that output's size and scale.

class SwayTwoOutputsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            s_sway = std::make_unique<SwayDesktop>(
                std::vector<support::SwayOutput> { { 1280, 720, 2 }, { 1920, 1080, 1 } });
        } catch (const support::CompositorUnavailable& e) {
            s_unavailable = e.what();
        } catch (const std::exception& e) {
            s_failure = e.what();
        }
    }
    static void TearDownTestSuite() { s_sway.reset(); }
    void SetUp() override
    {
        if (!s_unavailable.empty())
            GTEST_SKIP() << "sway cannot run here: " << s_unavailable;
        ASSERT_TRUE(s_sway) << "sway did not start: " << s_failure;
    }

    static void Focus(const std::string& output)
    {
        ASSERT_EQ(s_sway->Message({ "focus", "output", output }), 0);
        s_sway->LookAt(output);
    }

    static inline std::unique_ptr<SwayDesktop> s_sway;
    static inline std::string s_unavailable;
    static inline std::string s_failure;
};

TEST_F(SwayTwoOutputsTest, TheShowIsOnTheFocusedOutputAtItsScale)
{
    ASSERT_NO_FATAL_FAILURE(Focus("HEADLESS-2"));
    SwayDesktop& sway = *s_sway;
    fs::path music = sway.Music();
    ASSERT_FALSE(music.empty());
    Show show(sway, music.parent_path());
    auto shown = WaitForMagenta(sway, show);
    ASSERT_TRUE(shown) << "never magenta from edge to edge on the focused output; " << show.Describe();
    auto con = SwayDesktop::Find(sway.Tree(),
        [](const Json& node) { return node.value("type", "") == "con" && node.value("name", "") == kTitle; });
    ASSERT_TRUE(con) << "no con titled SFD in sway's tree";
    EXPECT_EQ(con->output, "HEADLESS-2");
    EXPECT_EQ(con->node.value("fullscreen_mode", 0), 1);
    EXPECT_FALSE(EdgesMagenta(sway.ScreenshotOf("HEADLESS-1"))) << "the show is on the other output too";
    ExpectTheThirdCaptionSharp(sway);
    ExpectEscapeEnds(sway, show);
}

// The output's scale changed while the show runs, 1 to 2 and back: each
// next picture is the show's own at the new device size, with fonts of the
// new resolution, neither blocks of the old pixels nor four times too many.
TEST(SwayScaleChangeTest, TheNextPictureIsAtTheNewScale)
{
    std::unique_ptr<SwayDesktop> sway;
    try {
        sway = std::make_unique<SwayDesktop>(std::vector<support::SwayOutput> { { 1920, 1080, 1 } });
    } catch (const support::CompositorUnavailable& e) {
        GTEST_SKIP() << "sway cannot run here: " << e.what();
    }
    fs::path music = sway->Music();
    ASSERT_FALSE(music.empty());
    // Worked out before the start: on a busy machine a frame takes longer
    // than a caption stands.
    const auto second_at_scale_2 = ReferenceFrame(1920, 1080, int(kSecondCaptionAt.count()), 192);
    const auto third_at_scale_1 = ReferenceFrame(1920, 1080, int(kThirdCaptionShownAt.count()), 96);
    Show show(*sway, music.parent_path());
    ASSERT_TRUE(WaitForMagenta(*sway, show)) << "never magenta from edge to edge; " << show.Describe();
    Rect all { 0, 0, 1920, 1080 };
    SteadyClock::time_point first_seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            first_seen = SteadyClock::now();
            return sway->Screenshot().ExtentWhere(Aquaish, all).height > 0;
        },
        kSequenceStartBound, 50ms))
        << "no caption; " << show.Describe();

    // Each picture stands until the next cue: the second caption's until
    // the third's, the third's until the first lines (8.402 s).
    auto expect_picture = [&](const auto& frame, std::chrono::milliseconds at, SteadyClock::time_point until) {
        int differing = -1;
        WaitFor(
            [&] {
                Shot shot = sway->Screenshot();
                differing
                    = shot.width == 1920 && shot.height == 1080 ? DifferingPixels(shot, frame, sway->Pointer()) : -1;
                return differing == 0;
            },
            until - SteadyClock::now(), 50ms);
        EXPECT_EQ(differing, 0) << "not the show's own picture at " << at.count() << " ms at scale " << sway->Scale();
    };
    ASSERT_EQ(sway->ChangeScale(2), 0);
    expect_picture(second_at_scale_2, kSecondCaptionAt, first_seen + kThirdCaptionAt);
    std::this_thread::sleep_until(first_seen + kThirdCaptionAt + 100ms);
    ASSERT_EQ(sway->ChangeScale(1), 0);
    expect_picture(third_at_scale_1, kThirdCaptionShownAt, first_seen + kFirstLinesAt);
    ExpectEscapeEnds(*sway, show);
}

// 640 x 360 logical pixels: a box must fit it, its sentence broken shorter.
TEST_F(SwayTwoOutputsTest, TheErrorBoxFitsASmallOutput)
{
    ASSERT_NO_FATAL_FAILURE(Focus("HEADLESS-1"));
    ExpectTheBoxAnsweredAndTheShowEnded(*s_sway);
}

} // namespace
