#include "capture/capture_machine.h"

#include <utility>

// The inner back end's track, every call handed on; a start the device
// took is noted with the track's path.
class CaptureMachine::WatchedTrack final : public MusicTrack {
public:
    WatchedTrack(CaptureMachine& owner, std::string path, std::unique_ptr<MusicTrack> track)
        : m_owner(owner)
        , m_path(std::move(path))
        , m_track(std::move(track))
    {
    }

    bool Play() override { return Noted(m_track->Play(), 0); }
    bool PlayFrom(Micros position) override { return Noted(m_track->PlayFrom(position), position); }
    void ShowStarted() override { m_track->ShowStarted(); }

private:
    bool Noted(bool played, Micros position)
    {
        if (played)
            m_owner.m_started = StartedTrack { m_path, m_owner.GetClock().Now() - position };
        return played;
    }

    CaptureMachine& m_owner;
    std::string m_path;
    std::unique_ptr<MusicTrack> m_track;
};

CaptureMachine::CaptureMachine(Backend& inner)
    : ForwardingBackend(inner)
{
}

std::unique_ptr<MusicTrack> CaptureMachine::OpenMusic(const std::string& path)
{
    return std::make_unique<WatchedTrack>(*this, path, m_inner.OpenMusic(path));
}

void CaptureMachine::ShowErrorBox(
    const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    // Noted as it opens; the inner back end's box, answered as that answers
    // it, keeps the show's loop going as it would.
    m_errors.push_back({ text, GetClock().Now() });
    m_inner.ShowErrorBox(caption, text, pump);
}
