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
