#pragma once

#include "backend/rehearsal.h"
#include "core/clock.h"
#include "core/system.h"
#include "effects/look.h"
#include "gui/application.h"

#include <optional>
#include <string>

// The program's name: the application's title, which the error box and the
// task bar show, and the start of its lines on standard error.
inline constexpr const char* kProgramName = "SFD";

// The faces the program carries, and what they stand in for: the design's
// "System" is a narrow face, and the design sized the exit button for its
// caption: the condensed DejaVu keeps "EXIT DEMO" inside it at 67 pixels.
inline constexpr const char* kSystemFace = "DejaVu Sans Condensed";
inline constexpr const char* kSansFace = "DejaVu Sans";
// The error box's text.
inline constexpr const char* kBoxFace = kSansFace;

// What the program needs of the process's limits. Measured, the allocator
// in one arena: at most 81 MB of address space on a 1920 x 1080 screen and
// 113 MB on a 3840 x 2160 one, --start-at's rehearsal included; PulseAudio's
// pools of shared memory come on top, and under a tighter limit the sound
// server is not reached and the music is refused. Descriptors: 23 open at
// most with PulseAudio, 13 without.
inline constexpr ResourceNeeds kProgramNeeds { 160ull << 20, 32 };

// Hands the class library the program's embedded files: the title picture
// its design names, and the faces of all its text. Before anything is
// built or drawn; every entry point does it. Returns the notice to show
// when the faces could not be had (the machine's stand in), else empty.
std::string UseTheProgramsFiles();

// Start-up steps up to the message loop: initialise, title the
// application, show the notice if there is one, build the window (which
// runs FormCreate). A failure is shown in the error box; returns whether
// the window was built.
bool StartUp(const std::string& notice = {});

// What the launcher asked for on the command line.
struct LaunchRequest {
    // Start minimised without taking the focus (the X toolkit's -iconic).
    bool iconic { false };
    // Start at this moment after the sequence start: a rehearsal.
    std::optional<Micros> start_at;
    // The show as designed, or without its flashing.
    Look look { Look::AsDesigned };
};

// Runs the loop up to the sequence start, Timer6's first tick; false when
// there is none (the creation handler failed, or the program ended first).
bool RunToSequenceStart();

// Plays the show from its start up to `moment` after its sequence start on
// the rehearsal's clock, without showing it: the same handlers, timers and
// random draws as a real run, the lines drawn since the last full repaint
// kept for the first paint. Then the back end's own clock and the music
// take over from there. The rehearsal must have begun before start-up
// built the window.
void Rehearse(Rehearsal& rehearsal, Micros moment);

// The program on a back end, set up as every entry point does it (sfd,
// sfd-capture, sfd-flashes and the tests): the program's files handed to
// the class library, the look, the random source at its start, Screen and
// Application made on a rehearsal of the back end (freed in the reverse
// order), and the unit's start-up, which reads the screen. A failure is
// shown in the error box.
class ProgramScope {
public:
    explicit ProgramScope(Backend& machine, Look look = Look::AsDesigned);
    ProgramScope(const ProgramScope&) = delete;
    ProgramScope& operator=(const ProgramScope&) = delete;

    // The back end the program runs on: the rehearsal over the machine.
    Rehearsal& ProgramBackend() { return m_rehearsal; }

    // StartUp, and with a moment the show rehearsed up to there. A failure
    // is shown in the error box; returns whether the window was built.
    bool Start(std::optional<Micros> start_at = std::nullopt);

private:
    Rehearsal m_rehearsal;
    std::string m_notice;
    std::optional<ClassLibraryScope> m_platform;
    bool m_failed { false };
};

// The whole life of the process on a backend, from the unit start-up to
// shutdown. Always returns 0, the exit code.
int RunProgram(Backend& backend, const LaunchRequest& request = {});
