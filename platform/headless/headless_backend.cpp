#include "headless/headless_backend.h"

#include "core/scope_exit.h"

#include <stdexcept>

namespace {

// Records what is done with the track, and hands it on to a real one where
// there is one.
class RecordedTrack final : public MusicTrack {
public:
    RecordedTrack(std::shared_ptr<HeadlessBackend::MusicLog> log, const Clock& clock, bool refuse,
        std::unique_ptr<MusicTrack> real)
        : m_log(std::move(log))
        , m_clock(clock)
        , m_refuse(refuse)
        , m_real(std::move(real))
    {
    }
    ~RecordedTrack() override
    {
        m_real.reset();
        ++m_log->closes;
    }
    bool Play() override
    {
        if (m_refuse || (m_real && !m_real->Play()))
            return false;
        ++m_log->plays;
        m_log->played_at = m_clock.Now();
        return true;
    }
    bool PlayFrom(Micros position) override
    {
        if (m_refuse || (m_real && !m_real->PlayFrom(position)))
            return false;
        ++m_log->plays;
        m_log->played_at = m_clock.Now() - position;
        return true;
    }
    void ShowStarted() override
    {
        if (m_log->show_started_at < 0)
            m_log->show_started_at = m_clock.Now();
        if (m_real)
            m_real->ShowStarted();
    }

private:
    std::shared_ptr<HeadlessBackend::MusicLog> m_log;
    const Clock& m_clock;
    bool m_refuse;
    std::unique_ptr<MusicTrack> m_real;
};

}

HeadlessBackend::HeadlessBackend(int screen_width, int screen_height, int dpi)
    : m_screen_width(screen_width)
    , m_screen_height(screen_height)
    , m_dpi(dpi)
    , m_surface(std::make_unique<OffscreenSurface>(screen_width, screen_height))
{
    m_surface->on_full_present = [this] { m_clock.AdvanceTo(m_clock.Now() + full_present_cost); };
}

void HeadlessBackend::SetScreenSize(int width, int height)
{
    m_screen_width = width;
    m_screen_height = height;
    if (m_shown) {
        m_surface->Resize(width, height);
        m_events.push_back({ InputEvent::Kind::Resized });
    }
}

void HeadlessBackend::CreateMainWindow(const TRect&) { m_window_exists = true; }

WindowShow HeadlessBackend::ShowMainWindow(WindowShow how)
{
    m_clock.AdvanceTo(m_clock.Now() + show_window_cost);
    m_shown = how == WindowShow::Maximized;
    if (m_surface->Width() != m_screen_width || m_surface->Height() != m_screen_height)
        m_surface->Resize(m_screen_width, m_screen_height);
    return how;
}

void HeadlessBackend::Restore(int width, int height)
{
    m_shown = true;
    m_surface->Resize(width, height);
    m_events.push_back({ InputEvent::Kind::Restored });
}

void HeadlessBackend::DestroyMainWindow()
{
    m_window_exists = false;
    m_shown = false;
}

bool HeadlessBackend::PollEvent(InputEvent& event)
{
    for (auto it = m_timed_events.begin(); it != m_timed_events.end();) {
        if (it->first <= m_clock.Now()) {
            m_events.push_back(it->second);
            it = m_timed_events.erase(it);
        } else
            ++it;
    }
    while (!m_events.empty()) {
        event = m_events.front();
        m_events.pop_front();
        bool input = event.kind == InputEvent::Kind::KeyDown || event.kind == InputEvent::Kind::MouseDown
            || event.kind == InputEvent::Kind::MouseUp || event.kind == InputEvent::Kind::CloseRequest;
        if (!(input && !m_box_deadlines.empty()))
            return true;
    }
    return false;
}

void HeadlessBackend::WaitEvent(std::optional<Micros> deadline)
{
    if (!m_events.empty())
        return;
    // An open box is answered at its own deadline.
    if (!m_box_deadlines.empty() && (!deadline || m_box_deadlines.back() < *deadline))
        deadline = m_box_deadlines.back();
    for (auto& [at, event] : m_timed_events) {
        if (!deadline || at < *deadline)
            deadline = std::max(at, m_clock.Now());
    }
    // A real loop would sleep for ever here; headless runs are bounded by
    // RunUntil's deadline instead.
    if (!deadline)
        throw std::logic_error("headless wait without a deadline or an event");
    m_clock.AdvanceTo(*deadline);
}

std::unique_ptr<MusicTrack> HeadlessBackend::OpenMusic(const std::string& path)
{
    m_clock.AdvanceTo(m_clock.Now() + open_music_cost);
    if (music_failure)
        throw MusicError(*music_failure);
    auto real = music_opener ? music_opener(path) : nullptr;
    m_music->opened.push_back(path);
    return std::make_unique<RecordedTrack>(m_music, m_clock, refuse_play, std::move(real));
}

void HeadlessBackend::ShowErrorBox(
    const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    m_errors.push_back({ caption, text, m_clock.Now() });
    if (!error_box_open_for)
        return;
    m_box_deadlines.push_back(m_clock.Now() + *error_box_open_for);
    ScopeExit closed([this] { m_box_deadlines.pop_back(); });
    while (m_clock.Now() < m_box_deadlines.back() && pump()) { }
}
