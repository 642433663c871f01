#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A window's design is data: each component with the properties that differ
// from the defaults, in the order they are applied. Identifiers name enum
// values, colours and handlers; sets list identifiers; a resource names
// embedded bytes (the title picture).
struct Ident {
    std::string_view name;
};
struct IdentSet {
    std::vector<std::string_view> names;
};
struct Resource {
    std::string_view name;
};

using PropertyValue = std::variant<std::int64_t, bool, std::string_view, Ident, IdentSet, Resource>;

struct DesignProperty {
    std::string_view name;
    PropertyValue value;
};

struct DesignObject {
    std::string_view name;
    std::string_view class_name;
    std::vector<DesignProperty> properties;
    std::vector<DesignObject> children {};
};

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

template <typename E, std::size_t N>
E EnumValue(std::string_view property, const PropertyValue& value, const EnumName<E> (&names)[N]);

class TForm;

// Creates the design's components in their stored order as children of the
// form, applies each property in its stored order through the run-time
// setters, and binds fields and handlers by name through the form's class.
// Throws Exception naming what does not exist.
void LoadDesign(TForm& form, const DesignObject& design);

// The bytes a design names as a resource (the title picture), from what the
// program hands the class library at start-up; empty for a name not handed.
using ResourceFinder = std::span<const unsigned char> (*)(std::string_view name);
void UseResources(ResourceFinder finder);
std::span<const unsigned char> FindResource(std::string_view name);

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
