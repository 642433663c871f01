#include "capture/command_line.h"

#include "app/launch_options.h"
#include "sfd/version.h"

#include <charconv>
#include <cstdlib>

std::string CaptureUsage()
{
    return "usage: sfd-capture [--size WxH] [--fps N] [--out FILE] [--duration SECONDS]\n"
           "                   [--start-at SECONDS] [--gentle] [--help] [--version]\n"
           "  --size WxH          frame size, even sides up to 8192 (default 1920x1080)\n"
           "  --fps N             frames per second (default 60)\n"
           "  --out FILE          MP4 file to write (default skullfizz.mp4)\n"
           "  --duration SECONDS  capture only SECONDS of the show\n"
           "  --start-at SECONDS  start at that moment of the show (seconds after the\n"
           "                      first caption), the music with it\n"
           "  --gentle            the show without flashing, as sfd --gentle plays it\n"
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n"
           "Run it in the directory that holds skullfizz.mp3, like the demo.\n";
}

namespace {

constexpr int kMaxSide = 8192;

bool ParseInt(const std::string& text, int& value)
{
    auto end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ParseSize(const std::string& text, int& width, int& height)
{
    auto x = text.find('x');
    return x != std::string::npos && ParseInt(text.substr(0, x), width) && ParseInt(text.substr(x + 1), height);
}

}

std::string CaptureVersion() { return std::string("sfd-capture ") + SFD_VERSION + "\n"; }

std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args, std::string& error)
{
    CaptureOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--gentle") {
            options.look = Look::Gentle;
            continue;
        }
        if (name != "--size" && name != "--fps" && name != "--out" && name != "--duration" && name != "--start-at") {
            error = "unknown argument '" + name + "'";
            return std::nullopt;
        }
        if (i + 1 == args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (name == "--size") {
            // Even sides: the encoder halves the colour planes. ffmpeg refuses
            // a 16384x16384 picture only once the first frame is made;
            // 8192x8192 it takes (x264 only warns that the area is past
            // H.264's largest level).
            if (!ParseSize(value, options.width, options.height) || options.width < 2 || options.height < 2
                || options.width > kMaxSide || options.height > kMaxSide || options.width % 2 || options.height % 2) {
                error = "--size wants WxH with even sides from 2 to " + std::to_string(kMaxSide) + ", not '" + value
                    + "'";
                return std::nullopt;
            }
        } else if (name == "--fps") {
            if (!ParseInt(value, options.fps) || options.fps < 1 || options.fps > 1000) {
                error = "--fps wants a whole number from 1 to 1000, not '" + value + "'";
                return std::nullopt;
            }
        } else if (name == "--out") {
            if (value.empty()) {
                error = "--out wants a file name";
                return std::nullopt;
            }
            options.out = value;
        } else if (name == "--start-at") {
            Micros moment = 0;
            if (!ParseShowMoment(value, moment)) {
                error = StartAtError(value);
                return std::nullopt;
            }
            options.start_at = moment;
        } else {
            auto duration = ParseSeconds(value, 1e6);
            if (!duration || *duration <= 0) {
                error = "--duration wants a positive number of seconds, not '" + value + "'";
                return std::nullopt;
            }
            options.duration = *duration;
        }
    }
    return options;
}
