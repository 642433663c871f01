// sfd-flashes: the show played headless, frame by frame in virtual time as
// sfd-capture plays it, and every frame put to the general flash and red
// flash thresholds (flash_analysis.h) instead of an encoder.

#include "capture/command_line.h"
#include "capture/flash_analysis.h"
#include "capture/show_frames.h"
#include "core/system.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string FlashesUsage()
{
    return "usage: sfd-flashes [--size WxH] [--fps N] [--duration SECONDS] [--start-at SECONDS]\n"
           "                   [--gentle] [--step N] [--help]\n"
           "Plays the show as sfd-capture does and counts its flashes by the general\n"
           "flash and red flash thresholds (WCAG 2.3.1): the failing seconds, the worst\n"
           "second and the most flashes in any one second, on standard output.\n"
           "  --size, --fps, --duration, --start-at, --gentle  as sfd-capture's\n"
           "  --step N            look at every Nth pixel of every Nth row (default 1)\n"
           "Exit status: 0 when no second fails, 1 when one does, 2 for a bad command\n"
           "line, 3 when the show cannot be played.\n"
           "Run it in the directory that holds skullfizz.mp3, like the demo.\n";
}

}

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    std::vector<std::string> args;
    int step = 1;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(FlashesUsage().c_str(), stdout);
            return 0;
        }
        if (arg == "--out") {
            error = "--out is sfd-capture's; sfd-flashes writes no video";
            break;
        }
        if (arg == "--step") {
            std::string value = i + 1 < argc ? argv[++i] : "";
            auto end = value.data() + value.size();
            auto [ptr, ec] = std::from_chars(value.data(), end, step);
            if (ec != std::errc() || ptr != end || step < 1 || step > 64) {
                error = "--step wants a whole number from 1 to 64, not '" + value + "'";
                break;
            }
            continue;
        }
        args.push_back(arg);
    }
    std::optional<CaptureOptions> options;
    if (error.empty())
        options = ParseCaptureArguments(args, error);
    if (!options) {
        std::fprintf(stderr, "sfd-flashes: %s\n%s", error.c_str(), FlashesUsage().c_str());
        return 2;
    }

    auto start = std::chrono::steady_clock::now();
    ShowFrames show(*options);
    if (!show.Start(error)) {
        std::fprintf(stderr, "sfd-flashes: %s\n", error.c_str());
        return 3;
    }
    FlashAnalysis analysis(options->width, options->height, options->fps, step);
    for (std::int64_t k = 0; k < show.Count(); ++k) {
        if (show.Advance(k)) {
            OffscreenSurface::PixelRows pixels = show.Pixels();
            analysis.AddFrame(pixels.data, pixels.stride);
        } else
            analysis.AddSameFrame();
    }
    FlashReport report = analysis.Report();
    std::fputs(DescribeFlashes(report).c_str(), stdout);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "sfd-flashes: %lld frames of %dx%d analysed in %.1f s\n", static_cast<long long>(show.Count()),
        options->width, options->height, seconds);
    return report.AnyWindowFails() ? 1 : 0;
}
