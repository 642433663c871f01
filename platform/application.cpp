#include "application.h"

#include "form.h"
#include "screen.h"

#include <cstdio>

TApplication* Application = nullptr;

namespace {
// Beyond this many stacked error boxes a timer that fails on every tick
// would only exhaust the stack; further messages go to standard error.
constexpr int kMaxOpenBoxes = 16;
}

TApplication::TApplication(Backend& backend)
    : TComponent(nullptr)
    , m_backend(backend)
    , m_timers(backend.GetClock())
{
}

TApplication::~TApplication()
{
    DestroyComponents();
}

void TApplication::SetTitle(std::string title)
{
    m_title = std::move(title);
    m_backend.SetTitle(m_title);
}

void TApplication::AdoptForm(TForm* form)
{
    if (!m_main_form)
        m_main_form = form;
}

void TApplication::Terminate()
{
    m_quit_posted = true;
}

void TApplication::ShowMainForm()
{
    if (!m_main_form)
        return;
    // The launcher's request to start minimised without activation wins
    // over the design's state; any other request leaves the design's.
    TWindowState state = m_main_form->WindowState();
    if (m_launch_show == LaunchShow::MinimizedNoActivate)
        state = TWindowState::wsMinimized;
    m_main_form->Show(state);
}

void TApplication::Run()
{
    // A quit taken while a start-up error box was open ends here.
    if (m_quit_taken)
        return;
    ShowMainForm();
    while (!m_quit_taken) {
        if (!ProcessPass())
            m_backend.WaitEvent(m_timers.NextDue());
    }
}

void TApplication::RunUntil(Micros deadline)
{
    Clock& clock = m_backend.GetClock();
    while (!m_quit_taken) {
        if (ProcessPass(deadline))
            continue;
        auto due = m_timers.NextDue();
        if (due && *due <= deadline) {
            m_backend.WaitEvent(due);
            continue;
        }
        if (clock.Now() >= deadline)
            break;
        m_backend.WaitEvent(deadline);
    }
}

bool TApplication::ProcessPass(std::optional<Micros> limit)
{
    bool worked = false;
    InputEvent event;
    while (!m_quit_posted && m_backend.PollEvent(event)) {
        worked = true;
        try {
            Dispatch(event);
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
    if (m_quit_posted) {
        m_quit_taken = true;
        return true;
    }
    if (m_main_form && m_main_form->PaintPending()) {
        worked = true;
        try {
            m_main_form->PaintInvalid();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
    if (m_timers.DeliverOneDue(limit)) {
        worked = true;
        try {
            if (m_main_form)
                m_main_form->PresentCanvas();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
    return worked;
}

void TApplication::Dispatch(const InputEvent& event)
{
    if (event.kind == InputEvent::Kind::Quit) {
        Terminate();
        return;
    }
    TForm* form = m_main_form;
    if (!form)
        return;
    switch (event.kind) {
    case InputEvent::Kind::KeyDown:
        form->KeyDown(event.key, event.shift);
        break;
    case InputEvent::Kind::MouseDown:
        form->MouseDown(event.x, event.y);
        break;
    case InputEvent::Kind::MouseUp:
        form->MouseUp(event.x, event.y);
        break;
    case InputEvent::Kind::CloseRequest:
        form->Close();
        break;
    case InputEvent::Kind::Activated:
        form->Activated();
        break;
    case InputEvent::Kind::Exposed:
        form->InvalidateAll();
        break;
    case InputEvent::Kind::Resized:
        form->ClientResized();
        break;
    case InputEvent::Kind::Restored:
        form->Restored();
        break;
    case InputEvent::Kind::Deactivated:
    case InputEvent::Kind::Handled:
    case InputEvent::Kind::Quit:
        break;
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    // A press on the button that the failure interrupted must not click it.
    if (m_main_form)
        m_main_form->CancelMouseCapture();
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(e);
    } catch (const std::exception& e) {
        ShowException(Exception(e.what()));
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

void TApplication::ShowException(const Exception& error)
{
    std::string text = ErrorBoxText(error.Message());
    if (m_open_boxes >= kMaxOpenBoxes) {
        std::fprintf(stderr, "%s: %s\n", m_title.c_str(), text.c_str());
        return;
    }
    ++m_open_boxes;
    try {
        m_backend.ShowErrorBox(m_title, text, [this] {
            if (!ProcessPass() && !m_quit_taken)
                m_backend.WaitEvent(m_timers.NextDue());
            return !m_quit_taken;
        });
    } catch (...) {
        --m_open_boxes;
        throw;
    }
    --m_open_boxes;
}

PlatformScope::PlatformScope(Backend& backend)
{
    Screen = new TScreen(backend);
    Application = new TApplication(backend);
}

PlatformScope::~PlatformScope()
{
    delete Application;
    Application = nullptr;
    delete Screen;
    Screen = nullptr;
}
