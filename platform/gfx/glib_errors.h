#pragma once

#include <string_view>

// GLib ends the process on an error of its own or of a library built on it
// (a thread that cannot be started, memory that cannot be had) with a
// breakpoint trap, after a line on the stderr stream that the program keeps
// off standard error. From now on such an error ends the program with exit
// code 1 instead: its line, then a sentence of the program's own, on
// standard error (EndOnLibraryFailure). Other messages go where they went.
// First thing, before anything logs: GLib takes one writer only.
void EndOnGLibErrors();

// The program's own sentence for a GLib error, from its message.
std::string_view GLibErrorSentence(std::string_view message);
