#include "sdl/wayland/wayland_pixels.h"

#include "core/clock.h"
#include "core/exception.h"
#include "core/trace.h"
#include "sdl/wayland/wayland_shell.h"

#include "protocols/presentation-time-client-protocol.h"

#include <SDL.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMostBuffers = 3;
// Beyond this many missed parts a buffer is brought up to date whole.
constexpr std::size_t kMostMissedParts = 16;

struct Buffer {
    wl_buffer* buffer { nullptr };
    unsigned char* data { nullptr };
    std::size_t size { 0 };
    std::unique_ptr<PixelImage> image;
    bool busy { false };
    // What was drawn into the other buffers since this one was last current.
    bool missed_all { true };
    std::vector<TRect> missed;

    ~Buffer()
    {
        image.reset();
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data)
            munmap(data, size);
    }
    void Missed(const TRect& r)
    {
        if (missed_all)
            return;
        if (missed.size() >= kMostMissedParts)
            missed_all = true;
        else
            missed.push_back(r);
    }
};

void OnRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = { OnRelease };

#ifdef SFD_BENCH
// The benchmark's record of when each commit reached the screen, as the
// compositor tells it: "wlcommit - <t> <commit> <damaged pixels>" as it is
// sent, then
// "presented - <t> <commit> <µs on the trace's clock>" (or "discarded"),
// and the output's refresh period once, "wlrefresh - <t> <ns>".
struct Feedback {
    std::int64_t commit;
    int clock;
};

std::int64_t OnTraceClock(int clock, std::int64_t seconds, std::int64_t nanoseconds)
{
    std::int64_t at = seconds * kMicrosPerSecond + nanoseconds / 1000;
    if (clock == CLOCK_MONOTONIC)
        return at;
    timespec now {};
    clock_gettime(clockid_t(clock), &now);
    return at - (std::int64_t(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000) + SFD_TRACE_NOW();
}

const wp_presentation_feedback_listener kFeedbackListener = {
    [](void*, struct wp_presentation_feedback*, wl_output*) {},
    [](void* data, struct wp_presentation_feedback* feedback, uint32_t seconds_high, uint32_t seconds_low,
        uint32_t nanoseconds, uint32_t refresh, uint32_t, uint32_t, uint32_t) {
        auto* shown = static_cast<Feedback*>(data);
        static bool told = false;
        if (!std::exchange(told, true))
            SFD_TRACE("wlrefresh", "-", refresh);
        std::int64_t seconds = (std::int64_t(seconds_high) << 32) | seconds_low;
        SFD_TRACE("presented", "-", shown->commit, OnTraceClock(shown->clock, seconds, nanoseconds));
        wp_presentation_feedback_destroy(feedback);
        delete shown;
    },
    [](void* data, struct wp_presentation_feedback* feedback) {
        SFD_TRACE("discarded", "-", static_cast<Feedback*>(data)->commit);
        wp_presentation_feedback_destroy(feedback);
        delete static_cast<Feedback*>(data);
    },
};

void AskWhenShown(wl_display* display, wl_surface* surface, std::int64_t damaged)
{
    static std::int64_t commits = 0;
    WaylandGlobals& globals = WaylandGlobals::Of(display);
    if (!globals.Presentation())
        return;
    auto* shown = new Feedback { ++commits, globals.PresentationClock() };
    wp_presentation_feedback_add_listener(
        wp_presentation_feedback(globals.Presentation(), surface), &kFeedbackListener, shown);
    SFD_TRACE("wlcommit", "-", shown->commit, damaged);
}
#endif

// The program draws straight into a buffer the compositor is not reading
// (the back buffer), first brought up to date from the one last presented
// with the parts it missed. A full repaint thus costs one copy, into the
// buffer that comes next, rather than two.
class WaylandPixels final : public SizedWindowPixels {
public:
    WaylandPixels(SDL_Window* window, wl_display* display, wl_surface* surface)
        : m_window(window)
        , m_display(display)
        , m_surface(surface)
        // Our objects get events on a queue of our own, which SDL never
        // dispatches.
        , m_queue(WaylandGlobals::Of(display).Queue())
        , m_shm(WaylandGlobals::Of(display).Shm())
        , m_scale(window, display, surface)
    {
        m_damage_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_surface)) >= 4;
    }

    ~WaylandPixels() override { Release(); }

    double PointerScale() override { return m_logical_width > 0 ? double(m_width) / m_logical_width : 1.0; }

    // The window's size is read anew; buffers of the same size are kept.
    // SDL tells of a size when the window is shown, the same one it was
    // prepared at: made anew there, the buffers were made twice, the second
    // time in the first frame.
    void Reset() override
    {
        m_scale.Forget();
        m_sized = false;
    }

    void Make() override
    {
        Refresh();
        if (m_back || !m_shm || m_width == 0 || m_height == 0)
            return;
        // A failure shows again at the first drawing, which reports it.
        try {
            m_back = PrepareBack();
        } catch (const Exception&) {
        }
        // The buffer the first caption is drawn into, while the first frame
        // is on screen, is made now too, before anything is timed.
        if (m_back && m_buffers.size() < 2)
            MakeBuffer();
    }

    // The next back buffer brought up to date now, while the loop would
    // only wait, rather than in the first drawing of the next tick (a full
    // copy after each full repaint).
    void ReadyNextDrawing() override
    {
        if (m_back || !m_shm || !m_front)
            return;
        if (Buffer* idle = IdleBuffer())
            m_back = CatchUp(idle);
    }

    PixelImage& Target() override
    {
        Refresh();
        if (!m_back)
            m_back = PrepareBack();
        return *m_back->image;
    }

