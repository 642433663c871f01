#pragma once

#include "core/exception.h"
#include "gui/control.h"

#include <memory>
#include <string>

class MusicTrack;

class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
};

// The hidden media player: opens a file on the audio device by name and
// starts it; the sound stops when the player is destroyed.
class TMediaPlayer : public TControl {
public:
    explicit TMediaPlayer(TComponent* owner);
    ~TMediaPlayer() override;

    const std::string& FileName() const { return m_file_name; }
    void SetFileName(std::string name) { m_file_name = std::move(name); }

    // Blocks until the device has opened FileName; on failure raises
    // EMCIDeviceError with the device's text and stays closed.
    void Open();
    // Starts playing and returns at once. A refusal of the device is only
    // recorded, as the result of the last command.
    void Play();
    // The show's clock starts now: the device moves the music, once, to
    // agree with it (see MusicTrack::ShowStarted). Without music, nothing.
    void ShowStarted();
    bool LastCommandFailed() const { return m_last_failed; }

    bool IsWindowed() const override { return true; }
    void SetProperty(std::string_view name, const PropertyValue& value) override;

private:
    std::string m_file_name;
    std::unique_ptr<MusicTrack> m_track;
    bool m_last_failed { false };
};
