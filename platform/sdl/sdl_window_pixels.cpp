/*
 * Gives a window an image to draw into and brings its changed parts to the screen.
 * CreateWindowPixels chooses the implementation by the window's subsystem, with SDL's window
 * surface as the fallback. There, Target refreshes the image before handing it out, and Show
 * updates the window from the rectangles it is given. A failed refresh is kept as text, which
 * Target throws.
 */
#include "sdl/sdl_window_pixels.h"

#include "core/exception.h"
#include "core/trace.h"
#include "sdl/native_window.h"
#include "sdl/wayland/wayland_pixels.h"
#include "sdl/x11/x11_pixels.h"

#include <SDL.h>

#include <utility>
#include <vector>

namespace {

// The window's pixels through SDL's window surface.
class SdlWindowPixels final : public SizedWindowPixels {
public:
    explicit SdlWindowPixels(SDL_Window* window)
        : m_window(window)
    {
    }
    ~SdlWindowPixels() override { Release(); }

    // Only lets go of the image; the next Refresh builds a new one.
    void Reset() override { Release(); }
    // A failure shows again at the first drawing, which reports it.
    void Make() override { Refresh(); }

    PixelImage& Target() override
    {
        Refresh();
        if (!m_sdl)
            throw Exception(m_failure);
        return *m_image;
    }

private:
    bool Drawn() const override { return m_sdl; }
    void Show(std::span<const TRect> parts) override
    {
        m_rects.clear();
        for (auto& r : parts) {
            SDL_Rect rect { r.left, r.top, r.Width(), r.Height() };
            // Converts from the shadow's format to the window's, and leaves the rectangle as
            // clipped by SDL in `rect`, which is what gets updated.
            if (m_shadow)
                SDL_BlitSurface(m_shadow, &rect, m_sdl, &rect);
            m_rects.push_back(rect);
        }
        if (SDL_UpdateWindowSurfaceRects(m_window, m_rects.data(), int(m_rects.size())) != 0)
            throw Exception(std::string("Cannot show the window's pixels: ") + SDL_GetError());
    }

    void Refresh() override
    {
        SDL_Surface* current = SDL_GetWindowSurface(m_window);
        // SDL replaces its surface when the window changes size, and a new one may have the old
        // address, so the size is compared too.
        if (current && current == m_sdl && current->w == m_width && current->h == m_height && m_image)
            return;
        Release();
        m_sdl = current;
        if (!m_sdl) {
            // Nothing to draw into: the window has no size, and drawing
            // fails with SDL's reason.
            Fail(SDL_GetError());
            return;
        }
        m_width = m_sdl->w;
        m_height = m_sdl->h;
        Uint32 format = m_sdl->format->format;
        // In these formats the image lies directly over SDL's pixels, with no copy in Show. Any
        // other format, such as a 16-bit one, is drawn through a 32-bit shadow.
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            m_image = std::make_unique<PixelImage>(
                static_cast<unsigned char*>(m_sdl->pixels), m_width, m_height, m_sdl->pitch);
        } else {
            m_shadow = SDL_CreateRGBSurfaceWithFormat(0, m_width, m_height, 32, SDL_PIXELFORMAT_RGB888);
            if (!m_shadow) {
                Fail(SDL_GetError());
                return;
            }
            m_image = std::make_unique<PixelImage>(
                static_cast<unsigned char*>(m_shadow->pixels), m_width, m_height, m_shadow->pitch);
        }
        // A copy of the text, as Fail destroys the image it came from.
        if (std::string failure = m_image->Failure(); !failure.empty())
            Fail(failure);
    }

    void Fail(const std::string& why)
    {
        // This also clears m_sdl, by which Target and Drawn know that there is nothing to draw
        // into.
        Release();
        m_failure = "Cannot draw into the window: " + why;
        m_width = m_height = 0;
    }

    void Release()
    {
        // The image goes first, since it lies over the surface's pixels. The shadow is freed here,
        // but the window surface belongs to SDL and is only forgotten.
        m_image.reset();
        if (m_shadow)
            SDL_FreeSurface(m_shadow);
        m_shadow = nullptr;
        m_sdl = nullptr;
    }

    SDL_Window* m_window;
    SDL_Surface* m_sdl { nullptr };
    SDL_Surface* m_shadow { nullptr };
    std::unique_ptr<PixelImage> m_image;
    std::vector<SDL_Rect> m_rects;
    std::string m_failure;
};

}

std::unique_ptr<WindowPixels> CreateWindowPixels(SDL_Window* window)
{
    auto native = NativeWindow(window);
    if (native && native->subsystem == SDL_SYSWM_WAYLAND)
        return CreateWaylandPixels(window, native->info.wl.display, native->info.wl.surface);
    if (native && native->subsystem == SDL_SYSWM_X11) {
        // A null result is no error here: the window then gets SDL's surface.
        if (auto pixels = CreateX11Pixels(window, native->info.x11.display, native->info.x11.window))
            return pixels;
    }
    return std::make_unique<SdlWindowPixels>(window);
}
