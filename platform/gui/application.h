#pragma once

// The application object and its message loop.
//
// The whole program runs on one thread, inside one loop. Every change on
// screen is made by a handler that this loop calls, and a handler always
// runs to its end before anything else happens. One pass of the loop does,
// in this order:
//
//   1. input and posted requests: key presses go to the focused control or
//      to the window, mouse presses to the button, a close request of the
//      windowing system ends the program, and a quit request (posted by
//      Terminate) ends the loop;
//   2. paint: if part of the window is invalid, it is filled with the
//      window's Color, the labels and the picture are drawn over it, then
//      the button, and that part alone is presented;
//   3. one timer tick, the earliest that is due; after its handler, whatever
//      the handler drew on the canvas is presented;
//   4. when none of that had work, a blocking wait until the next timer is
//      due or the next event arrives. Nothing polls.
//
// One exception to that order: before a repaint of the whole window, a tick
// that falls due before the repaint would end (by the time the last full
// repaint took) is delivered first, and the one repaint shows both changes.
// A cue that falls due a millisecond after a flicker colour change thus
// comes on time instead of after the colour's repaint; a tick due later
// than that waits its turn as before. The look-ahead never reaches past
// one repaint's time, so the repaint is never put off by more.
//
// A setter given the value already in place does nothing; any other change
// only invalidates, so the several changes a handler makes are painted
// together in the pass after it.
//
// The passes live in EventLoop (event_loop.h), below every window class:
// it owns the timer service, paints through the LoopWindow it is given
// (the main form) and hands input to the application, which routes it to
// the form. The loop and the backend reach the components through their
// owner, never through this object: a timer or a form runs on any loop.
//
// An exception that escapes a handler goes to the loop's error sink, which
// the application makes its HandleException: the error box. The box runs
// this same loop while it is open (without input for the main window), so
// the show goes on behind it.
//
// Run() is the real loop. RunUntil(t) runs the same passes up to a moment
// on the backend's clock; on a virtual clock it jumps from tick to tick,
// which is how tests play the whole show in milliseconds.

#include "backend/backend.h"
#include "core/exception.h"
#include "gui/component.h"
#include "gui/design_loader.h"
#include "gui/error_box.h"
#include "gui/form.h"
#include "gui/timer.h"
#include "gui/ui_loop.h"

#include <exception>
#include <optional>
#include <string>

class TApplication : public TComponent {
public:
    explicit TApplication(Backend& backend);
    ~TApplication() override;

    void Initialize() { }
    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title);

    // Allocates the window, stores it in `reference` at once, builds it
    // from its design and runs its OnCreate; the first window made becomes
    // the main window. On failure `reference` is null again.
    template <typename Form> void CreateForm(Form*& reference);

    void Run();
    void RunUntil(Micros deadline) { m_loop.RunUntil(deadline); }
    void Terminate() { m_loop.PostQuit(); }
    bool Terminated() const { return m_loop.QuitTaken(); }

    void HandleException(std::exception_ptr error);
    void ShowException(const Exception& error);

    TForm* MainForm() const { return m_main_form; }
    Backend& GetBackend() { return m_loop.GetBackend(); }
    UiLoop& GetLoop() { return m_loop; }
    TimerService& Timers() { return m_loop.Timers(); }

    // How the launcher asks the program to show its window.
    enum class LaunchShow { Default, MinimizedNoActivate };
    void SetLaunchShow(LaunchShow show) { m_launch_show = show; }
    // Shows the main window in its design's state, or minimised where the
    // launcher asked for that.
    void ShowMainForm();

private:
    void Dispatch(const InputEvent& event);
    void AdoptForm(TForm* form);
    // The state the main window is first shown in: the design's, unless the
    // launcher asked for another.
    TWindowState FirstState(const TForm& form) const;
    void PrepareMainWindow(TForm& form);

    UiLoop m_loop;
    std::string m_title;
    TForm* m_main_form { nullptr };
    int m_open_boxes { 0 };
    LaunchShow m_launch_show { LaunchShow::Default };
};

extern TApplication* Application;

template <typename Form> void TApplication::CreateForm(Form*& reference)
{
    auto* form = new Form(this);
    reference = form;
    try {
        LoadDesign(*form, form->DesignData());
        // The main window is readied unseen before OnCreate starts the
        // music, so that little of the window's showing lies between the
        // music and the show's first frame.
        if (!m_main_form)
            PrepareMainWindow(*form);
        form->Loaded();
        form->CreateHandle();
    } catch (...) {
        reference = nullptr;
        delete form;
        throw;
    }
    AdoptForm(form);
}

// Creates Screen and then Application on a backend, and frees them in the
// reverse order: what the class library's own start-up and exit do around
// the program.
class ClassLibraryScope {
public:
    explicit ClassLibraryScope(Backend& backend);
    ~ClassLibraryScope();
    ClassLibraryScope(const ClassLibraryScope&) = delete;
    ClassLibraryScope& operator=(const ClassLibraryScope&) = delete;
};
