#include "app/program.h"

#include "app/Unit1.h"
#include "gui/application.h"

#include "assets/embedded.h"
#include "backend/backend.h"
#include "core/trace.h"
#include "effects/random.h"
#include "gfx/text.h"
#include "gui/font.h"
#include "gui/resources.h"

namespace {

// Said as any handler's failure is: one translation into the box's text.
void ReportStartupFailure() { Application->HandleException(std::current_exception()); }

}

std::string UseTheProgramsFiles()
{
    UseResources(EmbeddedFile);
    std::string faces = UseFaces({ EmbeddedFile("DejaVuSansCondensed-Bold.ttf"), EmbeddedFile("DejaVuSans.ttf") });
    UseFaceFor("System", kSystemFace);
    UseFaceFor("MS Sans Serif", kSansFace);
    if (faces.empty())
        return {};
    return "Cannot write the program's fonts: " + faces + ". The machine's fonts are used instead";
}

bool StartUp(const std::string& notice)
{
    try {
        Application->Initialize();
        Application->SetTitle(kProgramName);
        // In the box before the window is built, as the music's refusal is.
        if (!notice.empty())
            Application->ShowException(Exception(notice));
        Application->CreateForm(Form1);
        return true;
    } catch (...) {
        ReportStartupFailure();
        return false;
    }
}

bool RunToSequenceStart()
{
    while (Form1->Timer6->TickCount() == 0 && !Application->Terminated()) {
        auto due = Application->Timers().NextDue();
        if (!due)
            break;
        Application->RunUntil(*due);
    }
    return Form1->Timer6->TickCount() > 0;
}

void Rehearse(Rehearsal& rehearsal, Micros moment)
{
    SFD_TRACE("!rehearsal_begin", "-", moment);
    // Lines are kept for the first paint, less those a full repaint covers.
    Form1->HoldCanvas();
    // Without a sequence start (the creation handler failed) there is no
    // show to rehearse.
    if (RunToSequenceStart())
        Application->RunUntil(rehearsal.GetClock().Now() + moment);
    rehearsal.End();
    SFD_TRACE("!rehearsal_end");
}

ProgramScope::ProgramScope(Backend& machine, Look look)
    : m_rehearsal(machine)
{
    m_notice = UseTheProgramsFiles();
    UseLook(look);
    SetRandomState(kRandomStart);
    m_platform.emplace(m_rehearsal);
    try {
        // Reads the screen's size, which the platform may fail to tell.
        Unit1Initialization();
    } catch (...) {
        ReportStartupFailure();
        m_failed = true;
    }
}

bool ProgramScope::Start(std::optional<Micros> start_at)
{
    if (m_failed)
        return false;
    if (start_at)
        m_rehearsal.Begin();
    if (!StartUp(m_notice))
        return false;
    try {
        if (start_at)
            Rehearse(m_rehearsal, *start_at);
    } catch (...) {
        ReportStartupFailure();
        return false;
    }
    return true;
}

int RunProgram(Backend& backend, const LaunchRequest& request)
{
    ProgramScope program(backend, request.look);
    if (request.iconic)
        Application->SetLaunchShow(TApplication::LaunchShow::MinimizedNoActivate);
    if (program.Start(request.start_at)) {
        try {
            Application->Run();
        } catch (...) {
            ReportStartupFailure();
        }
    }
    return 0;
}
