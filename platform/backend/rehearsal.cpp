#include "backend/rehearsal.h"

#include "core/scope_exit.h"

#include <algorithm>

void Rehearsal::RehearsedClock::StartVirtual()
{
    m_now = Now();
    m_virtual = true;
}

void Rehearsal::RehearsedClock::AdvanceTo(Micros t)
{
    if (t > m_now)
        m_now = t;
}

void Rehearsal::RehearsedClock::TakeOver()
{
    m_offset = m_now - m_inner.Now();
    m_virtual = false;
}

// Music played during a rehearsal: the play notes its moment, and the
// sound starts when the real clock takes over, as far in as it would be.
class Rehearsal::RehearsedTrack final : public MusicTrack {
public:
    RehearsedTrack(Rehearsal& owner, std::unique_ptr<MusicTrack> track)
        : m_owner(owner)
        , m_track(std::move(track))
    {
    }
    ~RehearsedTrack() override { std::erase(m_owner.m_tracks, this); }

    bool Play() override { return PlayFrom(0); }
    bool PlayFrom(Micros position) override
    {
        if (!m_owner.Rehearsing())
            return position ? m_track->PlayFrom(position) : m_track->Play();
        m_played_at = m_owner.m_clock.Now() - position;
        return true;
    }
    // Put in place by the rehearsal, the track is not moved again.
    void ShowStarted() override { }
    void TakeOver()
    {
        if (m_played_at)
            m_track->PlayFrom(std::max<Micros>(0, m_owner.m_clock.Now() - *m_played_at));
        m_played_at.reset();
    }

private:
    Rehearsal& m_owner;
    std::unique_ptr<MusicTrack> m_track;
    std::optional<Micros> m_played_at;
};

Rehearsal::Rehearsal(Backend& inner)
    : ForwardingBackend(inner)
    , m_clock(inner.GetClock())
{
}

Rehearsal::~Rehearsal() = default;

void Rehearsal::Begin()
{
    if (!Rehearsing())
        m_clock.StartVirtual();
}

void Rehearsal::End()
{
    if (!Rehearsing())
        return;
    m_clock.TakeOver();
    for (auto* track : m_tracks)
        track->TakeOver();
}

bool Rehearsal::PollEvent(InputEvent& event)
{
    // A rehearsal runs ahead of any input, with no window on screen yet;
    // only an error box open meanwhile takes its answers. What comes
    // meanwhile is held for after, as the machine's queue would hold it.
    if (Rehearsing() && m_open_boxes == 0) {
        // Asking a real machine costs a round trip to the display, and the
        // loop asks before each of the rehearsal's many ticks: ask it on
        // some passes only; a quit request still ends it within a millisecond.
        if (m_passes++ % kPassesPerAsk != 0)
            return false;
        while (m_inner.PollEvent(event)) {
            if (event.kind == InputEvent::Kind::Quit)
                return true;
            m_held.push_back(event);
        }
        return false;
    }
    if (!m_held.empty()) {
        event = m_held.front();
        m_held.erase(m_held.begin());
        return true;
    }
    return m_inner.PollEvent(event);
}

void Rehearsal::WaitEvent(std::optional<Micros> deadline)
{
    if (Rehearsing()) {
        // Behind an open error box the rehearsal's time stands still until
        // the box is answered.
        if (m_open_boxes > 0)
            m_inner.WaitEvent(std::nullopt);
        else if (deadline)
            m_clock.AdvanceTo(*deadline);
        return;
    }
    if (deadline)
        deadline = m_clock.ToInner(*deadline);
    m_inner.WaitEvent(deadline);
}

std::unique_ptr<MusicTrack> Rehearsal::OpenMusic(const std::string& path)
{
    auto track = m_inner.OpenMusic(path);
    if (!Rehearsing())
        return track;
    auto rehearsed = std::make_unique<RehearsedTrack>(*this, std::move(track));
    m_tracks.push_back(rehearsed.get());
    return rehearsed;
}

void Rehearsal::ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    ++m_open_boxes;
    ScopeExit closed([this] { --m_open_boxes; });
    m_inner.ShowErrorBox(caption, text, pump);
}
