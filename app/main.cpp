#include "application.h"
#include "launch_options.h"
#include "program.h"
#include "sdl_backend.h"
#include "system.h"
#include "trace.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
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
        std::fprintf(stderr, "sfd: %s\n%s", line.error.c_str(), Usage().c_str());
        return 2;
    case CommandLine::Action::Show:
        break;
    }
    std::unique_ptr<SdlBackend> backend;
    try {
        backend = std::make_unique<SdlBackend>();
    } catch (const Exception& error) {
        // No display to show a box on.
        std::fprintf(stderr, "SFD: %s\n", ErrorBoxText(error.Message()).c_str());
        return 0;
    }
    int code = RunProgram(*backend, line.request);
    SFD_TRACE("!exit");
    return code;
}
