#pragma once

#include "clock.h"
#include "geometry.h"
#include "keys.h"
#include "music_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class Surface;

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

enum class WindowShow { Maximized, Minimized };

// A music track opened on the audio device. Destroying it stops the sound
// and closes the device.
class MusicTrack {
public:
    virtual ~MusicTrack() = default;
    // Starts playing from the beginning and returns at once; false when the
    // device refused.
    virtual bool Play() = 0;
    // Starts playing `position` into the track.
    virtual bool PlayFrom(Micros position) { return position == 0 && Play(); }
    // The show's clock starts now (its sequence start): the back end moves
    // the track once, where it can, so that song time and show time agree
    // (MusicAlignment). A track a rehearsal put in place stays where it is.
    virtual void ShowStarted() { }
};

// Everything the program needs from the machine: the screen, one main window
// with its pixels, input, the wait for the next event, and the error box.
// SdlBackend is the real one; HeadlessBackend runs the same program in tests.
class Backend {
public:
    virtual ~Backend() = default;

    virtual Clock& GetClock() = 0;

    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    // Logical pixels per inch, read once at start-up.
    virtual int LogicalDpi() = 0;

    // Creates the main window hidden, with its normal (restored) bounds.
    virtual void CreateMainWindow(const TRect& normal_bounds) = 0;
    // Readies the hidden main window to be shown as asked: its place, its
    // size and its pixels, so that showing it has little left to do. Done
    // before the music starts, which the show's first frame then follows
    // closely; nothing of it is seen yet.
    virtual void PrepareMainWindow(WindowShow) { }
    virtual void SetTitle(const std::string& title) = 0;
    // Shows the main window as asked, or as near to it as the desktop
    // allows; returns how it was shown.
    virtual WindowShow ShowMainWindow(WindowShow how) = 0;
    virtual void DestroyMainWindow() = 0;
    // The main window's pixels; null while it has none.
    virtual Surface* MainSurface() = 0;

    virtual bool PollEvent(InputEvent& event) = 0;
    // Blocks until an event may be ready or the deadline has come.
    virtual void WaitEvent(std::optional<Micros> deadline) = 0;

    // Opens the file on the audio device and returns when it is ready to
    // play; throws MusicError.
    virtual std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) = 0;

    // A rehearsal: from BeginRehearsal the clock is virtual (a wait jumps to
    // its deadline), and music that is played only notes when; at
    // EndRehearsal the real clock goes on from the virtual moment and the
    // music starts as far into the track as it would be by then.
    virtual void BeginRehearsal() { }
    virtual void EndRehearsal() { }

    // Shows the modal error box and returns when it is closed. While it is
    // open, `pump` is called to keep the program's loop going; it returns
    // false once the program has been asked to end, which closes the box.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
        = 0;
};
