#pragma once

#include <cstdint>

// Shift keys and mouse buttons held with a key press.
enum TShiftStateBits : std::uint8_t {
    ssShift = 1 << 0,
    ssAlt = 1 << 1,
    ssCtrl = 1 << 2,
    ssLeft = 1 << 3,
};
using TShiftState = std::uint8_t;

// Virtual-key codes of the keys the program reacts to.
constexpr std::uint16_t VK_TAB = 9;
constexpr std::uint16_t VK_RETURN = 13;
constexpr std::uint16_t VK_ESCAPE = 27;
constexpr std::uint16_t VK_SPACE = 32;
