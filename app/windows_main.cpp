#include "app/launch_options.h"
#include "app/program.h"
#include "core/system.h"
#include "core/trace.h"
#include "gui/application.h"
#include "win32/win32_backend.h"
#include "win32/win32_process.h"

#include <string>

int main()
{
    SFD_TRACE("!main");
    CommandLine line = ParseCommandLine(CommandLineArguments());
    switch (line.action) {
    case CommandLine::Action::Help:
        SayOnStdout(Usage());
        return 0;
    case CommandLine::Action::Version:
        SayOnStdout(VersionText());
        return 0;
    case CommandLine::Action::Refuse:
        SayOnStderr(std::string(kProgramName) + ": " + line.error + "\n" + Usage());
        return 2;
    case CommandLine::Action::Show:
        break;
    }
    Win32Backend backend;
    int code = RunProgram(backend, line.request);
    SFD_TRACE("!exit");
    return code;
}
