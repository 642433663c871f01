#include "sdl/x11/x11_pixels.h"

#include "core/exception.h"
#include "core/trace.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <utility>

namespace {

constexpr int kDepth = 24;
bool g_attach_failed = false;

int OnAttachError(Display*, XErrorEvent*)
{
    g_attach_failed = true;
    return 0;
}

// The window's pixels in a shared-memory image of our own. SDL's window
// surface puts each part and then waits for the X server to answer
// (XSync), a round trip in every present that is most of a line's cost;
// here a present only sends its puts, the last of them asking the server
// to say when it is done. The next drawing into the image waits for that
// word, which has come by then as a rule; only where it has not does the
// drawing wait for the server.
class X11ShmPixels final : public SizedWindowPixels {
public:
    X11ShmPixels(SDL_Window* window, Display* display, unsigned long x_window, Visual* visual)
        : m_window(window)
        , m_display(display)
        , m_x_window(x_window)
        , m_visual(visual)
    {
        m_gc = XCreateGC(m_display, m_x_window, 0, nullptr);
    }

    ~X11ShmPixels() override
    {
        Release();
        XFreeGC(m_display, m_gc);
    }

    bool Made() const { return m_image != nullptr; }

    // The size is read anew at each use: an image of the same size is kept.
    void Reset() override { }
    void Make() override
    {
        Refresh();
        if (!m_image)
            MakeImage();
    }
    // The server's word is taken in if it came; it is not waited for: the
    // loop's wait reads it as it comes.
    void ReadyNextDrawing() override
    {
        if (m_unread && ServerDone())
            m_unread = false;
    }

    PixelImage& Target() override
    {
        Make();
        if (!m_image)
            throw Exception("Cannot draw into the window: no shared-memory image of its size");
        AwaitServer();
        return *m_pixels;
    }

private:
    bool Drawn() const override { return m_image; }
    void Show(std::span<const TRect> parts) override
    {
        m_pixels->Finish();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const TRect& r = parts[i];
            // The last put asks for word when the server has done it: any
            // read of the connection after that (SDL's, in the loop's
            // wait) tells that the image is free again, no round trip asked.
            bool last = i + 1 == parts.size();
            if (last)
                m_last_put = NextRequest(m_display);
            XShmPutImage(
                m_display, m_x_window, m_gc, m_image, r.left, r.top, r.left, r.top, r.Width(), r.Height(), last);
        }
        m_unread = true;
        // The window's first picture is waited for as SDL's present waits:
        // until then nothing of it is on the screen.
        if (std::exchange(m_first, false))
            AwaitServer();
        else
            XFlush(m_display);
    }

    void Refresh() override
    {
        int width = 0, height = 0;
        SDL_GetWindowSize(m_window, &width, &height);
        width = std::max(width, 0);
        height = std::max(height, 0);
        if (width == m_width && height == m_height)
            return;
        Release();
        m_width = width;
        m_height = height;
    }

    bool ServerDone() const { return long(LastKnownRequestProcessed(m_display) - m_last_put) >= 0; }

    // The server has read every part put so far: the image may be drawn into.
    void AwaitServer()
    {
        if (!m_unread)
            return;
        if (!ServerDone())
            XEventsQueued(m_display, QueuedAfterReading);
        if (!ServerDone()) {
            [[maybe_unused]] auto start = SFD_TRACE_NOW();
            XSync(m_display, False);
            SFD_TRACE("x11sync", "-", SFD_TRACE_NOW() - start);
        }
        m_unread = false;
    }

    void MakeImage()
    {
        if (m_width == 0 || m_height == 0)
            return;
        XImage* image = XShmCreateImage(
            m_display, m_visual, kDepth, ZPixmap, nullptr, &m_shm, unsigned(m_width), unsigned(m_height));
        if (!image)
            return;
        if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
            XDestroyImage(image);
            return;
        }
        m_shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(m_height), IPC_CREAT | 0600);
        if (m_shm.shmid < 0) {
            XDestroyImage(image);
            return;
        }
        m_shm.shmaddr = image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        if (m_shm.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
            image->data = nullptr;
            XDestroyImage(image);
            return;
        }
        XSync(m_display, False);
        g_attach_failed = false;
        auto previous = XSetErrorHandler(OnAttachError);
        bool attached = XShmAttach(m_display, &m_shm);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        // Freed once both sides have let go of it, however the program ends.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        if (!attached || g_attach_failed) {
            shmdt(m_shm.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            return;
        }
        m_image = image;
        m_pixels = std::make_unique<PixelImage>(
            reinterpret_cast<unsigned char*>(image->data), m_width, m_height, image->bytes_per_line);
        if (!m_pixels->Failure().empty())
            Release();
    }

    void Release()
    {
        m_pixels.reset();
        if (!m_image)
            return;
        XShmDetach(m_display, &m_shm);
        XSync(m_display, False);
        m_unread = false;
        shmdt(m_shm.shmaddr);
        m_image->data = nullptr;
        XDestroyImage(m_image);
        m_image = nullptr;
    }

    SDL_Window* m_window;
    Display* m_display;
    unsigned long m_x_window;
    Visual* m_visual;
    GC m_gc;
    XShmSegmentInfo m_shm {};
    XImage* m_image { nullptr };
    std::unique_ptr<PixelImage> m_pixels;
    // Parts put since the server last answered.
    bool m_unread { false };
    unsigned long m_last_put { 0 };
    bool m_first { true };
};

}

std::unique_ptr<WindowPixels> CreateX11Pixels(SDL_Window* window, Display* display, unsigned long x_window)
{
    // Our own image only where the server shares memory with us and the
    // window's pixels are the ones cairo draws (32-bit xRGB, low byte first).
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps))
        return nullptr;
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, x_window, &attributes) || attributes.depth != kDepth || !attributes.visual
        || attributes.visual->red_mask != 0xff0000 || attributes.visual->green_mask != 0xff00
        || attributes.visual->blue_mask != 0xff)
        return nullptr;
    auto pixels = std::make_unique<X11ShmPixels>(window, display, x_window, attributes.visual);
    // A server that refuses the segment (another machine's) gets SDL's way.
    pixels->Make();
    if (!pixels->Made())
        return nullptr;
    return pixels;
}
