#pragma once

#include "backend/backend.h"
#include "core/clock.h"

#include <memory>
#include <string>

// The Windows edition's machine: a borderless window over the primary
// monitor with the icon of the program's resources, its messages as the
// loop's input, a waitable timer and the message wait as the loop's wait,
// a DIB section as its pixels, the track through waveOut, and the system's
// own message box.
class Win32Backend final : public Backend {
public:
    Win32Backend();
    ~Win32Backend() override;

    Clock& GetClock() override { return m_clock; }
    int ScreenWidth() override;
    int ScreenHeight() override;
    int LogicalDpi() override { return m_dpi; }

    void CreateMainWindow(const TRect& normal_bounds) override;
    void PrepareMainWindow(WindowShow how) override;
    void SetTitle(const std::string& title) override;
    WindowShow ShowMainWindow(WindowShow how) override;
    void DestroyMainWindow() override;
    Surface* MainSurface() override;

    bool PollEvent(InputEvent& event) override;
    void WaitEvent(std::optional<Micros> deadline) override;

    std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) override;

    void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump) override;

private:
    struct Impl;
    MonotonicClock m_clock;
    int m_dpi { kBaseDpi };
    std::unique_ptr<Impl> m_impl;
};
