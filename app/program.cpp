#include "program.h"

#include "Unit1.h"
#include "application.h"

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

bool StartUp()
{
    try {
        Application->Initialize();
        Application->SetTitle("SFD");
        Application->CreateForm(Form1);
        return true;
    } catch (...) {
        ReportStartupFailure();
        return false;
    }
}

int RunProgram(Backend& backend)
{
    PlatformScope platform(backend);
    Unit1Initialization();
    if (StartUp()) {
        try {
            Application->Run();
        } catch (...) {
            ReportStartupFailure();
        }
    }
    return 0;
}
