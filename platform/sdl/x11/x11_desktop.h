#pragma once

#include "gfx/geometry.h"

#include <vector>

// What the program needs to know of an X11 desktop beyond what SDL tells:
// its logical resolution, its window manager and what that supports, the
// heads of the screen, and the faults of the connection.
typedef struct _XDisplay Display;
typedef unsigned long XWindow;

namespace x11 {

// The desktop's logical resolution (Xft.dpi), 96 where it has none.
int ReadDesktopDpi();

bool HasWindowManager(Display* display);
// Whether the window manager lists the atom in _NET_SUPPORTED.
bool WindowManagerSupports(Display* display, const char* atom);

// The heads of the screen as Xinerama reports them, in its order; empty
// without the extension.
std::vector<TRect> Heads(Display* display);

// Where to put a window so that the window manager, which fullscreens a
// window on the head it overlaps most, picks the head `target`: a part of
// `target` that no other head covers, or `target` itself.
TRect PlacementOnHead(const std::vector<TRect>& heads, const TRect& target);

// Asks the window manager to fullscreen the window on exactly that head
// (where _NET_WM_FULLSCREEN_MONITORS is supported).
void RequestFullscreenMonitor(Display* display, XWindow window, int head);

// Asks the window manager to activate the window (focus and raise it),
// without the configure request of XRaiseWindow: openbox places a full
// screen window anew on each such request, on the head it prefers.
void RequestActivation(Display* display, XWindow window);

// Maps the window in the iconic state: the window manager keeps it in the
// task bar and it takes no focus.
void MapIconic(Display* display, XWindow window);

// Marks a window as a dialog of `parent` (0: of none) before it is mapped.
void MakeDialog(Display* display, XWindow window, XWindow parent);

// Our own handling of X faults, installed once SDL has opened the display.
// A request that names a window some other client destroyed no longer ends
// the process (Xlib's default): the window is remembered as gone. A lost
// connection is handed to `lost`, which ends the program.
void InstallFaultHandlers(void (*lost)());
// Whether a fault showed that the window is gone; clears the mark.
bool TakeWindowGone(XWindow window);

// Before SDL destroys a window that another client destroyed already: SDL
// first hides it and waits for the unmap notification, which never comes.
void ForgetGoneWindow(Display* display, XWindow window);

}
