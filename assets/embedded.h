#pragma once

#include <span>
#include <string_view>

// The files compiled into the program (the title picture, the icon, the
// faces), by their file names; empty for a name it does not hold.
std::span<const unsigned char> EmbeddedFile(std::string_view name);
