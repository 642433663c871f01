/*
 * Talks to the X server and the window manager for one window at a time: root window properties
 * tell what is supported, while client messages and hints on the window ask for something.
 * Property reads the root properties for HasWindowManager and WindowManagerSupports, and the
 * latter decides whether RequestFullscreenMonitor sends anything. The rectangles from Heads are
 * what PlacementOnHead chooses among. Once InstallFaultHandlers has run, failed requests put
 * window ids into a shared list, and TakeWindowGone takes them out again.
 */
#include "sdl/x11/x11_desktop.h"

#include "backend/backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {

// An X property of 32-bit items, freed with the guard.
struct Property {
    unsigned char* data { nullptr };
    unsigned long count { 0 };
    ~Property()
    {
        if (data)
            XFree(data);
    }
    // Call it once per object: a second read would overwrite the pointer without freeing it.
    // `most` counts 32-bit items.
    bool Read(Display* display, XWindow window, Atom name, Atom type, long most)
    {
        Atom actual = None;
        int format = 0;
        unsigned long after = 0;
        // Success alone proves little: a missing property also gives it, with format 0. One of
        // another type comes back with a count of 0, so callers look at the count too.
        return XGetWindowProperty(display, window, name, 0, most, False, type, &actual, &format, &count, &after, &data)
            == Success
            && data && format == 32;
    }
    // Xlib hands over 32-bit items as an array of long, 8 bytes each on 64-bit Linux, hence the
    // cast. `i` must be below the count.
    unsigned long At(unsigned long i) const { return reinterpret_cast<const unsigned long*>(data)[i]; }
};

}

int ReadDesktopDpi()
{
    // The desktop's logical resolution is the Xft.dpi resource; a bare X
    // server has none.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return kBaseDpi;
    int dpi = kBaseDpi;
    // The string belongs to the display: it is not freed here, and must be used before the display
    // is closed.
    if (const char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        if (XrmDatabase db = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value {};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
                double parsed = std::atof(value.addr);
                // Text that is no number parses as 0 and falls outside the range, which keeps the
                // default; 143.6 becomes 144.
                if (parsed >= 48 && parsed <= 480)
                    dpi = int(std::lround(parsed));
            }
            XrmDestroyDatabase(db);
        }
    }
    XCloseDisplay(display);
    return dpi;
}

bool HasWindowManager(Display* display)
{
    // Asked only if it exists: None means that no client has named the atom, so no property can
    // bear it.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Property property;
    return property.Read(display, DefaultRootWindow(display), check, XA_WINDOW, 1) && property.count == 1
        && property.At(0) != 0;
}

bool WindowManagerSupports(Display* display, const char* atom)
{
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    Atom wanted = XInternAtom(display, atom, True);
    if (supported == None || wanted == None)
        return false;
    Property property;
    if (!property.Read(display, DefaultRootWindow(display), supported, XA_ATOM, 4096))
        return false;
    for (unsigned long i = 0; i < property.count; ++i) {
        if (property.At(i) == wanted)
            return true;
    }
    return false;
}

std::vector<TRect> Heads(Display* display)
{
    std::vector<TRect> heads;
    int events = 0, errors = 0;
    if (!XineramaQueryExtension(display, &events, &errors) || !XineramaIsActive(display))
        return heads;
    int count = 0;
    if (XineramaScreenInfo* info = XineramaQueryScreens(display, &count)) {
        for (int i = 0; i < count; ++i)
            heads.push_back(Bounds(info[i].x_org, info[i].y_org, info[i].width, info[i].height));
        XFree(info);
    }
    return heads;
}

TRect PlacementOnHead(const std::vector<TRect>& heads, const TRect& target)
{
    // The strips of the target beside each other head, kept where no other
    // head reaches into them; the largest one wins.
    std::vector<TRect> others;
    for (const auto& head : heads) {
        // A head with the target's very rectangle, as when mirrored, does not count as another.
        // Heads that merely touch do not overlap.
        if (!(head == target) && !head.Intersected(target).IsEmpty())
            others.push_back(head);
    }
    if (others.empty())
        return target;
    TRect best;
    auto area = [](const TRect& r) { return r.IsEmpty() ? 0LL : (long long)r.Width() * r.Height(); };
    for (const auto& other : others) {
        // Right of the other head, below it, left of it and above it. A 1920x1080 target with a
        // 1280x720 head at the same origin leaves 640x1080 at the right and 1920x360 below, both
        // 691200 pixels; the first stays, as only a larger strip replaces it.
        const TRect strips[] = {
            { std::max(target.left, other.right), target.top, target.right, target.bottom },
            { target.left, std::max(target.top, other.bottom), target.right, target.bottom },
            { target.left, target.top, std::min(target.right, other.left), target.bottom },
            { target.left, target.top, target.right, std::min(target.bottom, other.top) },
        };
        for (const auto& strip : strips) {
            if (strip.IsEmpty())
                continue;
            // A strip is clear of the head it was cut from, but a third head may still reach into
            // it.
            bool free = std::none_of(
                others.begin(), others.end(), [&](const TRect& head) { return !head.Intersected(strip).IsEmpty(); });
            if (free && area(strip) > area(best))
                best = strip;
        }
    }
    // Covered wholly by the other heads: none is better than the target.
    return best.IsEmpty() ? target : best;
}

