#pragma once

// sfd's command line: the X toolkit's -iconic, a rehearsal's start, the
// gentle look, and the usual --help and --version.

#include "app/program.h"

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Show, Help, Version, Refuse };
    Action action { Action::Show };
    LaunchRequest request;
    // Why the command line was refused.
    std::string error;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string Usage();
std::string VersionText();

// What a console's command line asks for beside the show (the usage, the
// version, a refusal), said on standard output or error: its exit code.
// Nothing for the show itself.
std::optional<int> AnswerOnTheConsole(const CommandLine& line);

// A number of seconds from 0 to `most`, in microseconds; nothing for any
// other text.
std::optional<Micros> ParseSeconds(const std::string& text, double most);

// Reads a moment of the show in seconds after its sequence start, 0 to the
// exit button's cue; false when it is not one.
bool ParseShowMoment(const std::string& text, Micros& moment);

// Why a --start-at value was refused.
std::string StartAtError(const std::string& value);
