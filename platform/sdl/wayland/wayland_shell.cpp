/*
 * Works out how many pixels a Wayland window needs for each logical unit and tells the compositor,
 * and sends window requests directly: fullscreen, a dialog's size and parent, and a first
 * transparent buffer. The compositor's globals are bound once for a connection, on an event queue
 * apart from SDL's; their events wait there until that queue is dispatched, which the scale does
 * before it answers. The drawing code asks for the device size, makes its buffers to fit, and
 * applies the scale before it commits a frame. The window requests reach their Wayland objects
 * through SDL and do nothing under another video driver.
 */
#include "sdl/wayland/wayland_shell.h"

#include "sdl/native_window.h"

#include "protocols/fractional-scale-v1-client-protocol.h"
#include "protocols/gtk-shell-client-protocol.h"
#include "protocols/presentation-time-client-protocol.h"
#include "protocols/viewporter-client-protocol.h"
#include "protocols/xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The tolerance takes up rounding in a computed ratio. It is far below the smallest step a
// preferred scale can take, 1/120 or about 0.008, so 1.5 or 241/120 never counts as whole.
bool Whole(double scale) { return std::fabs(scale - std::round(scale)) < 1e-6; }

}

WaylandGlobals& WaylandGlobals::Of(wl_display* display)
{
    // One connection a process: SDL's.
    static std::unique_ptr<WaylandGlobals> globals;
    // The first call for a display blocks for a round trip. A call with another display replaces
    // the one instance, which ends the references handed out before.
    if (!globals || globals->m_display != display)
        globals.reset(new WaylandGlobals(display));
    return *globals;
}

WaylandGlobals::WaylandGlobals(wl_display* display)
    : m_display(display)
    , m_queue(wl_display_create_queue(display))
{
    // The registry has to be on our queue from its creation: moved there afterwards, its first
    // events could already have landed on the default queue. The wrapper carries the queue for
    // this one request and leaves the display's own queue as it is.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_registry_listener listener = { OnGlobal, OnGlobalRemove };
    wl_registry_add_listener(m_registry, &listener, this);
    // One round trip brings the list of globals, and OnGlobal binds them while it is dispatched.
    // What the bound objects then send, such as an output's mode or the presentation clock, may
    // come after it and is taken in by a later dispatch.
    wl_display_roundtrip_queue(m_display, m_queue);
}

// Called for each global, at the start and whenever one appears later. The first of a kind is
// kept, except for outputs, which are all collected. Objects bound here inherit the registry's
// queue, so their listeners run only when that queue is dispatched.
void WaylandGlobals::OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<WaylandGlobals*>(data);
    if (!self->m_shm && std::strcmp(interface, wl_shm_interface.name) == 0)
        self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!self->m_viewporter && std::strcmp(interface, wp_viewporter_interface.name) == 0)
        self->m_viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    else if (!self->m_fractional && std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0)
        self->m_fractional = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    else if (!self->m_gtk_shell && std::strcmp(interface, gtk_shell1_interface.name) == 0)
        self->m_gtk_shell = static_cast<gtk_shell1*>(wl_registry_bind(registry, name, &gtk_shell1_interface, 1));
    else if (!self->m_presentation && std::strcmp(interface, wp_presentation_interface.name) == 0) {
        self->m_presentation
            = static_cast<wp_presentation*>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
        static const wp_presentation_listener listener = { [](void* data, wp_presentation*, uint32_t clock) {
            static_cast<WaylandGlobals*>(data)->m_presentation_clock = int(clock);
        } };
        wp_presentation_add_listener(self->m_presentation, &listener, self);
    } else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
        // SDL asks for the compositor's title bar on every window with a border.
        self->m_decorations = true;
    else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        // Version 2 has the scale and the `done` that ends each change.
        auto output = std::make_unique<Output>();
        // Kept because a removal names only this number, not the object.
        output->name = name;
        output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        // The listener holds the Output's address; the vector owns it through a pointer, so the
        // address stays good when the vector grows.
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        self->m_outputs.push_back(std::move(output));
    }
}

