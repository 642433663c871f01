#include "design.h"

#include "button.h"
#include "exception.h"
#include "form.h"
#include "image.h"
#include "label.h"
#include "media_player.h"
#include "timer.h"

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

namespace {

TComponent* CreateComponent(std::string_view class_name, TComponent* owner)
{
    if (class_name == "TLabel")
        return new TLabel(owner);
    if (class_name == "TImage")
        return new TImage(owner);
    if (class_name == "TButton")
        return new TButton(owner);
    if (class_name == "TTimer")
        return new TTimer(owner);
    if (class_name == "TMediaPlayer")
        return new TMediaPlayer(owner);
    throw Exception("Class " + std::string(class_name) + " not found");
}

}

// The form's class is asked for its fields and handlers by name.
struct DesignLoader {
    static void Load(TForm& form, const DesignObject& design);
    static void ApplyProperties(TForm& form, TComponent& component, const std::vector<DesignProperty>& properties);
};

// Each property in its stored order, through the setters the program uses
// at run time; "On..." names a handler of the window class.
void DesignLoader::ApplyProperties(TForm& form, TComponent& component, const std::vector<DesignProperty>& properties)
{
    for (auto& property : properties) {
        if (property.name.starts_with("On")) {
            auto method_name = IdentValue(property.name, property.value);
            auto method = form.MethodAddress(method_name);
            if (!method)
                throw Exception("Error reading " + component.Name() + "." + std::string(property.name)
                    + ": Invalid property value " + std::string(method_name));
            component.SetEvent(property.name, *method);
        } else
            component.SetProperty(property.name, property.value);
    }
}

void DesignLoader::Load(TForm& form, const DesignObject& design)
{
    form.SetName(std::string(design.name));
    ApplyProperties(form, form, design.properties);
    for (auto& child : design.children) {
        TComponent* component = CreateComponent(child.class_name, &form);
        component->SetName(std::string(child.name));
        if (!form.BindField(child.name, component))
            throw Exception("Field " + std::string(design.name) + "." + std::string(child.name)
                + " does not exist or is not a " + std::string(child.class_name));
        if (auto* control = dynamic_cast<TControl*>(component))
            control->SetParent(&form);
        ApplyProperties(form, *component, child.properties);
    }
}

namespace {
ResourceFinder g_resources = nullptr;
}

void UseResources(ResourceFinder finder) { g_resources = finder; }

std::span<const unsigned char> FindResource(std::string_view name)
{
    return g_resources ? g_resources(name) : std::span<const unsigned char>();
}

void LoadDesign(TForm& form, const DesignObject& design) { DesignLoader::Load(form, design); }
