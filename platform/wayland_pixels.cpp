#include "wayland_pixels.h"

#include "trace.h"

#include <SDL.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMostBuffers = 3;
// Beyond this many stale parts a buffer is brought up to date whole.
constexpr std::size_t kMostStaleParts = 16;

struct Buffer {
    wl_buffer* buffer { nullptr };
    unsigned char* data { nullptr };
    std::size_t size { 0 };
    bool busy { false };
    // What changed since this buffer was last brought up to date.
    bool all_stale { true };
    std::vector<TRect> stale;

    ~Buffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data)
            munmap(data, size);
    }
    void MarkStale(const TRect& r)
    {
        if (all_stale)
            return;
        if (stale.size() >= kMostStaleParts)
            all_stale = true;
        else
            stale.push_back(r);
    }
};

void OnRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = { OnRelease };

class WaylandPixels final : public WindowPixels {
public:
    WaylandPixels(SDL_Window* window, wl_display* display, wl_surface* surface)
        : m_window(window)
        , m_display(display)
        , m_surface(surface)
        , m_queue(wl_display_create_queue(display))
    {
        // Our objects get events on a queue of our own, which SDL never
        // dispatches.
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
        m_registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(m_registry, &kRegistryListener, this);
        wl_display_roundtrip_queue(m_display, m_queue);
        m_damage_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_surface)) >= 4;
    }

    ~WaylandPixels() override
    {
        Release();
        if (m_shm)
            wl_shm_destroy(m_shm);
        if (m_registry)
            wl_registry_destroy(m_registry);
        wl_event_queue_destroy(m_queue);
    }

    void Reset() override { Release(); }

    cairo_surface_t* Target() override
    {
        Refresh();
        return m_cairo;
    }
    int Width() const override
    {
        const_cast<WaylandPixels*>(this)->Refresh();
        return m_width;
    }
    int Height() const override
    {
        const_cast<WaylandPixels*>(this)->Refresh();
        return m_height;
    }

    using Surface::Present;
    void Present(std::span<const TRect> areas) override
    {
        Refresh();
        if (!m_shm || m_width == 0)
            return;
        m_parts.clear();
        for (auto& area : areas) {
            TRect r = area.Intersected({ 0, 0, m_width, m_height });
            if (!r.IsEmpty())
                m_parts.push_back(r);
        }
        if (m_parts.empty())
            return;
        [[maybe_unused]] auto wait_start = SFD_TRACE_NOW();
        Buffer* buffer = FreeBuffer();
        if (!buffer)
            return;
        [[maybe_unused]] auto copy_start = SFD_TRACE_NOW();
        [[maybe_unused]] bool whole = buffer->all_stale;
        cairo_surface_flush(m_cairo);
        if (buffer->all_stale) {
            std::memcpy(buffer->data, cairo_image_surface_get_data(m_cairo), buffer->size);
        } else {
            for (auto& r : buffer->stale)
                Copy(*buffer, r);
            for (auto& r : m_parts)
                Copy(*buffer, r);
        }
        SFD_TRACE("wlbuffer", whole ? "whole" : "parts", copy_start - wait_start, SFD_TRACE_NOW() - copy_start);
        buffer->all_stale = false;
        buffer->stale.clear();
        for (auto& other : m_buffers) {
            if (other.get() != buffer) {
                for (auto& r : m_parts)
                    other->MarkStale(r);
            }
        }
        wl_surface_attach(m_surface, buffer->buffer, 0, 0);
        for (auto& r : m_parts) {
            if (m_damage_buffer)
                wl_surface_damage_buffer(m_surface, r.left, r.top, r.Width(), r.Height());
            else
                wl_surface_damage(m_surface, r.left, r.top, r.Width(), r.Height());
        }
        wl_surface_commit(m_surface);
        buffer->busy = true;
        wl_display_flush(m_display);
#ifdef SFD_BENCH
        static bool first = true;
        if (std::exchange(first, false))
            SFD_TRACE("!first_present", "-", m_parts[0].Width(), m_parts[0].Height());
#endif
    }

private:
    static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<WaylandPixels*>(data);
        if (!self->m_shm && std::strcmp(interface, wl_shm_interface.name) == 0)
            self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
    static void OnGlobalRemove(void*, wl_registry*, uint32_t) { }
    static constexpr wl_registry_listener kRegistryListener = { OnGlobal, OnGlobalRemove };

    void Refresh()
    {
        int width = 0, height = 0;
        SDL_GetWindowSizeInPixels(m_window, &width, &height);
        if (m_cairo && width == m_width && height == m_height)
            return;
        Release();
        m_width = std::max(width, 0);
        m_height = std::max(height, 0);
        // The pixels the program draws into, kept whole between presents.
        m_cairo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(m_width, 1), std::max(m_height, 1));
        m_stride = cairo_image_surface_get_stride(m_cairo);
    }

    void Release()
    {
        m_buffers.clear();
        if (m_cairo)
            cairo_surface_destroy(m_cairo);
        m_cairo = nullptr;
        m_width = m_height = 0;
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

    Buffer* FreeBuffer()
    {
        ReadReleases();
        for (auto& buffer : m_buffers) {
            if (!buffer->busy)
                return buffer.get();
        }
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
            if (m_buffers.empty() || wl_display_dispatch_queue(m_display, m_queue) < 0)
                return nullptr;
        }
    }

    Buffer* MakeBuffer()
    {
        auto buffer = std::make_unique<Buffer>();
        buffer->size = std::size_t(m_stride) * std::size_t(m_height);
        int fd = memfd_create("sfd-pixels", MFD_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (ftruncate(fd, off_t(buffer->size)) != 0) {
            close(fd);
            return nullptr;
        }
        void* data = mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        buffer->data = static_cast<unsigned char*>(data);
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(buffer->size));
        buffer->buffer = wl_shm_pool_create_buffer(pool, 0, m_width, m_height, m_stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer.get());
        m_buffers.push_back(std::move(buffer));
        return m_buffers.back().get();
    }

    void Copy(Buffer& buffer, const TRect& r)
    {
        const unsigned char* from = cairo_image_surface_get_data(m_cairo);
        std::size_t row_bytes = std::size_t(r.Width()) * 4;
        for (int y = r.top; y < r.bottom; ++y) {
            std::size_t at = std::size_t(y) * std::size_t(m_stride) + std::size_t(r.left) * 4;
            std::memcpy(buffer.data + at, from + at, row_bytes);
        }
    }

    SDL_Window* m_window;
    wl_display* m_display;
    wl_surface* m_surface;
    wl_event_queue* m_queue;
    wl_registry* m_registry { nullptr };
    wl_shm* m_shm { nullptr };
    bool m_damage_buffer { false };
    cairo_surface_t* m_cairo { nullptr };
    int m_width { 0 };
    int m_height { 0 };
    int m_stride { 0 };
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    std::vector<TRect> m_parts;
};

}

std::unique_ptr<WindowPixels> CreateWaylandPixels(SDL_Window* window, wl_display* display, wl_surface* surface)
{
    return std::make_unique<WaylandPixels>(window, display, surface);
}
