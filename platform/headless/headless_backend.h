#pragma once

#include "backend/backend.h"
#include "core/clock.h"
#include "headless/offscreen_surface.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The whole machine in memory: a virtual clock that jumps to each wait's
// deadline, an offscreen window, events that the test queues, a recorder in
// place of the error box and of the audio device.
class HeadlessBackend final : public Backend {
public:
    struct ShownError {
        std::string caption;
        std::string text;
        Micros at;
    };
    struct MusicLog {
        std::vector<std::string> opened;
        int plays { 0 };
        int closes { 0 };
        Micros played_at { -1 };
        // When the show told the track that its clock started; -1: never.
        Micros show_started_at { -1 };
    };

    HeadlessBackend(int screen_width, int screen_height, int dpi = kBaseDpi);

    Clock& GetClock() override { return m_clock; }
    VirtualClock& Virtual() { return m_clock; }
    int ScreenWidth() override { return m_screen_width; }
    int ScreenHeight() override { return m_screen_height; }
    int LogicalDpi() override { return m_dpi; }
    void SetScreenSize(int width, int height);
    // The output's scale changes while the program runs: another size and
    // logical resolution at once, as a compositor tells them.
    void SetScreenScale(int width, int height, int dpi)
    {
        m_dpi = dpi;
        SetScreenSize(width, height);
    }
    // The user restores a window that started minimised: it shows at that size.
    void Restore(int width, int height);

    void CreateMainWindow(const TRect& normal_bounds) override;
    void SetTitle(const std::string& title) override { m_title = title; }
    WindowShow ShowMainWindow(WindowShow how) override;
    void DestroyMainWindow() override;
    Surface* MainSurface() override { return m_shown ? m_surface.get() : nullptr; }
    OffscreenSurface& Pixels() { return *m_surface; }
    const std::string& Title() const { return m_title; }
    bool WindowExists() const { return m_window_exists; }

    void Queue(InputEvent event) { m_events.push_back(event); }
    // The event arrives at that moment of the virtual clock.
    void QueueAt(Micros at, InputEvent event) { m_timed_events.push_back({ at, event }); }
    bool PollEvent(InputEvent& event) override;
    void WaitEvent(std::optional<Micros> deadline) override;
    // Simulated time spent by each blocking step of start-up (opening the
    // music, showing the window), so that a virtual run has a start-up delay.
    Micros open_music_cost { 0 };
    Micros show_window_cost { 0 };
    // Simulated time a repaint of the whole window takes to reach the screen.
    Micros full_present_cost { 0 };

    std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) override;
    // When set, OpenMusic fails with this text.
    std::optional<std::string> music_failure;
    // When set, OpenMusic opens the track with it too (a real audio device,
    // or OpenTrackWithoutDevice), and its failures are the open's.
    std::function<std::unique_ptr<MusicTrack>(const std::string&)> music_opener;
    // When set, Play is refused by the device.
    bool refuse_play { false };
    MusicLog& Music() { return *m_music; }

    void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump) override;
    // When set, each error box stays open this long in virtual time, with
    // the program's loop running behind it and input for the window
    // dropped, as on screen; otherwise a box is answered at once.
    std::optional<Micros> error_box_open_for;
    const std::vector<ShownError>& Errors() const { return m_errors; }

private:
    VirtualClock m_clock;
    int m_screen_width;
    int m_screen_height;
    int m_dpi;
    std::string m_title;
    std::unique_ptr<OffscreenSurface> m_surface;
    bool m_window_exists { false };
    bool m_shown { false };
    std::deque<InputEvent> m_events;
    std::vector<std::pair<Micros, InputEvent>> m_timed_events;
    std::vector<ShownError> m_errors;
    std::vector<Micros> m_box_deadlines;
    std::shared_ptr<MusicLog> m_music { std::make_shared<MusicLog>() };
};
