#include "gui/application.h"

#include "core/scope_exit.h"
#include "core/system.h"
#include "gui/form.h"
#include "gui/screen.h"

#include <new>

TApplication* Application = nullptr;

namespace {
// Beyond this many stacked error boxes a timer that fails on every tick
// would only exhaust the stack; further messages go to standard error.
constexpr int kMaxOpenBoxes = 16;
}

TApplication::TApplication(Backend& backend)
    : TComponent(nullptr)
    , m_loop(backend)
{
    SetLoop(&m_loop);
    m_loop.SetErrorSink([this](std::exception_ptr error) { HandleException(error); });
    m_loop.SetInputHandler([this](const InputEvent& event) { Dispatch(event); });
}

TApplication::~TApplication()
{
    m_loop.SetWindow(nullptr);
    DestroyComponents();
}

void TApplication::SetTitle(std::string title)
{
    m_title = std::move(title);
    GetBackend().SetTitle(m_title);
}

void TApplication::AdoptForm(TForm* form)
{
    if (m_main_form)
        return;
    m_main_form = form;
    m_loop.SetWindow(form);
}

TWindowState TApplication::FirstState(const TForm& form) const
{
    // The launcher's request to start minimised without activation wins
    // over the design's state; any other request leaves the design's.
    if (m_launch_show == LaunchShow::MinimizedNoActivate)
        return TWindowState::wsMinimized;
    return form.WindowState();
}

void TApplication::PrepareMainWindow(TForm& form)
{
    form.CreateHandle();
    GetBackend().PrepareMainWindow(
        FirstState(form) == TWindowState::wsMinimized ? WindowShow::Minimized : WindowShow::Maximized);
}

void TApplication::ShowMainForm()
{
    if (m_main_form)
        m_main_form->Show(FirstState(*m_main_form));
}

void TApplication::Run()
{
    // A quit taken while a start-up error box was open ends here.
    if (m_loop.QuitTaken())
        return;
    ShowMainForm();
    m_loop.Run();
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
        // Closing the main window ends the program.
        if (form->Close())
            Terminate();
        break;
    case InputEvent::Kind::Activated:
        form->Activated();
        break;
    case InputEvent::Kind::Exposed:
        form->InvalidateAll();
        break;
    case InputEvent::Kind::Resized:
        if (Screen->ReadResolution())
            form->ResolutionChanged();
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
    } catch (const std::bad_alloc&) {
        // Its what() is a type's name.
        ShowException(Exception("Out of memory"));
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
        SayOnStderr(m_title + ": " + text);
        return;
    }
    ++m_open_boxes;
    ScopeExit closed([this] { --m_open_boxes; });
    GetBackend().ShowErrorBox(m_title, text, [this] {
        if (!m_loop.ProcessPass() && !m_loop.QuitTaken())
            m_loop.Wait();
        return !m_loop.QuitTaken();
    });
}

ClassLibraryScope::ClassLibraryScope(Backend& backend)
{
    Screen = new TScreen(backend);
    Application = new TApplication(backend);
}

ClassLibraryScope::~ClassLibraryScope()
{
    delete Application;
    Application = nullptr;
    delete Screen;
    Screen = nullptr;
}
