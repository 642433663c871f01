#pragma once

#include <string>

// The process's current working directory as the system reports it.
// Throws Exception when it cannot be read (for instance once deleted).
std::string GetCurrentDir();

// Opens /dev/null on whichever of the standard descriptors 0, 1 and 2 is
// closed. Run first thing, before anything opens a file or a connection:
// otherwise that file or connection becomes "standard error", and every
// library's warning is written into it.
void OpenClosedStandardStreams();
