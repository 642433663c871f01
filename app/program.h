#pragma once

class Backend;

// Start-up steps up to the message loop: initialise, title the
// application, build the window (which runs FormCreate). A failure is
// shown in the error box; returns whether the window was built.
bool StartUp();

// What the launcher asked for on the command line.
struct LaunchRequest {
    // Start minimised without taking the focus (the X toolkit's -iconic).
    bool iconic { false };
};

// The X toolkit's conventions; every other argument is ignored.
LaunchRequest ParseLaunchRequest(int argc, const char* const* argv);

// The whole life of the process on a backend, from the unit start-up to
// shutdown. Always returns 0, the exit code.
int RunProgram(Backend& backend, const LaunchRequest& request = {});