private:
    bool Drawn() const override { return m_back; }
    void Show(std::span<const TRect> parts) override
    {
        Buffer* buffer = m_back;
        buffer->image->Finish();
        m_scale.Apply(m_logical_width, m_logical_height);
        wl_surface_attach(m_surface, buffer->buffer, 0, 0);
        [[maybe_unused]] std::int64_t damaged = 0;
        for (auto& r : parts) {
            if (m_damage_buffer)
                wl_surface_damage_buffer(m_surface, r.left, r.top, r.Width(), r.Height());
            else
                wl_surface_damage(m_surface, 0, 0, m_logical_width, m_logical_height);
            damaged += m_damage_buffer ? std::int64_t(r.Width()) * r.Height() : std::int64_t(m_width) * m_height;
        }
#ifdef SFD_BENCH
        AskWhenShown(m_display, m_surface, damaged);
#endif
        wl_surface_commit(m_surface);
        wl_display_flush(m_display);
        buffer->busy = true;
        for (auto& other : m_buffers) {
            if (other.get() != buffer) {
                for (auto& r : parts)
                    other->Missed(r);
            }
        }
        m_front = buffer;
        m_back = nullptr;
    }

    void Refresh() override
    {
        // The window's size in the compositor's logical units, drawn at the
        // scale of the output it is shown on.
        int logical_width = 0, logical_height = 0;
        SDL_GetWindowSize(m_window, &logical_width, &logical_height);
        logical_width = std::max(logical_width, 0);
        logical_height = std::max(logical_height, 0);
        int width = 0, height = 0;
        m_scale.DeviceSize(logical_width, logical_height, width, height);
        if (width == m_width && height == m_height && logical_width == m_logical_width
            && logical_height == m_logical_height && (m_sized || !m_buffers.empty())) {
            m_sized = true;
            return;
        }
        Release();
        m_logical_width = logical_width;
        m_logical_height = logical_height;
        m_width = width;
        m_height = height;
        m_stride = 4 * std::max(m_width, 1);
        m_sized = true;
    }

    void Release()
    {
        m_scale.Forget();
        m_back = m_front = nullptr;
        m_buffers.clear();
        m_width = m_height = 0;
        m_sized = false;
    }

    // Takes in the releases the compositor has sent, without blocking.
    void ReadReleases()
    {
        wl_display_dispatch_queue_pending(m_display, m_queue);
        if (wl_display_prepare_read_queue(m_display, m_queue) != 0) {
            wl_display_dispatch_queue_pending(m_display, m_queue);
            return;
        }
        pollfd fd { wl_display_get_fd(m_display), POLLIN, 0 };
        if (poll(&fd, 1, 0) > 0)
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
        wl_display_dispatch_queue_pending(m_display, m_queue);
    }

    // A buffer the compositor has handed back, if any.
    Buffer* IdleBuffer()
    {
        ReadReleases();
        for (auto& buffer : m_buffers) {
            if (!buffer->busy)
                return buffer.get();
        }
        return nullptr;
    }

    Buffer* FreeBuffer()
    {
        if (Buffer* idle = IdleBuffer())
            return idle;
        if (m_buffers.size() < kMostBuffers) {
            if (Buffer* made = MakeBuffer())
                return made;
        }
        // Every buffer is on screen: wait for the compositor to hand one back.
        while (true) {
            for (auto& buffer : m_buffers) {
                if (!buffer->busy)
                    return buffer.get();
            }
            if (m_buffers.empty())
                throw Exception(std::string("Cannot draw into the window: ") + std::strerror(m_make_error));
            if (wl_display_dispatch_queue(m_display, m_queue) < 0)
                throw Exception("Cannot draw into the window: the connection to the compositor failed");
        }
    }

    // A free buffer with everything the last presented one shows; throws
    // Exception when there is none to be had.
    Buffer* PrepareBack()
    {
        if (!m_shm)
            throw Exception("Cannot draw into the window: the compositor offers no shared memory");
        if (m_width == 0 || m_height == 0)
            throw Exception("Cannot draw into the window: it has no size");
        return CatchUp(FreeBuffer());
    }

    Buffer* CatchUp(Buffer* buffer)
    {
        [[maybe_unused]] auto copy_start = SFD_TRACE_NOW();
        [[maybe_unused]] bool whole = buffer->missed_all;
        if (m_front && m_front != buffer) {
            if (buffer->missed_all)
                std::memcpy(buffer->data, m_front->data, buffer->size);
            else {
                for (auto& r : buffer->missed)
                    Copy(*m_front, *buffer, r);
            }
        }
        SFD_TRACE("wlcatchup", whole ? "whole" : "parts", SFD_TRACE_NOW() - copy_start);
        buffer->missed_all = false;
        buffer->missed.clear();
        return buffer;
    }

    Buffer* MakeBuffer()
    {
        auto buffer = std::make_unique<Buffer>();
        buffer->size = std::size_t(m_stride) * std::size_t(m_height);
        int fd = memfd_create("sfd-pixels", MFD_CLOEXEC);
        if (fd < 0) {
            m_make_error = errno;
            return nullptr;
        }
        if (ftruncate(fd, off_t(buffer->size)) != 0) {
            m_make_error = errno;
            close(fd);
            return nullptr;
        }
        void* data = mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            m_make_error = errno;
            close(fd);
            return nullptr;
        }
        buffer->data = static_cast<unsigned char*>(data);
        // Its pages written once now: the first write to each page is a
        // fault, 8 MB of them tens of milliseconds here, which would
        // otherwise fall in the first drawing into it.
        std::memset(buffer->data, 0, buffer->size);
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(buffer->size));
        buffer->buffer = wl_shm_pool_create_buffer(pool, 0, m_width, m_height, m_stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer.get());
        buffer->image = std::make_unique<PixelImage>(buffer->data, m_width, m_height, m_stride);
        m_buffers.push_back(std::move(buffer));
        return m_buffers.back().get();
    }

    void Copy(const Buffer& from, Buffer& to, const TRect& r)
    {
        std::size_t row_bytes = std::size_t(r.Width()) * 4;
        for (int y = r.top; y < r.bottom; ++y) {
            std::size_t at = std::size_t(y) * std::size_t(m_stride) + std::size_t(r.left) * 4;
            std::memcpy(to.data + at, from.data + at, row_bytes);
        }
    }

    SDL_Window* m_window;
    wl_display* m_display;
    wl_surface* m_surface;
    wl_event_queue* m_queue;
    wl_shm* m_shm;
    SurfaceScale m_scale;
    bool m_damage_buffer { false };
    bool m_sized { false };
    int m_logical_width { 0 };
    int m_logical_height { 0 };
    int m_stride { 0 };
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    Buffer* m_back { nullptr };
    Buffer* m_front { nullptr };
    int m_make_error { ENOMEM };
};

}

std::unique_ptr<WindowPixels> CreateWaylandPixels(SDL_Window* window, wl_display* display, wl_surface* surface)
{
    return std::make_unique<WaylandPixels>(window, display, surface);
}
