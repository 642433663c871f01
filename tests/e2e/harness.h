#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls until the condition holds or the timeout passes; returns the last result.
bool WaitFor(const std::function<bool()>& condition, Clock::duration timeout, Clock::duration step = 20ms);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

struct Launch {
    std::vector<std::string> argv; // argv[0] is an absolute path
    // Variables to set (value) or remove (nullopt) on top of this process's
    // environment, less the display and SDL variables.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    fs::path cwd;
    fs::path out; // empty: /dev/null
    fs::path err; // empty: /dev/null
    int pass_fd { -1 }; // becomes fd 3 in the child
    // Grace after SIGTERM before SIGKILL when the guard ends it.
    Clock::duration grace { 0s };
};

// A process in its own process group, ended with its group when the guard goes.
class Child {
public:
    explicit Child(Launch launch);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // The wait status once it has ended, waiting up to the timeout.
    std::optional<int> Wait(Clock::duration timeout);
    bool Running() { return !Wait(0s); }
    void Signal(int signal);
    void Stop();

private:
    pid_t m_pid { -1 };
    Clock::duration m_grace;
    std::optional<int> m_status;
};

// Runs a helper tool to its end; returns its exit code, or -1.
int RunTool(std::vector<std::string> argv, const std::string& display, Clock::duration timeout = 10s);

std::string ReadText(const fs::path& path);

// Describes a wait status for assertion messages.
std::string DescribeStatus(const std::optional<int>& status);

class XServer {
public:
    explicit XServer(bool open_access = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Name() const { return m_name; }
    Display* Conn() const { return m_conn; }
    int Width() const;
    int Height() const;

private:
    std::unique_ptr<Child> m_child;
    std::string m_name;
    Display* m_conn { nullptr };
};

class WindowManager {
public:
    WindowManager(const XServer& server, const fs::path& home);

private:
    std::unique_ptr<Child> m_child;
};

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kMagenta { 255, 0, 255 };
inline constexpr Rgb kAqua { 0, 255, 255 };
inline constexpr Rgb kWhite { 255, 255, 255 };

struct Rect {
    int left { 0 }, top { 0 }, width { 0 }, height { 0 };
    bool Contains(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};

// A copy of the screen's pixels (the root window).
struct Shot {
    int width { 0 }, height { 0 };
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    int Count(Rgb colour, const std::optional<Rect>& within = std::nullopt) const;
    // Bounding box of the pixels of that colour inside the area; empty when none.
    Rect Extent(Rgb colour, const Rect& within) const;
    Rect ExtentWhere(const std::function<bool(Rgb)>& test, const Rect& within) const;
    int CountWhere(const std::function<bool(Rgb)>& test, const Rect& within) const;
};
Shot Grab(Display* display);
// One screen pixel, without copying the whole screen.
Rgb PixelAt(Display* display, int x, int y);

struct TopLevel {
    Window id { 0 };
    Rect bounds; // in root coordinates
    bool viewable { false };
};
// Every window below the root whose title is exactly that name.
std::vector<TopLevel> WindowsNamed(Display* display, const std::string& name);
Window FocusedWindow(Display* display);
// The close request a window manager would send.
void SendDeleteWindow(Display* display, Window window);

// A 16-bit stereo 44.1 kHz sine wave as a WAV file.
void WriteSineWav(const fs::path& path, double seconds, double hz = 440.0);
// Encodes a sine WAV to MP3 with lame; returns whether it worked.
bool WriteSineMp3(const fs::path& path, double seconds);

} // namespace e2e
