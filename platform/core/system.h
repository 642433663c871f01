#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The separator of the system's paths, which the track's path is joined
// with.
#ifdef _WIN32
inline constexpr const char* kPathSeparator = "\\";
#else
inline constexpr const char* kPathSeparator = "/";
#endif

// The process's current working directory as the system reports it.
// Throws Exception when it cannot be read (for instance once deleted).
std::string GetCurrentDir();

// Opens /dev/null on whichever of the standard descriptors 0, 1 and 2 is
// closed. Run first thing, before anything opens a file or a connection:
// otherwise that file or connection becomes "standard error", and every
// library's warning is written into it.
void OpenClosedStandardStreams();

// What a program needs of the process's limits to run at all.
struct ResourceNeeds {
    std::uint64_t address_space { 0 }; // bytes, the libraries and threads' stacks included
    int descriptors { 0 }; // free at once
};

// The sentence that names the limit of the process (ulimit -v, ulimit -n)
// that leaves less than `needs`, or empty when none does. Under a limit of
// address space the C library's allocator keeps to one arena from now on,
// which the needs are measured with. Run before anything starts a thread.
std::string FitToLimits(const ResourceNeeds& needs);

// From now on the C library's stderr stream, which libraries print their
// notes to (libmpg123 prints some whatever it is told, ALSA and libdecor
// others), keeps them off standard error; only a line that reports a fatal
// error (an assertion that failed, an exception nobody caught) gets
// through. When the process aborts, the last line a library printed there
// is said too, with a sentence of the program's own that starts with
// `name`. Descriptor 2 itself is kept for the program's own lines
// (SayOnStderr) and for the sanitizers' reports.
void KeepLibraryNotesOffStderr(std::string_view name);

// A line (or lines) of the program's own on standard error, written whole
// and ended with a newline. Allocates nothing, and reaches standard error
// also while a call into a library has pointed descriptor 2 elsewhere.
void SayOnStderr(std::string_view line);
// Text on standard output as it stands (a usage, a version), written whole;
// on Windows to whoever started the program from a console or a script.
void SayOnStdout(std::string_view text);

// Ends the process with exit code 1 after a library's fatal error, which it
// would otherwise end by a signal: the library's line, then the program's
// sentence (after its name) on standard error. Allocates nothing: the error
// may be that memory ran out.
[[noreturn]] void EndOnLibraryFailure(std::string_view library_line, std::string_view sentence);
