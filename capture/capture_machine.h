#pragma once

#include "backend.h"
#include "clock.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The machine sfd-capture and sfd-flashes run the show on: any back end,
// every call handed on unchanged, and on the way the two things a capture
// needs to know of the run: the error boxes the show opened, which a viewer
// would have seen over the video, and the track that started to play, whose
// sound goes with frame 0. Moments are on the inner back end's clock. It
// must outlive the program on it, whose track reports to it.
class CaptureMachine final : public Backend {
public:
    struct ShownError {
        std::string text;
        Micros at;
    };
    struct StartedTrack {
        std::string path;
        // Where the track's beginning falls: the moment of Play, or of
        // PlayFrom less its position.
        Micros start;
    };

    explicit CaptureMachine(Backend& inner);

    const std::vector<ShownError>& Errors() const { return m_errors; }
    // The track that last started to play; none: none did, or the device
    // refused.
    const std::optional<StartedTrack>& Started() const { return m_started; }

    Clock& GetClock() override { return m_inner.GetClock(); }
    bool PollEvent(InputEvent& event) override { return m_inner.PollEvent(event); }
    void WaitEvent(std::optional<Micros> deadline) override { m_inner.WaitEvent(deadline); }

    int ScreenWidth() override { return m_inner.ScreenWidth(); }
    int ScreenHeight() override { return m_inner.ScreenHeight(); }
    int LogicalDpi() override { return m_inner.LogicalDpi(); }
    void CreateMainWindow(const TRect& normal_bounds) override { m_inner.CreateMainWindow(normal_bounds); }
    void PrepareMainWindow(WindowShow how) override { m_inner.PrepareMainWindow(how); }
    void SetTitle(const std::string& title) override { m_inner.SetTitle(title); }
    WindowShow ShowMainWindow(WindowShow how) override { return m_inner.ShowMainWindow(how); }
    void DestroyMainWindow() override { m_inner.DestroyMainWindow(); }
    Surface* MainSurface() override { return m_inner.MainSurface(); }

    std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) override;
    void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump) override;

private:
    class WatchedTrack;

    Backend& m_inner;
    std::vector<ShownError> m_errors;
    std::optional<StartedTrack> m_started;
};
