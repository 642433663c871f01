#pragma once

// sfd-capture's command line: the frame size and rate, the file written, an
// optional length and start, and the look.

#include "app/options.h"
#include "core/clock.h"
#include "effects/look.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

struct CaptureOptions {
    int width { 1920 };
    int height { 1080 };
    int fps { 60 };
    std::string out { "skullfizz.mp4" };
    // Shortens the capture; never lengthens it past the show's end.
    std::optional<Micros> duration;
    // Starts the video at this moment after the sequence start.
    std::optional<Micros> start_at;
    // The show as designed, or without its flashing.
    Look look { Look::AsDesigned };
};

std::string CaptureUsage();
std::string CaptureVersion();

// sfd-capture's options.
std::span<const OptionEntry> CaptureOptionTable();

// Reads the command line; on a bad argument returns nothing and says why.
// --help and --version are the caller's, before.
std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args, std::string& error);
// The options of sfd-capture's among those read (by sfd-flashes, from a
// table of its own); the others are left to the caller.
std::optional<CaptureOptions> CaptureOptionsOf(const std::vector<GivenOption>& given, std::string& error);
