#include "app/launch_options.h"
#include "app/program.h"
#include "assets/embedded.h"
#include "core/system.h"
#include "core/trace.h"
#include "gui/application.h"
#include "sdl/sdl_backend.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    KeepLibraryNotesOffStderr();
    // Standard output piped into a reader that went away is no reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    SFD_TRACE("!main");
    CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(Usage().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Refuse:
        SayOnStderr(std::string(kProgramName) + ": " + line.error + "\n" + Usage());
        return 2;
    case CommandLine::Action::Show:
        break;
    }
    std::unique_ptr<SdlBackend> backend;
    try {
        backend = std::make_unique<SdlBackend>(ProgramIdentity { kProgramName, EmbeddedFile("icon.bmp"), kBoxFace });
    } catch (const Exception& error) {
        // No display to show a box on: the window cannot be shown at all,
        // which a launcher or a script must be able to tell.
        SayOnStderr(std::string(kProgramName) + ": " + ErrorBoxText(error.Message()));
        return 1;
    }
    int code = RunProgram(*backend, line.request);
    SFD_TRACE("!exit");
    return code;
}
