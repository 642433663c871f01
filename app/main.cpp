#include "app/launch_options.h"
#include "app/program.h"
#include "assets/embedded.h"
#include "core/system.h"
#include "core/trace.h"
#include "gfx/glib_errors.h"
#include "gui/application.h"
#include "gui/error_box.h"
#include "sdl/sdl_backend.h"

#include <csignal>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

int Run(const CommandLine& line)
{
    if (auto answered = AnswerOnTheConsole(line))
        return *answered;
    // Before a library starts a thread; what falls short now would fail
    // later, somewhere in a library, maybe by a signal.
    if (std::string short_of = FitToLimits(kProgramNeeds); !short_of.empty()) {
        SayOnStderr(std::string(kProgramName) + ": " + ErrorBoxText(short_of));
        return 1;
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

}

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    KeepLibraryNotesOffStderr(kProgramName);
    EndOnGLibErrors();
    // Standard output piped into a reader that went away is no reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a limit of file sizes: a write past it fails with EFBIG instead,
    // and the faces, written into files in memory, are then the machine's.
    std::signal(SIGXFSZ, SIG_IGN);
    SFD_TRACE("!main");
    // Made while there is memory: said when there is none.
    const std::string out_of_memory = std::string(kProgramName) + ": Out of memory.";
    try {
        return Run(ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
    } catch (const std::bad_alloc&) {
        SayOnStderr(out_of_memory);
        return 1;
    }
}
