#pragma once

#include <string>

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

// From now on the C library's stderr stream, which libraries print their
// notes to (libmpg123 prints some whatever it is told, ALSA and libdecor
// others), goes to /dev/null. Descriptor 2 itself is kept for the program's
// own lines (SayOnStderr) and for the sanitizers' reports.
void KeepLibraryNotesOffStderr();

// A line (or lines) of the program's own on standard error, written whole
// and ended with a newline.
void SayOnStderr(const std::string& line);
