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

// The browser as the machine: performance.now() as the clock, the page's
// canvas at the device's pixel ratio as the window, its keys and mouse as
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
    int LogicalDpi() override { return m_dpi; }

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
    MonotonicClock m_clock;
    int m_dpi { 96 };
    std::unique_ptr<WebSurface> m_surface;
    bool m_shown { false };
};
