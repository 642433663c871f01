/*
 * Opens a music track through the loop's backend, starts it and reports failures. Open has to
 * succeed before Play, which throws without a track, whereas ShowStarted then does nothing. A
 * failed open both throws and sets m_last_failed; a refused start only sets it.
 */
#include "gui/media_player.h"

#include "core/music_error.h"
#include "core/trace.h"
#include "gui/property_reader.h"
#include "gui/ui_loop.h"

TMediaPlayer::TMediaPlayer(TComponent* owner)
    : TControl(owner)
{
}

// Defined here because the header only declares MusicTrack, and unique_ptr needs the complete type
// to delete it.
TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::Open()
{
    // The old track goes first, so a failed open leaves none behind.
    m_track.reset();
    SFD_TRACE("open_begin");
    try {
        m_track = RunningLoop().GetBackend().OpenMusic(m_file_name);
        SFD_TRACE("open_end");
        m_last_failed = false;
    } catch (const MusicError& error) {
        m_last_failed = true;
        std::string text = error.what();
        throw EMCIDeviceError(text.empty() ? "Unknown error code" : text);
    }
}

void TMediaPlayer::Play()
{
    if (!m_track)
        throw EMCIDeviceError("No MCI device open");
    SFD_TRACE("play");
    m_last_failed = !m_track->Play();
    SFD_TRACE("played");
}

void TMediaPlayer::ShowStarted()
{
    if (m_track)
        m_track->ShowStarted();
}

void TMediaPlayer::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "VisibleButtons" || name == "EnabledButtons") {
        if (!SetValue(name, value).names.empty())
            ThrowBadValue(name, "an empty set");
    } else if (name == "AutoRewind" || name == "AutoOpen" || name == "Shareable") {
        // Opened once, not shared, played once from the start: switching
        // these on would change nothing that this player offers.
        if (BoolValue(name, value))
            ThrowBadValue(name, "False");
    } else if (name == "Display")
        IdentValue(name, value); // video, if any, goes nowhere visible
    else
        TControl::SetProperty(name, value);
}
