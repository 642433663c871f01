#include "program.h"

#include "Unit1.h"
#include "application.h"

#include <string_view>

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

LaunchRequest ParseLaunchRequest(int argc, const char* const* argv)
{
    LaunchRequest request;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-iconic" || arg == "--iconic")
            request.iconic = true;
    }
    return request;
}

int RunProgram(Backend& backend, const LaunchRequest& request)
{
    PlatformScope platform(backend);
    if (request.iconic)
        Application->SetLaunchShow(TApplication::LaunchShow::MinimizedNoActivate);
    try {
        // Reads the screen's size, which the platform may fail to tell.
        Unit1Initialization();
    } catch (...) {
        ReportStartupFailure();
        return 0;
    }
    if (StartUp()) {
        try {
            Application->Run();
        } catch (...) {
            ReportStartupFailure();
        }
    }
    return 0;
}
