#include "application.h"
#include "program.h"
#include "sdl_backend.h"
#include "system.h"
#include "trace.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    SFD_TRACE("!main");
    std::unique_ptr<SdlBackend> backend;
    try {
        backend = std::make_unique<SdlBackend>();
    } catch (const Exception& error) {
        // No display to show a box on.
        std::fprintf(stderr, "SFD: %s\n", ErrorBoxText(error.Message()).c_str());
        return 0;
    }
    int code = RunProgram(*backend, ParseLaunchRequest(argc, argv));
    SFD_TRACE("!exit");
    return code;
}
