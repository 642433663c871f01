#include "gui/resources.h"

namespace {
ResourceFinder g_resources = nullptr;
}

void UseResources(ResourceFinder finder) { g_resources = finder; }

std::span<const unsigned char> FindResource(std::string_view name)
{
    return g_resources ? g_resources(name) : std::span<const unsigned char>();
}