// Only outputs are followed when they go; the number of any other global matches nothing here and
// changes nothing.
void WaylandGlobals::OnGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto& outputs = static_cast<WaylandGlobals*>(data)->m_outputs;
    std::erase_if(outputs, [name](const std::unique_ptr<Output>& output) {
        if (output->name != name)
            return false;
        // Destroyed before its Output is freed, so that no later event reaches the freed listener
        // data.
        wl_output_destroy(output->output);
        return true;
    });
}

// Mode and scale arrive as separate events and are held in the next_ fields until `done` publishes
// them together. Otherwise, an output going from 1920x1080 at 1 to 3840x2160 at 2 could be read as
// 3840 wide at scale 1.
const wl_output_listener WaylandGlobals::kOutputListener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        // An output may list modes it is not using; those are passed over.
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            static_cast<Output*>(data)->next_width = width;
            static_cast<Output*>(data)->next_height = height;
        }
    },
    [](void* data, wl_output*) {
        auto* output = static_cast<Output*>(data);
        output->width = output->next_width;
        output->height = output->next_height;
        output->scale = output->next_scale;
    },
    [](void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->next_scale = std::max(factor, 1); },
    // Name and description come from version 4 on only.
    nullptr,
    nullptr,
};

// The scale of the output that a window of this logical size would fill. For 1920x1080, an output
// of 3840x2160 at 2 matches, since 1920 * 2 = 3840. If a 1920x1080 output at 1 is there too, both
// match with different scales and the answer is none; outputs that agree on the scale do no harm.
std::optional<int> WaylandGlobals::ScaleOfOutputSized(int logical_width, int logical_height) const
{
    std::optional<int> found;
    for (const auto& output : m_outputs) {
        int scale = output->scale;
        bool sized = output->width == logical_width * scale && output->height == logical_height * scale;
        if (!sized)
            continue;
        if (found && *found != scale)
            return std::nullopt;
        found = scale;
    }
    return found;
}

// Runs only the listeners of events already read from the connection; it neither reads nor blocks.
void WaylandGlobals::DispatchPending() { wl_display_dispatch_queue_pending(m_display, m_queue); }

// The listener is given this object's address, so the object must stay in place as long as the
// fractional scale object lives.
SurfaceScale::SurfaceScale(SDL_Window* window, wl_display* display, wl_surface* surface)
    : m_window(window)
    , m_globals(WaylandGlobals::Of(display))
    , m_surface(surface)
{
    if (m_globals.FractionalScale()) {
        m_fractional = wp_fractional_scale_manager_v1_get_fractional_scale(m_globals.FractionalScale(), surface);
        static const wp_fractional_scale_v1_listener listener = { OnPreferredScale };
        wp_fractional_scale_v1_add_listener(m_fractional, &listener, this);
    }
}

SurfaceScale::~SurfaceScale()
{
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    if (m_fractional)
        wp_fractional_scale_v1_destroy(m_fractional);
}

// A value of 180 gives 1.5, and 0 leaves the earlier scale standing. The new scale is only stored
// here; it takes effect when Scale() is next asked.
void SurfaceScale::OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale)
{
    // In 120ths.
    if (scale > 0)
        static_cast<SurfaceScale*>(data)->m_preferred = scale / 120.0;
}

// The compositor's preferred scale for this surface comes first, then that of an output the window
// fills exactly, then SDL's display modes. A 3840-wide output shown as 2560 fails the second test
// with a factor of 2 (2560 * 2 = 5120), and the third finds 1.5.
double SurfaceScale::Scale()
{
    m_globals.DispatchPending();
    std::optional<double> scale = m_preferred;
    if (!scale) {
        int width = 0, height = 0;
        SDL_GetWindowSize(m_window, &width, &height);
        if (auto output = m_globals.ScaleOfOutputSized(width, height))
            scale = *output;
        else
            scale = OutputScale(m_window);
    }
    // Without a viewport a fractional scale is shown at the next whole one,
    // which the compositor brings down to size.
    if (!Whole(*scale) && !m_globals.Viewporter())
        scale = std::ceil(*scale);
    // Both limits are whole, so clamping never makes a fraction: a fractional result means there
    // is a viewporter, which Apply relies on.
    return std::clamp(*scale, 1.0, 8.0);
}

