#pragma once

#include <string>
#include <vector>

// The process's command line as the system keeps it (UTF-16), split as
// the C library splits it, in UTF-8, less the program's own name.
std::vector<std::string> CommandLineArguments();
