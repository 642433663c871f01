#pragma once

// The show on the headless backend, frame by frame in virtual time: what
// sfd-capture encodes and sfd-flashes analyses. The same window, design,
// cue sheet, effects and random source as the demo's, at the options' size
// and look, with the music checked and probed by the demo's own code but
// heard nowhere. The error boxes the show opened and where its track
// starts are noted by a CaptureMachine around the back end.

#include "app/program.h"
#include "capture/capture_machine.h"
#include "capture/command_line.h"
#include "core/clock.h"
#include "headless/headless_backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ShowFrames {
public:
    explicit ShowFrames(const CaptureOptions& options);

    // Builds the window, plays the show unseen up to a later start, and
    // shows it; false, with the demo's own sentence, when it did not start.
    bool Start(std::string& error);

    // The frames of the video: the whole show up to 2 s after the exit
    // button appears, or the options' duration.
    std::int64_t Count() const { return m_count; }
    // Plays up to frame k, the frames in order; true when it differs from
    // the one before (whatever changes on screen is presented).
    bool Advance(std::int64_t k);
    OffscreenSurface::PixelRows Pixels() { return m_backend.Pixels().Rows(); }

    // When frame 0 is taken on the back end's own clock, which the error
    // box's moments are on: when the creation handler started the music,
    // or that and the rehearsed stretch.
    Micros FirstFrameOnBackend() const { return m_first_frame_on_backend; }
    // Where in the track frame 0's sound is, and the track itself.
    Micros TrackOffset() const { return m_into_track; }
    const std::string& TrackPath() const { return m_machine.Started()->path; }
    // Each error box the show opened, with its moment on the back end's
    // clock.
    const std::vector<CaptureMachine::ShownError>& Errors() const { return m_machine.Errors(); }

    // The back end itself, for tests that look behind the show.
    HeadlessBackend& Backend() { return m_backend; }

private:
    CaptureOptions m_options;
    HeadlessBackend m_backend;
    CaptureMachine m_machine { m_backend };
    std::optional<ProgramScope> m_program;
    // Frame 0 on the show's clock, the rehearsal's.
    Micros m_first_frame_at { 0 };
    Micros m_first_frame_on_backend { 0 };
    Micros m_into_track { 0 };
    std::int64_t m_count { 0 };
    std::uint64_t m_presents { 0 };
};