// Halves round away from zero: 1367 logical units at 1.5 are 2050.5, hence 2051 pixels.
void SurfaceScale::DeviceSize(int logical_width, int logical_height, int& width, int& height)
{
    double scale = Scale();
    width = int(std::lround(logical_width * scale));
    height = int(std::lround(logical_height * scale));
}

// What is set here is pending until the surface's next commit, so it must come before the commit
// of the buffer drawn at this scale.
void SurfaceScale::Apply(int logical_width, int logical_height)
{
    double scale = Scale();
    // A surface's scale or viewport set anew, even to the same values, makes
    // the compositor take the whole surface as damaged: they are sent only
    // when they change, or after SDL may have set its own.
    Applied now { scale, logical_width, logical_height };
    if (m_applied && *m_applied == now)
        return;
    m_applied = now;
    if (Whole(scale)) {
        // Takes back the destination size left by an earlier fractional scale, which would
        // otherwise go on overriding the size given by the buffer and its scale.
        if (m_viewport)
            wp_viewport_set_destination(m_viewport, -1, -1);
        wl_surface_set_buffer_scale(m_surface, int(std::lround(scale)));
        return;
    }
    // Made once and kept, since a surface may have only one viewport at a time.
    if (!m_viewport)
        m_viewport = wp_viewporter_get_viewport(m_globals.Viewporter(), m_surface);
    // The viewport alone does the scaling here: at 1.5, a 2880x1620 buffer is shown at 1920x1080.
    // The lower limit of 1 matters because a destination of zero is a protocol error, which ends
    // the connection.
    wl_surface_set_buffer_scale(m_surface, 1);
    wp_viewport_set_destination(m_viewport, std::max(logical_width, 1), std::max(logical_height, 1));
}

// Looks for the display whose desktop size is the window's own, starting with the one SDL reports.
// With no such display it takes the reported one, or the first if SDL reports an error.
double OutputScale(SDL_Window* window)
{
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    auto scale_of = [](int display) {
        SDL_DisplayMode desktop {}, native {};
        if (SDL_GetDesktopDisplayMode(display, &desktop) != 0 || desktop.w <= 0)
            return 1.0;
        // SDL lists a scaled output's native mode first, beside the desktop's.
        if (SDL_GetDisplayMode(display, 0, &native) != 0 || native.w <= desktop.w)
            return 1.0;
        // A native width of 3840 beside a desktop of 2560 gives 1.5.
        return double(native.w) / double(desktop.w);
    };
    auto desktop_is = [&](int display) {
        SDL_DisplayMode desktop {};
        return SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w == width && desktop.h == height;
    };
    int shown_on = SDL_GetWindowDisplayIndex(window);
    if (shown_on >= 0 && desktop_is(shown_on))
        return scale_of(shown_on);
    for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
        if (desktop_is(display))
            return scale_of(display);
    }
    return scale_of(std::max(shown_on, 0));
}

namespace wayland {

// Null when the window is not on Wayland, which callers take as nothing to do.
xdg_toplevel* Toplevel(SDL_Window* window)
{
    auto native = NativeWindow(window);
    if (!native || native->subsystem != SDL_SYSWM_WAYLAND)
        return nullptr;
    return native->info.wl.xdg_toplevel;
}

void RequestFullscreen(SDL_Window* window)
{
    // With no output named, the compositor chooses one.
    if (xdg_toplevel* toplevel = Toplevel(window))
        xdg_toplevel_set_fullscreen(toplevel, nullptr);
}

void MakeDialog(SDL_Window* window, SDL_Window* parent, int width, int height)
{
    xdg_toplevel* toplevel = Toplevel(window);
    if (!toplevel)
        return;
    // Equal least and greatest sizes keep the dialog from being resized.
    xdg_toplevel_set_min_size(toplevel, width, height);
    xdg_toplevel_set_max_size(toplevel, width, height);
    xdg_toplevel* over = Toplevel(parent);
    if (over)
        xdg_toplevel_set_parent(toplevel, over);
    // GNOME's compositor centres a dialog over its parent only when it is
    // modal, as the box is; elsewhere it puts it where it finds room.
    auto native = NativeWindow(window);
    if (!over || !native || native->subsystem != SDL_SYSWM_WAYLAND)
        return;
    if (gtk_shell1* shell = WaylandGlobals::Of(native->info.wl.display).GtkShell()) {
        if (gtk_surface1* gtk = gtk_shell1_get_gtk_surface(shell, native->info.wl.surface))
            gtk_surface1_set_modal(gtk);
    }
}

}

