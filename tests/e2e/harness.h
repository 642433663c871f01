#pragma once

#include "support/process.h"

#include <gtest/gtest.h>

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

using support::SteadyClock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls until the condition holds or the timeout passes; returns the last result.
bool WaitFor(const std::function<bool()>& condition, SteadyClock::duration timeout, SteadyClock::duration step = 20ms);

using support::Child;
using support::DescribeStatus;
using support::Launch;
using support::RunTool;

// Other users (the unprivileged run) must reach the files inside.
class TempDir : public support::TempDir {
public:
    TempDir()
        : support::TempDir("sfd-e2e", fs::perms(0755))
    {
    }
};

std::string ReadText(const fs::path& path);
// Largest absolute sample of a raw 16-bit little-endian recording so far.
int Peak(const fs::path& raw);
// A window's property of 32-bit items of the given type, at most `most` of
// them; empty when it is missing or of another type.
std::vector<unsigned long> Property32(Display* display, Window window, const char* name, Atom type, long most);

// A 1920x1080 Xvfb and a connection to it.
class XServer {
public:
    explicit XServer(bool open_access = false, std::vector<std::string> extra_args = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Name() const { return m_server->Name(); }
    Display* Conn() const { return m_conn; }
    int Width() const;
    int Height() const;

private:
    std::unique_ptr<support::Xvfb> m_server;
    Display* m_conn { nullptr };
};

class WindowManager {
public:
    WindowManager(const XServer& server, const fs::path& home);

private:
    std::unique_ptr<Child> m_child;
};

// weston on the X server, waited for until its shell has drawn the
// desktop. Keys typed on the X server reach its focused client.
class Weston : public support::Weston {
public:
    Weston(const XServer& server, const fs::path& dir, bool xwayland = false, int scale = 1);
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

// The band across the screen's middle where the captions stand.
inline Rect CaptionBand(int width, int height) { return { 0, height / 2 - 200, width, 400 }; }

// Where a nested compositor may draw its pointer into the picture.
struct PointerSpots {
    std::vector<Rect> spots;
    bool Contains(int x, int y) const;
};

// A copy of the screen's pixels (the root window).
struct Shot {
    int width { 0 }, height { 0 };
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    int Count(Rgb colour, const std::optional<Rect>& within = std::nullopt) const;
    // Bounding box of the pixels of that colour inside the area; empty when none.
    Rect Extent(Rgb colour, const Rect& within) const;
    // The same of the pixels that pass `test`, but for where the pointer may be.
    Rect ExtentWhere(const std::function<bool(Rgb)>& test, const Rect& within,
        const std::optional<PointerSpots>& skip = std::nullopt) const;
    int CountWhere(const std::function<bool(Rgb)>& test, const Rect& within) const;
};
Shot Grab(Display* display);
// Whether the X server's current cursor shows nothing at all (XFixes).
bool PointerHidden(Display* display);
// A binary PPM (P6, 8 bits a channel) as grim writes it; empty when it is not one.
Shot ReadPpm(const std::string& bytes);
// 0x00RRGGBB pixels, row by row, such as a reference frame, as a shot.
Shot ShotOf(const std::vector<std::uint32_t>& pixels, int width, int height);

// The whole screen in the show's magenta along its four edges, but for
// where the pointer may be.
bool EdgesMagenta(const Shot& shot, const std::optional<PointerSpots>& pointer = std::nullopt);
// Pixels that differ from the show's own picture of that moment.
int DifferingPixels(const Shot& shot, const std::vector<std::uint32_t>& reference,
    const std::optional<PointerSpots>& skip = std::nullopt);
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

// Whether a process ended by itself with exit code 0, saying how it ended
// where it did not.
::testing::AssertionResult ExitedWithZero(const std::optional<int>& status);

// Prints a case of a table by its name in test output.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

} // namespace e2e
