#pragma once

#include "backend/backend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// A back end that hands every call on to another: the base of the
// decorators, which take over only the calls they change.
class ForwardingBackend : public Backend {
public:
    explicit ForwardingBackend(Backend& inner)
        : m_inner(inner)
    {
    }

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

    std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) override { return m_inner.OpenMusic(path); }
    void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump) override
    {
        m_inner.ShowErrorBox(caption, text, pump);
    }

protected:
    Backend& m_inner;
};
