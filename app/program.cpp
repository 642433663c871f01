#include "program.h"

#include "Unit1.h"
#include "application.h"

#include "backend.h"
#include "design.h"
#include "embedded.h"
#include "font.h"
#include "text.h"
#include "trace.h"

namespace {

void ReportStartupFailure()
{
    try {
        throw;
    } catch (const Exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException(Exception(""));
    }
}

}

void UseTheProgramsFiles()
{
    UseResources(EmbeddedFile);
    UseFaces({ EmbeddedFile("DejaVuSansCondensed-Bold.ttf"), EmbeddedFile("DejaVuSans.ttf") });
    UseFaceFor("System", kSystemFace);
    UseFaceFor("MS Sans Serif", kSansFace);
}

bool StartUp()
{
    try {
        Application->Initialize();
        Application->SetTitle(kProgramName);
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

void Rehearse(Backend& backend, Micros moment)
{
    SFD_TRACE("!rehearsal_begin", "-", moment);
    // Lines are kept for the first paint, less those a full repaint covers.
    Form1->HoldCanvas();
    // Without a sequence start (the creation handler failed) there is no
    // show to rehearse.
    if (RunToSequenceStart())
        Application->RunUntil(backend.GetClock().Now() + moment);
    backend.EndRehearsal();
    SFD_TRACE("!rehearsal_end");
}

int RunProgram(Backend& backend, const LaunchRequest& request)
{
    UseTheProgramsFiles();
    UseLook(request.look);
    PlatformScope platform(backend);
    if (request.iconic)
        Application->SetLaunchShow(TApplication::LaunchShow::MinimizedNoActivate);
    if (request.start_at)
        backend.BeginRehearsal();
    try {
        // Reads the screen's size, which the platform may fail to tell.
        Unit1Initialization();
    } catch (...) {
        ReportStartupFailure();
        return 0;
    }
    if (StartUp()) {
        try {
            if (request.start_at)
                Rehearse(backend, *request.start_at);
            Application->Run();
        } catch (...) {
            ReportStartupFailure();
        }
    }
    return 0;
}
