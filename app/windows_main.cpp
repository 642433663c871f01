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
    if (auto answered = AnswerOnTheConsole(line))
        return *answered;
    Win32Backend backend;
    int code = RunProgram(backend, line.request);
    SFD_TRACE("!exit");
    return code;
}
