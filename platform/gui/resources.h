#pragma once

#include <span>
#include <string_view>

// The bytes a design names as a resource (the title picture), from what the
// program hands the class library at start-up; empty for a name not handed.
using ResourceFinder = std::span<const unsigned char> (*)(std::string_view name);
void UseResources(ResourceFinder finder);
std::span<const unsigned char> FindResource(std::string_view name);
