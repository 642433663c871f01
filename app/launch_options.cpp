/*
 * Turns the argument list into an action and a LaunchRequest, and words what the console is told.
 * One table, SfdOptions, feeds the parsing, the help and the refusals. ParseCommandLine reads the
 * options through ReadOptions and interprets them; AnswerOnTheConsole then either answers with an
 * exit code or lets the show go on. The upper limit of --start-at is computed from the cue sheet
 * and the design, both for the help and for the check.
 */
#include "app/launch_options.h"

#include "app/Unit1.h"
#include "app/options.h"
#include "core/system.h"
#include "sfd/version.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Where a start minimised is kept so.
#ifdef _WIN32
constexpr const char* kIconicHelp = "start minimised, without taking the focus";
#else
constexpr const char* kIconicHelp = "start minimised, without taking the focus (X11 with a\n"
                                    "window manager)";
#endif

// sfd's options; the page's address takes them too.
std::span<const OptionEntry> SfdOptions()
{
    // OptionEntry holds only views, so this text must live as long as the table that points into
    // it; hence static, and declared first.
    static const std::string start_at_help = [] {
        char end[32];
        // Timer intervals are whole milliseconds, so three decimals show the limit exactly.
        std::snprintf(end, sizeof end, "%.3f", double(ExitButtonAfterSequenceStart()) / kMicrosPerSecond);
        return std::string("start at that moment of the show (0 to ") + end
            + " s after the\n"
              "first caption), to rehearse a stretch: what comes\n"
              "before is played at once, unseen, and the music starts\n"
              "at the same moment";
    }();
    // ParseCommandLine compares these names again as literals: a row added here without a branch
    // there is accepted and has no effect.
    static const OptionEntry table[] = {
        { "--gentle", "", "", "",
            "play without flashing: the background and the lines\n"
            "keep to colours of nearly one brightness, none of them\n"
            "a saturated red; the cues, captions and picture stay" },
        { "--start-at", "", "SECONDS", "a number of seconds from 0 to the show's end", start_at_help },
        { "--iconic", "-iconic", "", "", kIconicHelp },
        { "--help", "-h", "", "", "show this help and exit" },
        { "--version", "", "", "", "show the version and exit" },
    };
    return table;
}

}

// What the desktop's settings choose; Windows has none of them.
#ifdef _WIN32
constexpr const char* kEnvironmentHelp = "";
#else
constexpr const char* kEnvironmentHelp
    = "\n"
      "Environment:\n"
      "  DISPLAY, WAYLAND_DISPLAY  the display to show on (X11 where DISPLAY is set)\n"
      "  SDL_VIDEODRIVER     x11 or wayland, to choose\n"
      "  SDL_AUDIODRIVER     the sound output: pulseaudio, pipewire, alsa, ...\n";
#endif

std::string Usage()
{
    // The times in this text are fixed, unlike the limit in the --start-at help, and have to be
    // changed by hand if the show's timing changes.
    return "Usage: sfd [OPTION]...\n"
           "The Uber Skullfizz Experience: a 93-second audiovisual demo, full screen.\n"
           "\n"
           "Run it in a directory that holds skullfizz.mp3, the music it plays with\n"
           "the show. Escape quits at any time; once the EXIT DEMO button is shown,\n"
           "Tab and Enter press it.\n"
           "\n"
           "WARNING: from 25.5 s to the end the whole screen changes colour ten times\n"
           "a second, far above the three flashes a second that photosensitivity\n"
           "guidance allows. sfd --gentle plays the same show without the flashing.\n"
           "\n"
           "Options:\n"
        + OptionsHelp(SfdOptions()) + kEnvironmentHelp;
}

std::string VersionText() { return std::string("sfd ") + SFD_VERSION + "\n"; }

std::optional<Micros> ParseSeconds(const std::string& text, double most)
{
    // On an empty text strtod stops where it began, which is also the end of the text, so it would
    // pass the check below as 0.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtod also reads "inf" and "nan". A NaN would slip through both range comparisons, which is
    // why finiteness is tested on its own.
    double seconds = std::strtod(text.c_str(), &end);
    // Checked before the rounding, which a huge number would overflow; the
    // whole text is the number, a NUL inside it too.
    if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds < 0 || seconds > most)
        return std::nullopt;
    // Rounds to the nearest microsecond, so a product that lands just under a whole number does
    // not lose one: "2.5" gives 2500000.
    return std::llround(seconds * kMicrosPerSecond);
}

bool ParseShowMoment(const std::string& text, Micros& moment)
{
    // The limit passes through floating point here, so the result is compared once more in whole
    // microseconds. On failure moment is left untouched.
    auto micros = ParseSeconds(text, double(ExitButtonAfterSequenceStart()) / kMicrosPerSecond);
    if (!micros || *micros > ExitButtonAfterSequenceStart())
        return false;
    moment = *micros;
    return true;
}

// For a caller that has only the value and no parsed option; the row is looked up so that the
// wording matches ParseCommandLine's.
std::string StartAtError(const std::string& value)
{
    for (const auto& entry : SfdOptions()) {
        if (entry.name == "--start-at")
            return RefusedValue(entry, value);
    }
    return {};
}

// Options apply in the order given, and a repeated --start-at keeps the last value. Help wins over
// version either way round, but a bad --start-at refuses the line even after --help.
CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    // With Operands::Ignore a stray "foo" is skipped, while "-foo" is refused as an unknown
    // option.
    auto given = ReadOptions(SfdOptions(), args, Operands::Ignore, line.error);
    if (!given) {
        line.action = CommandLine::Action::Refuse;
        return line;
    }
    for (const auto& option : *given) {
        std::string_view name = option.entry->name;
        if (name == "--help")
            line.action = CommandLine::Action::Help;
        else if (name == "--version")
            line.action = line.action == CommandLine::Action::Help ? line.action : CommandLine::Action::Version;
        else if (name == "--iconic")
            line.request.iconic = true;
        else if (name == "--gentle")
            line.request.look = Look::Gentle;
        else if (name == "--start-at") {
            Micros moment = 0;
            if (!ParseShowMoment(option.value, moment)) {
                line.action = CommandLine::Action::Refuse;
                line.error = RefusedValue(*option.entry, option.value);
                return line;
            }
            line.request.start_at = moment;
        }
    }
    return line;
}

// Help and version exit with 0 and a refusal with 2; an empty result tells the caller to go on and
// open the display.
std::optional<int> AnswerOnTheConsole(const CommandLine& line)
{
    switch (line.action) {
    case CommandLine::Action::Help:
        SayOnStdout(Usage());
        return 0;
    case CommandLine::Action::Version:
        SayOnStdout(VersionText());
        return 0;
    case CommandLine::Action::Refuse:
        // Goes to standard error, so a reader of standard output never takes a refusal for an
        // answer.
        SayOnStderr(std::string(kProgramName) + ": " + line.error + "\n" + Usage());
        return 2;
    case CommandLine::Action::Show:
        break;
    }
    return std::nullopt;
}