// `head` is an index in Xinerama's order, the one Heads keeps.
void RequestFullscreenMonitor(Display* display, XWindow window, int head)
{
    if (!WindowManagerSupports(display, "_NET_WM_FULLSCREEN_MONITORS"))
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_FULLSCREEN_MONITORS", False);
    event.xclient.format = 32;
    // Top, bottom, left and right edge all on the one head; source: an application.
    for (int i = 0; i < 4; ++i)
        event.xclient.data.l[i] = head;
    event.xclient.data.l[4] = 1;
    // Sent to the root window with both substructure masks, which is how the window manager,
    // listening there, receives it.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void RequestActivation(Display* display, XWindow window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void MapIconic(Display* display, XWindow window)
{
    // XSetWMHints replaces the whole property, so hints already set are read first and kept.
    XWMHints* hints = XGetWMHints(display, window);
    if (!hints)
        hints = XAllocWMHints();
    if (!hints)
        return;
    hints->flags |= StateHint;
    // Window managers read the initial state when the window is mapped, so it has to be set before
    // that.
    hints->initial_state = IconicState;
    XSetWMHints(display, window, hints);
    XFree(hints);
    // Mapped here rather than through SDL, which would wait for a map
    // notification that an iconic window never gets.
    XMapWindow(display, window);
    XFlush(display);
}

void MakeDialog(Display* display, XWindow window, XWindow parent)
{
    Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
    // Moved and closed, nothing else: no minimise or maximise button even
    // where there is no main window to be transient for (Motif's hints).
    constexpr long kFunctions = 1 << 0, kDecorations = 1 << 1;
    constexpr long kMove = 1 << 2, kClose = 1 << 5;
    constexpr long kBorder = 1 << 1, kTitle = 1 << 3, kMenu = 1 << 4;
    // Flags, functions, decorations, input mode and status, as long because Xlib takes 32-bit
    // items that way. Functions come to 4 + 32 = 36, decorations to 2 + 8 + 16 = 26.
    long motif[5] = { kFunctions | kDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0 };
    Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    if (parent)
        XSetTransientForHint(display, window, parent);
}

namespace {

std::vector<XWindow> g_gone;
void (*g_lost)() = nullptr;

// Xlib calls this when it reads the error, which may be well after the request was made; it must
// not send requests itself. Returning lets the program go on, whatever the error.
int OnError(Display*, XErrorEvent* error)
{
    // Requests that name a window destroyed by someone else: the window is
    // gone, which is news, not a reason to end.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        // Several requests may fail on one window before anyone asks; a single entry lets
        // TakeWindowGone clear it with one erase.
        if (std::find(g_gone.begin(), g_gone.end(), error->resourceid) == g_gone.end())
            g_gone.push_back(error->resourceid);
    }
    return 0;
}

int OnConnectionLost(Display*)
{
    if (g_lost)
        g_lost();
    // Xlib ends the process when this returns.
    return 0;
}

}

void InstallFaultHandlers(void (*lost)())
{
    g_lost = lost;
    // Both handlers hold for the whole process, not for one display. Making a shared-memory image
    // swaps the error handler for a moment and then puts this one back.
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnConnectionLost);
}

void ForgetGoneWindow(Display* display, XWindow window)
{
    XEvent event {};
    event.xunmap.type = UnmapNotify;
    event.xunmap.display = display;
    event.xunmap.event = window;
    event.xunmap.window = window;
    // Goes to the head of the local queue without reaching the server, so the wait for an unmap
    // finds it at once.
    XPutBackEvent(display, &event);
}

bool TakeWindowGone(XWindow window)
{
    auto it = std::find(g_gone.begin(), g_gone.end(), window);
    if (it == g_gone.end())
        return false;
    g_gone.erase(it);
    return true;
}

}
