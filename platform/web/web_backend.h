#pragma once

#include "backend/backend.h"
#include "backend/surface.h"

#include <memory>
#include <vector>

// The page's canvas as the main window's pixels. The browser shows what is
// drawn on it once the program returns to it, so a present has nothing left
// to do.
class WebSurface final : public Surface {
public:
    WebSurface(int width, int height);

    PixelImage& Target() override { return *m_image; }
    int Width() const override { return m_image->Width(); }
    int Height() const override { return m_image->Height(); }
    using Surface::Present;
    void Present(std::span<const TRect>) override { }
    void Resize(int width, int height);

private:
    std::unique_ptr<PixelImage> m_image;
};

// The show's clock: performance.now() until the music plays, then the
// audio context's time as heard (library_sfd.js), so that the timers count
// the song's milliseconds.
class WebClock final : public Clock {
public:
    Micros Now() const override;
};

// The browser as the machine: the page's clock (WebClock), the page's
// canvas at the device's pixel ratio as the window (laid out at least 1024
// wide), its keys and mouse as
// input, a return to the browser until the next deadline or event as the
// wait (Asyncify keeps the loop's shape), the track fetched from beside the
// page and played through Web Audio, and an HTML dialog as the error box.
class WebBackend final : public Backend {
public:
    WebBackend();
    ~WebBackend() override;

    Clock& GetClock() override { return m_clock; }
    int ScreenWidth() override;
    int ScreenHeight() override;
    // 96 times the canvas's pixels per pixel of a 1024-wide layout at most:
    // a narrow viewport has the show laid out as on a desktop that wide.
    int LogicalDpi() override;

    void CreateMainWindow(const TRect&) override { }
    void PrepareMainWindow(WindowShow how) override;
    void SetTitle(const std::string& title) override;
    WindowShow ShowMainWindow(WindowShow how) override;
    void DestroyMainWindow() override;
    Surface* MainSurface() override { return m_shown ? m_surface.get() : nullptr; }

    bool PollEvent(InputEvent& event) override;
    void WaitEvent(std::optional<Micros> deadline) override;

    std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) override;

    void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump) override;

private:
    WebClock m_clock;
    std::unique_ptr<WebSurface> m_surface;
    bool m_shown { false };
};
