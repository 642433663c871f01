#include "capture/show_frames.h"

#include "app/Unit1.h"
#include "headless/track_without_device.h"

namespace {

// Frame k is taken this long after the music started (rounded down to the
// microsecond, so frames never drift).
constexpr Micros FrameMoment(std::int64_t k, int fps) { return k * kMicrosPerSecond / fps; }
// How many frames start within `length`.
constexpr std::int64_t FramesWithin(Micros length, int fps)
{
    return (length * fps + kMicrosPerSecond - 1) / kMicrosPerSecond;
}

}

ShowFrames::ShowFrames(const CaptureOptions& options)
    : m_options(options)
    , m_backend(options.width, options.height)
{
    m_backend.music_opener = OpenTrackWithoutDevice;
    m_program.emplace(m_machine, options.look);
}

bool ShowFrames::Start(std::string& error)
{
    // A capture that starts further in plays the show up to there first,
    // unseen, as the demo's rehearsal does.
    const auto& errors = m_machine.Errors();
    if (!m_program->Start(m_options.start_at) || !errors.empty() || !m_machine.Started()) {
        error = errors.empty() ? "the show did not start" : errors.front().text;
        return false;
    }
    Application->ShowMainForm();
    // Frame 0 is taken when the demo starts the music, or at the rehearsed
    // moment, and the sound of the file starts with it. The show runs on the
    // rehearsal's clock, the music's moment is the back end's.
    Micros played_at = m_machine.Started()->start;
    m_into_track = m_options.start_at ? m_machine.GetClock().Now() - played_at : 0;
    m_first_frame_at = m_options.start_at ? m_program->ProgramBackend().GetClock().Now() : played_at;
    m_first_frame_on_backend = played_at + m_into_track;

    // The show ends 2 s after the exit button appears. Its cue timer starts
    // with the sequence, and the sequence with Timer6's first tick, which
    // the creation handler started together with the music.
    Micros button_at = MillisToMicros(std::int64_t(Form1->Timer6->Interval())) + ExitButtonAfterSequenceStart();
    Micros length = button_at + MillisToMicros(2000) - m_into_track;
    if (m_options.duration && *m_options.duration < length)
        length = *m_options.duration;
    m_count = FramesWithin(length, m_options.fps);
    return true;
}

bool ShowFrames::Advance(std::int64_t k)
{
    Application->RunUntil(m_first_frame_at + FrameMoment(k, m_options.fps));
    std::uint64_t presents = m_backend.Pixels().PresentCount();
    bool changed = presents != m_presents;
    m_presents = presents;
    return changed;
}
