#include "effects/random.h"

namespace {
std::uint64_t g_state = kRandomStart;
constexpr std::uint64_t kMultiplier = (std::uint64_t(346) << 32) + 20021;
}

std::uint64_t RandomState() { return g_state; }
void SetRandomState(std::uint64_t state) { g_state = state; }

std::int32_t NextRandom()
{
    g_state = g_state * kMultiplier + 1;
    return std::int32_t((g_state >> 32) & 0x7FFFFFFF);
}

std::int32_t RandomBelow(std::int32_t n)
{
    if (n == 0)
        return 0;
    return NextRandom() % n;
}
