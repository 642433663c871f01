#pragma once

// The loop itself, below every window class and every back end: the passes
// of application.h's account (input, paint, one due tick, wait), the timer
// service, and the error sink a failing handler is reported to. It knows no
// form and no window: it takes input and time from its EventSource, paints
// through the LoopWindow it is given and hands input to a handler.

#include "core/event_source.h"
#include "core/timer_service.h"

#include <functional>
#include <optional>

// What the loop paints between handlers: the main window.
class LoopWindow {
public:
    virtual ~LoopWindow() = default;
    virtual bool PaintPending() const = 0;
    // Whether the pending paint covers the whole window.
    virtual bool FullPaintPending() const = 0;
    virtual void PaintInvalid() = 0;
    // Shows what the last handler drew on the canvas.
    virtual void PresentCanvas() = 0;
    // Keeps the canvas's lines from being drawn until the next paint, which
    // draws them on top of what it paints and presents them with it.
    virtual void HoldCanvas() = 0;
};

class EventLoop {
public:
    explicit EventLoop(EventSource& source);
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    TimerService& Timers() { return m_timers; }

    // Where failures of handlers, paints and input go; without a sink they
    // go on to the caller.
    void SetErrorSink(ErrorSink sink);
    void Report(std::exception_ptr error) const;
    void SetInputHandler(std::function<void(const InputEvent&)> handler) { m_input = std::move(handler); }
    void SetWindow(LoopWindow* window) { m_window = window; }

    // Ends the loop at its next pass.
    void PostQuit() { m_quit_posted = true; }
    bool QuitTaken() const { return m_quit_taken; }

    // Steps 1 to 3 of a pass, delivering no tick due after `limit`; true
    // when there was work.
    bool ProcessPass(std::optional<Micros> limit = std::nullopt);
    // Step 4: blocks until the next tick is due or an event may be there.
    void Wait();
    // Passes and waits until the quit request is taken.
    void Run();
    // The same passes up to a moment on the source's clock; on a virtual
    // clock it jumps from tick to tick.
    void RunUntil(Micros deadline);

    // How long the last full repaint took, on the source's clock.
    Micros FullPaintCost() const { return m_full_paint_cost; }

private:
    template <typename Step> void Guarded(Step&& step)
    {
        try {
            step();
        } catch (...) {
            Report(std::current_exception());
        }
    }
    void Paint();
    void DeliverTicksDueDuringTheRepaint(std::optional<Micros> limit);

    EventSource& m_source;
    TimerService m_timers;
    ErrorSink m_sink;
    std::function<void(const InputEvent&)> m_input;
    LoopWindow* m_window { nullptr };
    Micros m_full_paint_cost { 0 };
    int m_full_paints { 0 };
    bool m_quit_posted { false };
    bool m_quit_taken { false };
};
