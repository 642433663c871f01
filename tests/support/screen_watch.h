#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One DamageNotify of the root window: what was drawn, and when the event
// came in on CLOCK_MONOTONIC.
struct ScreenDamage {
    std::int64_t arrival_us { 0 };
    std::int64_t server_ms { 0 }; // the X server's own stamp
    int x { 0 }, y { 0 }, width { 0 }, height { 0 };
    std::int64_t Area() const { return std::int64_t(width) * height; }
};

// Watches everything drawn on an X display from outside, through the
// DAMAGE extension on its root window, on a connection and a thread of its
// own, from the constructor to Finish.
class ScreenWatch {
public:
    // Throws when the display or its DAMAGE extension cannot be had.
    explicit ScreenWatch(const std::string& display);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    std::vector<ScreenDamage> Finish();
    std::int64_t ScreenArea() const { return m_screen_area; }

private:
    void Run();

    struct _XDisplay* m_display { nullptr };
    int m_event_base { 0 };
    std::int64_t m_screen_area { 0 };
    std::atomic<bool> m_stop { false };
    std::vector<ScreenDamage> m_damage;
    std::thread m_thread;
};

// The first damage that covers at least half the screen (a caption change
// repaints the whole window) and came in at or after `from`.
const ScreenDamage* FirstFullDamage(
    const std::vector<ScreenDamage>& damage, std::int64_t screen_area, std::int64_t from);
