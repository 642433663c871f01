#pragma once

#include "core/event_source.h"
#include "core/music_error.h"
#include "gfx/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class Surface;

enum class WindowShow { Maximized, Minimized };

// The pixels per inch of a desktop at scale 1, which the fonts' sizes in
// points are laid out at; a desktop at scale 2 has twice as many.
constexpr int kBaseDpi = 96;

// A pointer that has stood still this long hides over the show, and comes
// back when it moves (for the EXIT DEMO button); every back end and the page
// take this one figure.
constexpr Micros kPointerStill = MillisToMicros(2000);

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

// Everything the program needs from the machine. SdlBackend is the real one
// (platform/sdl); HeadlessBackend runs the same program in tests and
// sfd-capture (platform/headless); Rehearsal runs either ahead unseen. What
// a back end owes, in the order the program asks for it:
//
//   GetClock        a clock that never goes back; every deadline below is
//                   a moment on it
//   ScreenWidth/Height, LogicalDpi
//                   the output the window will cover, in device pixels,
//                   and the pixels per inch its fonts are laid out at (96
//                   times the desktop's scale)
//   CreateMainWindow, PrepareMainWindow, SetTitle
//                   one hidden main window, readied before the music starts
//   OpenMusic       the checked track on the sound device, ready to play;
//                   MusicError with its sentence when it cannot be
//   ShowMainWindow  shown as asked or as near as the desktop allows
//   MainSurface     its pixels, null while it has none; Present shows them
//   PollEvent       input and window events, never blocking; Quit when a
//                   signal or the session asks the program to end
//   WaitEvent       blocks until an event may be ready or the deadline has
//                   come, and no longer
//   ShowErrorBox    modal, titled with the caption, keeping the loop going
//                   through `pump` until it is answered
//   DestroyMainWindow
//                   the window gone, its pixels with it
class Backend : public EventSource {
public:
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

    // Opens the file on the audio device and returns when it is ready to
    // play; throws MusicError.
    virtual std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) = 0;

    // Shows the modal error box and returns when it is closed. While it is
    // open, `pump` is called to keep the program's loop going; it returns
    // false once the program has been asked to end, which closes the box.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
        = 0;
};
