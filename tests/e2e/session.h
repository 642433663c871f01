#pragma once

// One Xvfb (and maybe openbox) with sfd started in its own directory: what
// the end-to-end suites start the program in. Include after gtest.

#include "harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

constexpr const char* kTitle = "SFD";

struct SessionOptions {
    bool window_manager { false };
    bool open_access { false };
    // Limits sfd starts under (RLIMIT_AS, ...).
    std::vector<std::pair<int, rlim_t>> limits {};
    // Standard error through a pipe, which takes what a file under a limit
    // of file sizes would not.
    bool piped_stderr { false };
};

// One Xvfb (and maybe openbox) with sfd started in its own directory.
// Members end in reverse order: sfd, the window manager, the server, the files.
class Session {
public:
    explicit Session(SessionOptions options = {})
        : m_x(options.open_access)
        , m_limits(std::move(options.limits))
    {
        if (options.window_manager)
            m_wm = std::make_unique<WindowManager>(m_x, m_dir.Path());
        // Read as it comes, without waiting; sfd's end blocks as a file's would.
        if (options.piped_stderr
            && (pipe2(m_err_pipe, O_CLOEXEC) != 0 || fcntl(m_err_pipe[0], F_SETFL, O_NONBLOCK) != 0))
            throw std::runtime_error("cannot make a pipe for standard error");
    }

    ~Session()
    {
        m_sfd.reset();
        for (int fd : m_err_pipe)
            if (fd >= 0)
                close(fd);
    }

    const fs::path& Dir() const { return m_dir.Path(); }
    fs::path Music() const { return Dir() / "skullfizz.mp3"; }
    Display* X() const { return m_x.Conn(); }
    bool Managed() const { return m_wm != nullptr; }
    Rect Screen() const { return { 0, 0, m_x.Width(), m_x.Height() }; }

    void Start(const std::string& audio_driver = "dummy",
        std::vector<std::pair<std::string, std::optional<std::string>>> env = {}, std::vector<std::string> prefix = {})
    {
        Launch launch;
        launch.argv = std::move(prefix);
        launch.argv.push_back(SFD_EXECUTABLE);
        launch.cwd = Dir();
        launch.env = { { "DISPLAY", m_x.Name() }, { "SDL_AUDIODRIVER", audio_driver } };
        launch.env.insert(launch.env.end(), env.begin(), env.end());
        launch.out = Dir() / "stdout.txt";
        launch.err = Dir() / "stderr.txt";
        launch.err_fd = m_err_pipe[1];
        launch.limits = m_limits;
        m_sfd = std::make_unique<Child>(std::move(launch));
    }

    Child& Sfd() { return *m_sfd; }
    std::string Stderr() const
    {
        if (m_err_pipe[0] < 0)
            return ReadText(Dir() / "stderr.txt");
        char buffer[4096];
        ssize_t got;
        while ((got = read(m_err_pipe[0], buffer, sizeof buffer)) > 0)
            m_err_text.append(buffer, std::size_t(got));
        return m_err_text;
    }

    std::vector<TopLevel> Windows() const { return WindowsNamed(X(), kTitle); }

    // The show's window, mapped over the whole screen.
    std::optional<TopLevel> MainWindow() const
    {
        Rect screen = Screen();
        for (const auto& window : Windows()) {
            if (window.viewable && window.bounds.left == 0 && window.bounds.top == 0
                && window.bounds.width == screen.width && window.bounds.height == screen.height)
                return window;
        }
        return std::nullopt;
    }

    // The error box: a small mapped window of the same title.
    std::optional<TopLevel> ErrorBox() const
    {
        Rect screen = Screen();
        for (const auto& window : Windows()) {
            if (window.viewable && window.bounds.width < screen.width / 2 && window.bounds.height < screen.height / 2)
                return window;
        }
        return std::nullopt;
    }

    // The main window is on screen and painted: its four corners are magenta.
    bool ShownInMagenta() const
    {
        if (!MainWindow())
            return false;
        Rect s = Screen();
        for (auto [x, y] :
            { std::pair { 0, 0 }, { s.width - 1, 0 }, { 0, s.height - 1 }, { s.width - 1, s.height - 1 } }) {
            if (!(PixelAt(X(), x, y) == kMagenta))
                return false;
        }
        return true;
    }

    std::string DescribeWindows() const
    {
        std::ostringstream text;
        text << "windows titled SFD:";
        for (const auto& w : Windows())
            text << " [" << w.bounds.width << "x" << w.bounds.height << "+" << w.bounds.left << "+" << w.bounds.top
                 << (w.viewable ? " mapped]" : " unmapped]");
        text << "; " << DescribeSfd();
        return text.str();
    }

    // How sfd ended, if it has, and what it wrote on standard error.
    std::string DescribeSfd() const
    {
        return "sfd " + DescribeStatus(m_sfd ? m_sfd->Wait(0s) : std::nullopt) + "; stderr: " + Stderr();
    }

    // Key presses through XTEST go to the focused window; with a target
    // window they are sent to it directly. delay_ms sets how long each key
    // is held (half of it) and the pause between keys.
    int Press(const std::string& keys, std::optional<Window> target = std::nullopt, int delay_ms = -1) const
    {
        std::vector<std::string> argv = { XDOTOOL_EXECUTABLE, "key" };
        if (delay_ms >= 0) {
            argv.push_back("--delay");
            argv.push_back(std::to_string(delay_ms));
        }
        if (target) {
            argv.push_back("--window");
            argv.push_back(std::to_string(*target));
        }
        argv.push_back(keys);
        return Tool(argv);
    }

    // A left click with the button held for a moment, as a hand does.
    int Click(int x, int y) const
    {
        return Tool({ XDOTOOL_EXECUTABLE, "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "sleep",
            "0.15", "mouseup", "1" });
    }

    int Tool(std::vector<std::string> argv) const { return RunTool(std::move(argv), m_x.Name()); }

    bool Focused(Window window) const { return FocusedWindow(X()) == window; }

private:
    TempDir m_dir;
    XServer m_x;
    std::unique_ptr<WindowManager> m_wm;
    std::vector<std::pair<int, rlim_t>> m_limits;
    int m_err_pipe[2] { -1, -1 };
    mutable std::string m_err_text;
    std::unique_ptr<Child> m_sfd;
};

} // namespace e2e
