#pragma once

#include "backend/forwarding_backend.h"
#include "core/clock.h"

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
class CaptureMachine final : public ForwardingBackend {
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

    std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) override;
    void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump) override;

private:
    class WatchedTrack;

    std::vector<ShownError> m_errors;
    std::optional<StartedTrack> m_started;
};
