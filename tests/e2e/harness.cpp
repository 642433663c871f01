/*
 * Starts the X server, window manager and nested compositor that the end-to-end tests run against,
 * and turns what stands on the screen into values they can compare. An XServer comes first:
 * WindowManager and Weston take its display name and connection, and each of the three
 * constructors polls with WaitFor until its program works, or throws. Pictures from the X root
 * window, from PPM bytes and from packed reference pixels all become a Shot, which the counting,
 * extent and edge checks then share. The rest finds windows by title, asks them to close, and
 * writes or measures sound files.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace e2e {

bool WaitFor(const std::function<bool()>& condition, SteadyClock::duration timeout, SteadyClock::duration step)
{
    auto deadline = SteadyClock::now() + timeout;
    while (true) {
        // Tested before the clock is read, so a timeout that is zero or already negative still
        // gets one try.
        if (condition())
            return true;
        // The check follows a test, so a sleep is never the last step: with 50 ms and steps of 20
        // ms the tests fall near 0, 20, 40 and 60 ms, and the last one decides.
        if (SteadyClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

::testing::AssertionResult ExitedWithZero(const std::optional<int>& status)
{
    // WEXITSTATUS means something only after WIFEXITED: on Linux a process killed by signal 9 has
    // the raw status 9, whose exit code bits read 0. An empty status fails as well.
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << DescribeStatus(status);
}

std::string ReadText(const fs::path& path) { return support::ReadWholeFile(path); }

int Peak(const fs::path& raw)
{
    std::string bytes = ReadText(raw);
    int peak = 0;
    // Writing the bound as i + 1 leaves out an odd last byte, as in a recording caught in the
    // middle of a sample, and does not wrap on an empty file.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The unsigned casts keep a byte's sign from spreading: 0x80 0xFF gives 0xFF80, which is
        // -128.
        auto sample = std::int16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8));
        // Widened first, since the absolute value of -32768 does not fit 16 bits; the peak can
        // thus be 32768.
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

namespace {

// Windows come and go while the tests look at them; such errors are expected.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

support::XvfbOptions ServerOptions(bool open_access, std::vector<std::string> extra_args)
{
    support::XvfbOptions options;
    options.executable = XVFB_EXECUTABLE;
    options.open_access = open_access;
    options.extra_args = std::move(extra_args);
    return options;
}

} // namespace

XServer::XServer(bool open_access, std::vector<std::string> extra_args)
    : m_server(std::make_unique<support::Xvfb>(ServerOptions(open_access, std::move(extra_args))))
{
    // The handler holds for the whole process and replaces Xlib's own, which would exit on a
    // protocol error. From here on a failed request shows only in what the calls return.
    XSetErrorHandler(IgnoreXError);
    WaitFor([&] { return (m_conn = XOpenDisplay(Name().c_str())) != nullptr; }, 10s, 50ms);
    // A throw here skips the destructor, but m_server is already built and is destroyed as a
    // member, and there is no connection to close.
    if (!m_conn)
        throw std::runtime_error("cannot connect to " + Name());
}

XServer::~XServer()
{
    // The connection goes before the server, or Xlib ends this process.
    if (m_conn)
        XCloseDisplay(m_conn);
    m_server.reset();
}

int XServer::Width() const { return DisplayWidth(m_conn, DefaultScreen(m_conn)); }
int XServer::Height() const { return DisplayHeight(m_conn, DefaultScreen(m_conn)); }

namespace {

// Returns 0 until a window manager has put its check window on the root, which is how
// WindowManager polls for it.
Window SupportingWmWindow(Display* display)
{
    auto found = Property32(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    return found.size() == 1 ? Window(found[0]) : 0;
}

} // namespace

std::vector<unsigned long> Property32(Display* display, Window window, const char* name, Atom type, long most)
{
    Atom property = XInternAtom(display, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Stays empty on a type mismatch too: Xlib then reports success and the real format, but a
    // count of 0. Items beyond `most` are left behind without notice.
    std::vector<unsigned long> items;
    // Xlib hands 32-bit items over as longs.
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actual, &format, &count, &after, &data)
            == Success
        && data && format == 32)
        items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    // Xlib allocates the buffer even when the property has no items, so it is freed whether or not
    // it was used.
    if (data)
        XFree(data);
    return items;
}

WindowManager::WindowManager(const XServer& server, const fs::path& home)
{
    Launch launch;
    launch.argv = { OPENBOX_EXECUTABLE, "--sm-disable" };
    launch.env = { { "DISPLAY", server.Name() }, { "HOME", home.string() }, { "XDG_CONFIG_HOME", std::nullopt },
        { "XDG_CACHE_HOME", std::nullopt } };
    launch.grace = 1s;
    m_child = std::make_unique<Child>(std::move(launch));
    Display* display = server.Conn();
    // The wait also ends when openbox dies, so that a failed start does not cost the full 10 s;
    // the second look at Running() tells the two endings apart.
    if (!WaitFor([&] { return SupportingWmWindow(display) != 0 || !m_child->Running(); }, 10s, 20ms)
        || !m_child->Running())
        throw std::runtime_error("openbox did not start");

    // openbox announces itself before its event loop runs, and a window
    // mapped in between is never managed: wait until it maps a probe.
    bool managed = false;
    auto deadline = SteadyClock::now() + 10s;
    while (!managed && SteadyClock::now() < deadline && m_child->Running()) {
        // A window manager gets map requests in the server's place, so the probe shows only if
        // openbox acts on it. A request that came too early stays unanswered, hence a new window
        // each round, about 20 rounds of 500 ms at most.
        Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, False);
        managed = WaitFor(
            [&] {
                XWindowAttributes attributes;
                // IsViewable needs every ancestor mapped as well, so a probe inside a frame that
                // is not yet shown does not count.
                return XGetWindowAttributes(display, probe, &attributes) && attributes.map_state == IsViewable;
            },
            500ms, 10ms);
        XDestroyWindow(display, probe);
        // Xlib buffers requests; without this the last probe could stay on the screen after the
        // constructor returns.
        XSync(display, False);
    }
    if (!managed)
        throw std::runtime_error("openbox does not manage windows");
}

namespace {

support::WestonOptions NestedOptions(const XServer& server, const fs::path& dir, bool xwayland, int scale)
{
    support::WestonOptions options;
    options.executable = WESTON_EXECUTABLE;
    options.x_display = server.Name();
    // The output gets the size of the X screen, so the middle pixel that the constructor watches
    // lies inside it.
    options.width = server.Width();
    options.height = server.Height();
    options.dir = dir;
    options.xwayland = xwayland;
    options.scale = scale;
    return options;
}

} // namespace

Weston::Weston(const XServer& server, const fs::path& dir, bool xwayland, int scale)
    : support::Weston(NestedOptions(server, dir, xwayland, scale))
{
    Display* display = server.Conn();
    // Black counts as not drawn yet, and PixelAt also gives black when it cannot read, so both
    // keep the wait going. On a 1920x1080 screen the pixel is 960,540.
    bool drawn
        = WaitFor([&] { return !Running() || !(PixelAt(display, server.Width() / 2, server.Height() / 2) == Rgb {}); },
            20s, 50ms);
    if (!drawn || !Running())
        throw std::runtime_error("weston's shell did not come up: " + Log());
}

namespace {

// Scales each channel from the width of its mask to 0..255. With a red mask of 0xf800 the shift is
// 11 and the maximum 31, so a field of 31 becomes 255 and one of 16 becomes 131.
Rgb Decode(XImage* image, unsigned long pixel)
{
    auto channel = [&](unsigned long mask) {
        // A mask of 0 has no lowest set bit to count to, and would make the divisor 0.
        if (!mask)
            return std::uint8_t(0);
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
    };
    return { channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask) };
}

} // namespace

bool PointerHidden(Display* display)
{
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    // A failed query counts as a visible pointer, so it cannot pass for a hidden one.
    if (!image)
        return false;
    // The top byte of each ARGB pixel is its alpha; a single pixel with any opacity makes the
    // cursor visible.
    bool hidden = true;
    for (int i = 0; i < image->width * image->height; ++i)
        hidden = hidden && (image->pixels[i] >> 24) == 0;
    XFree(image);
    return hidden;
}

Shot Grab(Display* display)
{
    Window root = DefaultRootWindow(display);
    int width = DisplayWidth(display, DefaultScreen(display));
    int height = DisplayHeight(display, DefaultScreen(display));
    XImage* image = XGetImage(display, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    Shot shot;
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(std::size_t(width) * std::size_t(height));
    // In this layout a pixel lies in memory as blue, green, red and a spare byte, so the loop can
    // read the bytes directly. Any other layout goes through XGetPixel and Decode, a slower path
    // over some two million pixels at 1920x1080.
    bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
        && image->blue_mask == 0xff && image->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        // Rows are bytes_per_line apart, which may include padding beyond the pixels.
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t(y) * image->bytes_per_line;
        for (int x = 0; x < width; ++x) {
            Rgb& out = shot.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            if (fast)
                out = { row[x * 4 + 2], row[x * 4 + 1], row[x * 4] };
            else
                out = Decode(image, XGetPixel(image, x, y));
        }
    }
    // Frees the pixel data along with the image, so every row must have been copied by now.
    XDestroyImage(image);
    return shot;
}

Shot ReadPpm(const std::string& bytes)
{
    // The header: P6, width, height and the largest value, each after white space.
    std::size_t at = 0;
    // Skips white space, then reads one number. Six digits at most keep the value below a million,
    // so the later products fit in 64 bits; -1 means no digit stood there, as with a header that
    // holds a comment.
    auto field = [&]() -> long {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        long value = 0;
        std::size_t start = at;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && at - start < 6)
            value = value * 10 + (bytes[at++] - '0');
        return at > start ? value : -1;
    };
    if (!bytes.starts_with("P6"))
        return {};
    at = 2;
    // Declarators are evaluated from left to right, which the shared position `at` relies on.
    long width = field(), height = field(), max = field();
    if (width <= 0 || height <= 0 || max != 255 || at >= bytes.size())
        return {};
    // Skipped by hand and not by field(), because the first pixel bytes may themselves have the
    // value of a space or newline.
    ++at; // the one white space before the pixels
    std::size_t count = std::size_t(width) * std::size_t(height);
    // `at` is at most the size here, so the subtraction cannot wrap. A 2x1 picture needs 6 bytes;
    // further bytes are ignored.
    if (bytes.size() - at < count * 3)
        return {};
    Shot shot;
    shot.width = int(width);
    shot.height = int(height);
    shot.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* p = bytes.data() + at + i * 3;
        shot.pixels[i] = { std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]) };
    }
    return shot;
}

Shot ShotOf(const std::vector<std::uint32_t>& pixels, int width, int height)
{
    Shot shot;
    // A size that does not match gives an empty shot, which EdgesMagenta turns down.
    if (pixels.size() != std::size_t(width) * std::size_t(height))
        return shot;
    shot.width = width;
    shot.height = height;
    shot.pixels.reserve(pixels.size());
    // The casts keep the low 8 bits and drop the top byte: 0x00FF00FF becomes 255, 0, 255.
    for (std::uint32_t p : pixels)
        shot.pixels.push_back({ std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p) });
    return shot;
}

bool PointerSpots::Contains(int x, int y) const
{
    // With no spots this is false everywhere, so an empty list exempts nothing.
    return std::any_of(spots.begin(), spots.end(), [&](const Rect& r) { return r.Contains(x, y); });
}

bool EdgesMagenta(const Shot& shot, const std::optional<PointerSpots>& pointer)
{
    // Without this an empty picture would pass, as neither loop would run.
    if (shot.width <= 0 || shot.height <= 0)
        return false;
    auto magenta_or_pointer
        = [&](int x, int y) { return shot.At(x, y) == kMagenta || (pointer && pointer->Contains(x, y)); };
    for (int x = 0; x < shot.width; ++x) {
        if (!magenta_or_pointer(x, 0) || !magenta_or_pointer(x, shot.height - 1))
            return false;
    }
    for (int y = 0; y < shot.height; ++y) {
        if (!magenta_or_pointer(0, y) || !magenta_or_pointer(shot.width - 1, y))
            return false;
    }
    return true;
}

int DifferingPixels(
    const Shot& shot, const std::vector<std::uint32_t>& reference, const std::optional<PointerSpots>& skip)
{
    // Pictures of different sizes cannot be paired pixel by pixel, so the whole shot counts as
    // differing.
    if (reference.size() != shot.pixels.size())
        return int(shot.pixels.size());
    int differing = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (skip && skip->Contains(x, y))
                continue;
            std::uint32_t p = reference[std::size_t(y) * std::size_t(shot.width) + std::size_t(x)];
            Rgb expected { std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p) };
            // Adds 1 for any mismatch, even one step in one channel; there is no tolerance.
            differing += !(shot.At(x, y) == expected);
        }
    }
    return differing;
}

Rgb PixelAt(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    // Black stands for a failed read as well, such as a point off the screen, so a caller cannot
    // tell it from a black pixel.
    if (!image)
        return {};
    Rgb pixel = Decode(image, XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return pixel;
}

int Shot::CountWhere(const std::function<bool(Rgb)>& test, const Rect& within) const
{
    int count = 0;
    // The area is clipped to the picture because At does not check its arguments: a left of -5
    // with a width of 10 scans columns 0 to 4.
    for (int y = std::max(0, within.top); y < std::min(height, within.Bottom()); ++y) {
        for (int x = std::max(0, within.left); x < std::min(width, within.Right()); ++x) {
            if (test(At(x, y)))
                ++count;
        }
    }
    return count;
}

int Shot::Count(Rgb colour, const std::optional<Rect>& within) const
{
    return CountWhere([&](Rgb p) { return p == colour; }, within.value_or(Rect { 0, 0, width, height }));
}

Rect Shot::Extent(Rgb colour, const Rect& within) const
{
    return ExtentWhere([&](Rgb p) { return p == colour; }, within);
}

Rect Shot::ExtentWhere(
    const std::function<bool(Rgb)>& test, const Rect& within, const std::optional<PointerSpots>& skip) const
{
    // Reversed extremes, so that the first pixel that passes sets all four sides.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = std::max(0, within.top); y < std::min(height, within.Bottom()); ++y) {
        for (int x = std::max(0, within.left); x < std::min(width, within.Right()); ++x) {
            if (test(At(x, y)) && !(skip && skip->Contains(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Still the start value when no pixel passed, as any column is smaller.
    if (left == INT_MAX)
        return {};
    // right and bottom are the last columns and rows that passed, hence the 1: columns 10 to 14
    // give a width of 5.
    return { left, top, right - left + 1, bottom - top + 1 };
}

namespace {

// Prefers the UTF-8 title and falls back to the older WM_NAME only if that is missing. The length
// of 1024 counts 32-bit units, so titles are cut at 4096 bytes.
std::optional<std::string> TitleOf(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data && type == utf8)
        title = std::string(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    if (title)
        return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Looks through the children of `window`, up to four levels below the root when started at depth
// 0. A window that matches is not searched further, so a titled frame hides a client of the same
// title inside it.
void Collect(Display* display, Window window, const std::string& name, std::vector<TopLevel>& found, int depth)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The window may have gone since its parent was listed; its branch is then left out.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        Window child = children[i];
        // A window without a title equals no name, not even an empty one.
        if (TitleOf(display, child) == name) {
            XWindowAttributes attributes;
            int x = 0, y = 0;
            Window ignored = 0;
            // The position in the attributes is relative to the parent, so it is translated to the
            // root: a client at 1,20 in a frame at 100,100 is at 101,120. A window that vanishes
            // before either call is dropped.
            if (XGetWindowAttributes(display, child, &attributes)
                && XTranslateCoordinates(display, child, root, 0, 0, &x, &y, &ignored)) {
                found.push_back(
                    { child, { x, y, attributes.width, attributes.height }, attributes.map_state == IsViewable });
            }
        } else if (depth < 3) {
            // A window manager puts client windows inside its frames.
            Collect(display, child, name, found, depth + 1);
        }
    }
    if (children)
        XFree(children);
}

} // namespace

std::vector<TopLevel> WindowsNamed(Display* display, const std::string& name)
{
    std::vector<TopLevel> found;
    Collect(display, DefaultRootWindow(display), name, found, 0);
    return found;
}

// The result need not be a real window: X also reports None (0) or PointerRoot (1) as the focus.
Window FocusedWindow(Display* display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

void SendDeleteWindow(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Makes sure the server has handled the request; whether the client acts on it is for the
    // caller to wait for.
    XSync(display, False);
}

namespace {

// Writes the low byte first on any host: 300 in two bytes is 0x2C, 0x01.
void PutLe(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xff));
}

} // namespace

void WriteSineWav(const fs::path& path, double seconds, double hz)
{
    const std::uint32_t rate = 44100, channels = 2, bytes_per_sample = 2;
    // Part of a frame is cut off. Half a second gives 22050 frames and 88200 bytes of data.
    auto frames = std::uint32_t(seconds * rate);
    std::uint32_t data_size = frames * channels * bytes_per_sample;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The size that follows RIFF leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk
    // and 8 for the data header make 36.
    PutLe(out, 36 + data_size, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, channels, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * channels * bytes_per_sample, 4);
    PutLe(out, channels * bytes_per_sample, 2);
    PutLe(out, 16, 2);
    out.write("data", 4);
    PutLe(out, data_size, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The product is a double from its first factor on, so dividing by the rate keeps the
        // fraction. The amplitude of 12000 stays well inside 16 bits.
        auto sample = std::int16_t(std::lround(12000.0 * std::sin(2 * M_PI * hz * i / rate)));
        PutLe(out, std::uint16_t(sample), 2);
        PutLe(out, std::uint16_t(sample), 2);
    }
}

bool WriteSineMp3(const fs::path& path, double seconds)
{
    fs::path wav = path;
    // The WAV lies beside the target: tone.mp3 is made from tone.source.wav.
    wav.replace_extension(".source.wav");
    WriteSineWav(wav, seconds);
    Launch launch;
    launch.argv = { LAME_EXECUTABLE, "--quiet", wav.string(), path.string() };
    Child lame(std::move(launch));
    auto status = lame.Wait(30s);
    std::error_code error;
    // Removed after the wait, since lame reads it; the error code keeps a failed removal from
    // throwing.
    fs::remove(wav, error);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && fs::file_size(path, error) > 1000;
}

} // namespace e2e
