#include "capture/capture_loop.h"
#include "capture/command_line.h"
#include "core/system.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    bool help = false, version = false;
    for (const auto& arg : args) {
        help |= arg == "--help" || arg == "-h";
        version |= arg == "--version";
    }
    if (help || version) {
        std::fputs((help ? CaptureUsage() : CaptureVersion()).c_str(), stdout);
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
