#pragma once

#include "core/clock.h"
#include "core/keys.h"

#include <cstdint>
#include <optional>

struct InputEvent {
    enum class Kind {
        KeyDown,
        MouseDown,
        MouseUp,
        CloseRequest, // the windowing system asks the main window to close
        Quit, // the session or a signal asks the program to end
        Activated,
        Deactivated,
        Exposed, // part of the window must be painted anew
        Resized,
        Restored, // a window that started minimised is shown, in its normal state
        Handled, // the backend used the event itself (the error box's)
    };
    Kind kind { Kind::Exposed };
    std::uint16_t key { 0 };
    TShiftState shift { 0 };
    int x { 0 };
    int y { 0 };
};

// Where the loop's input and its time come from: the machine, or a test's
// stand-in. The loop needs nothing else of a back end, so it lives below
// every one of them.
class EventSource {
public:
    virtual ~EventSource() = default;

    virtual Clock& GetClock() = 0;
    virtual bool PollEvent(InputEvent& event) = 0;
    // Blocks until an event may be ready or the deadline has come.
    virtual void WaitEvent(std::optional<Micros> deadline) = 0;
};
