#pragma once

#include <cstdint>

// The program's one pseudo-random source: a 64-bit linear congruential
// generator that starts from the same state on every run.
constexpr std::uint64_t kRandomStart = 22695478;

std::uint64_t RandomState();
void SetRandomState(std::uint64_t state);

// Bits 32 to 62 of the next state: a value from 0 to 2^31 - 1.
std::int32_t NextRandom();
// 0 for n = 0, otherwise NextRandom() modulo n (never negative).
std::int32_t RandomBelow(std::int32_t n);
