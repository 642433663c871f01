#include "capture/command_line.h"

#include "app/launch_options.h"
#include "app/options.h"
#include "sfd/version.h"

#include <charconv>
#include <cstdlib>

namespace {

constexpr int kMaxSide = 8192;
// Any length the show could have: the capture ends with the show anyway.
constexpr double kLongestDuration = 1e6;

// sfd-capture's options; sfd-flashes takes them too, but for --out.
const OptionEntry kCaptureOptions[] = {
    // Even sides: the encoder halves the colour planes. ffmpeg refuses a
    // 16384x16384 picture only once the first frame is made; 8192x8192 it
    // takes (x264 only warns that the area is past H.264's largest level).
    { "--size", "", "WxH", "WxH with even sides from 2 to 8192",
        "frame size, even sides up to 8192 (default 1920x1080)" },
    { "--fps", "", "N", "a whole number from 1 to 1000", "frames per second (default 60)" },
    { "--out", "", "FILE", "a file name", "MP4 file to write (default skullfizz.mp4)" },
    { "--duration", "", "SECONDS", "a positive number of seconds", "capture only SECONDS of the show" },
    { "--start-at", "", "SECONDS", "a number of seconds from 0 to the show's end",
        "start at that moment of the show (seconds after the\n"
        "first caption), the music with it" },
    { "--gentle", "", "", "", "the show without flashing, as sfd --gentle plays it" },
    { "--help", "-h", "", "", "show this help and exit" },
    { "--version", "", "", "", "show the version and exit" },
};

bool ParseSize(const std::string& text, int& width, int& height)
{
    auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    auto w = ParseCount(text.substr(0, x), 2, kMaxSide), h = ParseCount(text.substr(x + 1), 2, kMaxSide);
    if (!w || !h || *w % 2 || *h % 2)
        return false;
    width = *w;
    height = *h;
    return true;
}

}

std::span<const OptionEntry> CaptureOptionTable() { return kCaptureOptions; }

std::string CaptureUsage()
{
    return "usage: sfd-capture [--size WxH] [--fps N] [--out FILE] [--duration SECONDS]\n"
           "                   [--start-at SECONDS] [--gentle] [--help] [--version]\n"
        + OptionsHelp(kCaptureOptions) + "Run it in the directory that holds skullfizz.mp3, like the demo.\n";
}

std::string CaptureVersion() { return std::string("sfd-capture ") + SFD_VERSION + "\n"; }

std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args, std::string& error)
{
    auto given = ReadOptions(kCaptureOptions, args, Operands::Refuse, error);
    if (!given)
        return std::nullopt;
    return CaptureOptionsOf(*given, error);
}

std::optional<CaptureOptions> CaptureOptionsOf(const std::vector<GivenOption>& given, std::string& error)
{
    CaptureOptions options;
    for (const auto& option : given) {
        std::string_view name = option.entry->name;
        const std::string& value = option.value;
        bool good = true;
        if (name == "--gentle")
            options.look = Look::Gentle;
        else if (name == "--size")
            good = ParseSize(value, options.width, options.height);
        else if (name == "--fps") {
            auto fps = ParseCount(value, 1, 1000);
            good = fps.has_value();
            options.fps = fps.value_or(options.fps);
        } else if (name == "--out") {
            good = !value.empty();
            options.out = value;
        } else if (name == "--start-at") {
            Micros moment = 0;
            good = ParseShowMoment(value, moment);
            options.start_at = moment;
        } else if (name == "--duration") {
            auto duration = ParseSeconds(value, kLongestDuration);
            good = duration && *duration > 0;
            if (good)
                options.duration = *duration;
        }
        if (!good) {
            error = RefusedValue(*option.entry, value);
            return std::nullopt;
        }
    }
    return options;
}
