#pragma once

#include "backend/backend.h"
#include "core/clock.h"

#include <memory>
#include <span>
#include <string>

// What the program tells the machine about itself: its name, which its
// lines on standard error begin with, and its icon (a BMP file's bytes).
struct ProgramIdentity {
    std::string name;
    std::span<const unsigned char> icon;
    // The family the error box's text is laid out in.
    std::string box_face;
};

// The real machine: SDL for the window, input and the event wait, cairo on
// the window's own pixels, SDL's audio device for the music.
class SdlBackend final : public Backend {
public:
    explicit SdlBackend(ProgramIdentity identity);
    ~SdlBackend() override;

    Clock& GetClock() override { return m_clock; }
    int ScreenWidth() override;
    int ScreenHeight() override;
    int LogicalDpi() override;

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