namespace wayland {

namespace {

// Transparent pixels, attached until the window's own buffers come.
wl_buffer* TransparentBuffer(WaylandGlobals& globals, int width, int height)
{
    // Null when there is no shared memory, no size or no room; otherwise the caller owns the
    // buffer and destroys it.
    if (!globals.Shm() || width <= 0 || height <= 0)
        return nullptr;
    int fd = memfd_create("sfd-pixel", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    wl_buffer* buffer = nullptr;
    std::int64_t size = std::int64_t(width) * height * 4;
    // The pool's size is a signed 32-bit number: 32768x16384 needs 2147483648 bytes, one too many,
    // and is refused. The product is taken in 64 bits so that this test sees the true size.
    if (size <= INT32_MAX && ftruncate(fd, off_t(size)) == 0) {
        // Zeroed: alpha 0, and no page of it is touched here.
        wl_shm_pool* pool = wl_shm_create_pool(globals.Shm(), fd, int32_t(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

// The fullscreen flag alone does not show that the window has taken the output's size, so the two
// sizes are compared as well.
bool OnAnOutputFullScreen(SDL_Window* window)
{
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
        return false;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_DisplayMode desktop {};
    int display = SDL_GetWindowDisplayIndex(window);
    return display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w == width
        && desktop.h == height;
}

}

void MapUnseenAndAwaitOutput(SDL_Window* window)
{
    auto native = NativeWindow(window);
    if (!native || native->subsystem != SDL_SYSWM_WAYLAND)
        return;
    wl_display* display = native->info.wl.display;
    WaylandGlobals& globals = WaylandGlobals::Of(display);
    wl_buffer* pixel = TransparentBuffer(globals, 1, 1);
    if (!pixel)
        return;
    wl_surface_attach(native->info.wl.surface, pixel, 0, 0);
    wl_surface_damage(native->info.wl.surface, 0, 0, 1, 1);
    wl_surface_commit(native->info.wl.surface);
    constexpr Uint32 kBoundMs = 1000;
    Uint32 start = SDL_GetTicks();
    // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 4 is 10
    // ms.
    while (!OnAnOutputFullScreen(window) && SDL_GetTicks() - start < kBoundMs) {
        // Sends what is pending and waits for the compositor's answers, which SDL's listeners take
        // in; a negative result means the connection has failed, and waiting on would bring
        // nothing.
        if (wl_display_roundtrip(display) < 0)
            break;
        SDL_PumpEvents();
        // Asked again so that no pause follows once the size has come.
        if (!OnAnOutputFullScreen(window))
            SDL_Delay(5);
    }
    // The compositor may still show it until the window's first frame
    // replaces it; the buffer goes once it is no longer needed.
    wl_buffer_destroy(pixel);
    // Unseen, but of the output's size from now on: a compositor that
    // centres a dialog over its parent (mutter) would otherwise put an
    // error box shown before the first frame over a pixel in the corner.
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    // If the wait ended without the output's size, no second buffer is attached.
    if (wl_buffer* unseen = OnAnOutputFullScreen(window) ? TransparentBuffer(globals, width, height) : nullptr) {
        wl_surface_attach(native->info.wl.surface, unseen, 0, 0);
        wl_surface_damage(native->info.wl.surface, 0, 0, width, height);
        wl_surface_commit(native->info.wl.surface);
        // No round trip follows here, so the requests have to be pushed out now.
        wl_display_flush(display);
        wl_buffer_destroy(unseen);
    }
}

}
