#pragma once

#include <string>

// The process's current working directory as the system reports it.
// Throws Exception when it cannot be read (for instance once deleted).
std::string GetCurrentDir();
