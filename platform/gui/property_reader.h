#pragma once

#include "gui/design.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Typed readers of a property value; a value of the wrong kind is an error
// that names the property.
std::int64_t IntValue(std::string_view property, const PropertyValue& value);
bool BoolValue(std::string_view property, const PropertyValue& value);
std::string TextValue(std::string_view property, const PropertyValue& value);
std::string_view IdentValue(std::string_view property, const PropertyValue& value);
const IdentSet& SetValue(std::string_view property, const PropertyValue& value);
std::string_view ResourceValue(std::string_view property, const PropertyValue& value);

// Maps an identifier to one of a fixed list of enum values.
template <typename E> struct EnumName {
    std::string_view name;
    E value;
};

// The error of a value that does not fit its property.
[[noreturn]] void ThrowBadValue(std::string_view property, std::string_view expected);

template <typename E, std::size_t N>
E EnumValue(std::string_view property, const PropertyValue& value, const EnumName<E> (&names)[N])
{
    auto ident = IdentValue(property, value);
    for (auto& entry : names) {
        if (entry.name == ident)
            return entry.value;
    }
    ThrowBadValue(property, "a known identifier");
}
