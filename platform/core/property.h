#pragma once

#include <utility>

// Assigns and reports whether the value changed. Every property whose change
// has a side effect (repaint, timer restart) goes through this, so that
// setting a value that is already in place does nothing at all.
template <typename T, typename U> [[nodiscard]] bool Assign(T& field, U&& value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}
