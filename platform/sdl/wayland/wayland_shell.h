#pragma once

// What the program asks of a Wayland compositor itself, beside SDL 2.26,
// which asks for full screen on its first output, attaches buffers at
// scale 1 and leaves a fixed-size window's size open.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_surface;
struct xdg_toplevel;
struct wp_viewport;
struct wp_fractional_scale_v1;
struct wp_presentation;

// The globals the program binds itself, on an event queue of its own that
// SDL never dispatches; one set for the connection.
class WaylandGlobals {
public:
    static WaylandGlobals& Of(wl_display* display);

    wl_display* Display() const { return m_display; }
    wl_event_queue* Queue() const { return m_queue; }
    wl_shm* Shm() const { return m_shm; }
    struct wp_viewporter* Viewporter() const { return m_viewporter; }
    struct wp_fractional_scale_manager_v1* FractionalScale() const { return m_fractional; }
    // GNOME's shell extension, where the compositor is mutter.
    struct gtk_shell1* GtkShell() const { return m_gtk_shell; }
    // When the compositor says a frame reached the screen, and on which
    // clock (a clockid_t); null where it does not tell.
    struct wp_presentation* Presentation() const { return m_presentation; }
    int PresentationClock() const { return m_presentation_clock; }
    // Whether windows can have the compositor draw their title bars.
    bool ServerDecorations() const { return m_decorations; }
    // Takes in what the compositor sent to our queue, without blocking.
    void DispatchPending();
    // The scale of the output whose logical size this is, where the outputs
    // of that size agree on one. SDL 2.26 reads an output's modes and scale
    // when it first appears and never again, so a scale changed while the
    // program runs is known here only.
    std::optional<int> ScaleOfOutputSized(int logical_width, int logical_height) const;

private:
    explicit WaylandGlobals(wl_display* display);
    static void OnGlobal(
        void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void OnGlobalRemove(void* data, struct wl_registry*, uint32_t name);
    static const struct wl_output_listener kOutputListener;

    // An output as its last `done` left it; `next` gathers the changes
    // that the next `done` applies.
    struct Output {
        uint32_t name { 0 };
        struct wl_output* output { nullptr };
        int width { 0 }, height { 0 }, scale { 1 };
        int next_width { 0 }, next_height { 0 }, next_scale { 1 };
    };
    std::vector<std::unique_ptr<Output>> m_outputs;

    wl_display* m_display;
    wl_event_queue* m_queue;
    struct wl_registry* m_registry { nullptr };
    wl_shm* m_shm { nullptr };
    struct wp_viewporter* m_viewporter { nullptr };
    struct wp_fractional_scale_manager_v1* m_fractional { nullptr };
    struct gtk_shell1* m_gtk_shell { nullptr };
    struct wp_presentation* m_presentation { nullptr };
    int m_presentation_clock { 1 }; // CLOCK_MONOTONIC until told
    bool m_decorations { false };
};

// The scale a window's surface is shown at, and how its buffers of device
// size are handed over: a whole scale as the buffer's scale, a fractional
// one through a viewport to the surface's logical size. The scale is the
// compositor's preferred one where it tells (fractional scaling), or else
// that of the output the window is on, as SDL's displays report it.
class SurfaceScale {
public:
    SurfaceScale(SDL_Window* window, wl_display* display, wl_surface* surface);
    ~SurfaceScale();
    SurfaceScale(const SurfaceScale&) = delete;
    SurfaceScale& operator=(const SurfaceScale&) = delete;

    double Scale();
    // The surface's size in device pixels for its logical size.
    void DeviceSize(int logical_width, int logical_height, int& width, int& height);
    // Before a buffer of device size is attached and committed.
    void Apply(int logical_width, int logical_height);
    // SDL sets the buffer scale to 1 whenever the window changes size: what
    // was applied before then is applied again.
    void Forget() { m_applied.reset(); }
    // Device pixels per logical one along x and y, for pointer positions.
    double PointerScale() { return Scale(); }

private:
    static void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale);

    SDL_Window* m_window;
    WaylandGlobals& m_globals;
    wl_surface* m_surface;
    wp_viewport* m_viewport { nullptr };
    wp_fractional_scale_v1* m_fractional { nullptr };
    std::optional<double> m_preferred;
    struct Applied {
        double scale;
        int logical_width, logical_height;
        bool operator==(const Applied&) const = default;
    };
    std::optional<Applied> m_applied;
};

// The scale of the output showing a window of that logical size: the
// display SDL has it on, or else one whose desktop is that large; 1 where
// none tells.
double OutputScale(SDL_Window* window);

namespace wayland {

// The window's toplevel role, once SDL has shown it; null before.
xdg_toplevel* Toplevel(SDL_Window* window);
// Full screen on the output the compositor chooses, which is where the user
// is (the focused output), rather than on SDL's first output.
void RequestFullscreen(SDL_Window* window);
// A dialog of fixed size (minimum and maximum alike), which tiling
// compositors float, over its parent where there is one.
void MakeDialog(SDL_Window* window, SDL_Window* parent, int width, int height);
// Maps the window with nothing to see (a transparent pixel) and waits, a
// bounded time, until the compositor has put it on an output full screen:
// only then does a compositor such as sway say which output that is.
void MapUnseenAndAwaitOutput(SDL_Window* window);

}
