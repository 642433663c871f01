#include "capture_loop.h"
#include "command_line.h"
#include "system.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(CaptureUsage().c_str(), stdout);
        return 0;
    }
    std::string error;
    auto options = ParseCaptureArguments(args, error);
    if (!options) {
        std::fprintf(stderr, "sfd-capture: %s\n%s", error.c_str(), CaptureUsage().c_str());
        return 2;
    }
    return RunCapture(*options);
}
