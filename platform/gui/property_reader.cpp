#include "gui/property_reader.h"

#include "core/exception.h"

void ThrowBadValue(std::string_view property, std::string_view expected)
{
    throw Exception("Invalid property value: " + std::string(property) + " expects " + std::string(expected));
}

std::int64_t IntValue(std::string_view property, const PropertyValue& value)
{
    if (auto* v = std::get_if<std::int64_t>(&value))
        return *v;
    ThrowBadValue(property, "a number");
}

bool BoolValue(std::string_view property, const PropertyValue& value)
{
    if (auto* v = std::get_if<bool>(&value))
        return *v;
    ThrowBadValue(property, "True or False");
}

std::string TextValue(std::string_view property, const PropertyValue& value)
{
    if (auto* v = std::get_if<std::string_view>(&value))
        return std::string(*v);
    ThrowBadValue(property, "a text");
}

std::string_view IdentValue(std::string_view property, const PropertyValue& value)
{
    if (auto* v = std::get_if<Ident>(&value))
        return v->name;
    ThrowBadValue(property, "an identifier");
}

const IdentSet& SetValue(std::string_view property, const PropertyValue& value)
{
    if (auto* v = std::get_if<IdentSet>(&value))
        return *v;
    ThrowBadValue(property, "a set");
}

std::string_view ResourceValue(std::string_view property, const PropertyValue& value)
{
    if (auto* v = std::get_if<Resource>(&value))
        return v->name;
    ThrowBadValue(property, "a resource");
}
