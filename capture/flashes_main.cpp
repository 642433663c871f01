// sfd-flashes: the show played headless, frame by frame in virtual time as
// sfd-capture plays it, and every frame put to the general flash and red
// flash thresholds (flash_analysis.h) instead of an encoder.

#include "app/options.h"
#include "capture/command_line.h"
#include "capture/flash_analysis.h"
#include "capture/show_frames.h"
#include "core/system.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// sfd-capture's options but --out and --version, and --step.
const std::vector<OptionEntry>& FlashesOptions()
{
    static const std::vector<OptionEntry> table = [] {
        std::vector<OptionEntry> options;
        for (const auto& entry : CaptureOptionTable()) {
            if (entry.name != "--out" && entry.name != "--version")
                options.push_back(entry);
        }
        options.insert(options.end() - 1,
            { "--step", "", "N", "a whole number from 1 to 64",
                "look at every Nth pixel of every Nth row (default 1)" });
        return options;
    }();
    return table;
}

std::string FlashesUsage()
{
    return "usage: sfd-flashes [--size WxH] [--fps N] [--duration SECONDS] [--start-at SECONDS]\n"
           "                   [--gentle] [--step N] [--help]\n"
           "Plays the show as sfd-capture does and counts its flashes by the general\n"
           "flash and red flash thresholds (WCAG 2.3.1) in every one-second stretch: the\n"
           "seconds in which a failing one ends, the worst second and the most flashes\n"
           "in any one stretch, on standard output.\n"
        + OptionsHelp(FlashesOptions())
        + "Exit status: 0 when no second fails, 1 when one does, 2 for a bad command\n"
          "line, 3 when the show cannot be played.\n"
          "Run it in the directory that holds skullfizz.mp3, like the demo.\n";
}

}

int main(int argc, char** argv)
{
    OpenClosedStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(FlashesUsage().c_str(), stdout);
            return 0;
        }
    }
    int step = 1;
    std::string error;
    auto given = ReadOptions(FlashesOptions(), args, Operands::Refuse, error);
    if (!given && error.starts_with("unknown option '--out'"))
        error = "--out is sfd-capture's; sfd-flashes writes no video";
    for (std::size_t i = 0; given && i < given->size(); ++i) {
        const GivenOption& option = (*given)[i];
        if (option.entry->name != "--step")
            continue;
        if (auto count = ParseCount(option.value, 1, 64))
            step = *count;
        else {
            error = RefusedValue(*option.entry, option.value);
            given.reset();
        }
    }
    std::optional<CaptureOptions> options;
    if (given)
        options = CaptureOptionsOf(*given, error);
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
