#pragma once

#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the install, package and release tests share: running the tools they
// check with, listing a tree, reading a desktop entry, and playing the show
// from a directory under a private Xvfb.
namespace ship {

namespace fs = std::filesystem;

using Result = support::RunResult;

// Runs a program to its end (ending its process group after two minutes),
// without the caller's display, SDL settings or make's job server.
Result Execute(const std::vector<std::string>& argv, const fs::path& cwd = {});

std::vector<std::string> Lines(const std::string& text);

// The package the tests made with CPack, one of its control fields, and
// the packages it depends on by name, without their versions.
extern const std::string kDeb;
std::string DebField(const std::string& name);
std::set<std::string> DependedOn();

// Every file and symbolic link below the root, as "/usr/bin/sfd" or, for a
// link, "/usr/share/man/man1/sfd-capture.1.gz -> sfd.1.gz".
std::set<std::string> FilesBelow(const fs::path& root);

// The files the install puts under a prefix ("/usr/local"), in the same form.
std::set<std::string> InstalledFiles(const std::string& prefix);

// The keys of a group of a desktop entry, [Desktop Entry] by default.
std::map<std::string, std::string> ReadDesktopEntry(const fs::path& path, const std::string& group = "Desktop Entry");

struct ShowOptions {
    // Runs the program, as in {"unshare", ..., "--"}; empty: none.
    std::vector<std::string> wrapper;
    // The program's arguments.
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> env { { "SDL_AUDIODRIVER", "dummy" } };
    // Whether its sound has reached the output by now, asked while the first
    // caption shows; empty: not asked.
    std::function<bool()> heard;
};

// The first caption's ink: where its aqua pixels are.
struct Ink {
    int left { 0 }, top { 0 }, width { 0 }, height { 0 };
    bool operator==(const Ink&) const = default;
};
void PrintTo(const Ink& ink, std::ostream* out);

// Starts the show from `dir` under a private 1920x1080 Xvfb: it has opened
// its track once the first caption shows (the show's timers start only then)
// and said nothing on standard error, and it ends on Escape with exit code 0.
// The first caption's ink goes to `caption`.
::testing::AssertionResult PlaysTheShow(
    const fs::path& binary, const fs::path& dir, const ShowOptions& options = {}, Ink* caption = nullptr);

} // namespace ship
