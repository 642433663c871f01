#include "support/screen_watch.h"

#include "core/clock.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <stdexcept>

ScreenWatch::ScreenWatch(const std::string& display)
{
    m_display = XOpenDisplay(display.c_str());
    if (!m_display)
        throw std::runtime_error("the screen watch cannot open display " + display);
    int error_base = 0;
    if (!XDamageQueryExtension(m_display, &m_event_base, &error_base)) {
        XCloseDisplay(m_display);
        throw std::runtime_error("display " + display + " has no DAMAGE extension");
    }
    Window root = DefaultRootWindow(m_display);
    m_screen_area = std::int64_t(DisplayWidth(m_display, DefaultScreen(m_display)))
        * DisplayHeight(m_display, DefaultScreen(m_display));
    // Raw rectangles: an event for every drawing, none of them to be
    // acknowledged, so nothing is merged or held back.
    XDamageCreate(m_display, root, XDamageReportRawRectangles);
    XSync(m_display, False);
    m_damage.reserve(1 << 16);
    m_thread = std::thread([this] { Run(); });
}

ScreenWatch::~ScreenWatch()
{
    if (m_thread.joinable())
        Finish();
}

std::vector<ScreenDamage> ScreenWatch::Finish()
{
    m_stop = true;
    m_thread.join();
    XCloseDisplay(m_display);
    m_display = nullptr;
    return std::move(m_damage);
}

void ScreenWatch::Run()
{
    pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
    while (!m_stop) {
        // Events already read into Xlib's queue are handled before waiting.
        if (!XPending(m_display) && poll(&fd, 1, 20) <= 0)
            continue;
        std::int64_t now = MonotonicMicros();
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != m_event_base + XDamageNotify)
                continue;
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            m_damage.push_back({ now, std::int64_t(notify.timestamp), notify.area.x, notify.area.y, notify.area.width,
                notify.area.height });
        }
    }
}

const ScreenDamage* FirstFullDamage(
    const std::vector<ScreenDamage>& damage, std::int64_t screen_area, std::int64_t from)
{
    auto at = std::lower_bound(
        damage.begin(), damage.end(), from, [](const ScreenDamage& d, std::int64_t t) { return d.arrival_us < t; });
    for (; at != damage.end(); ++at) {
        if (2 * at->Area() >= screen_area)
            return &*at;
    }
    return nullptr;
}
