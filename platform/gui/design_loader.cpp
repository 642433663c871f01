#include "gui/design_loader.h"

#include "core/exception.h"
#include "gui/button.h"
#include "gui/form.h"
#include "gui/image.h"
#include "gui/label.h"
#include "gui/media_player.h"
#include "gui/property_reader.h"
#include "gui/timer.h"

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

// Each property in its stored order, through the setters the program uses
// at run time; "On..." names a handler of the window class.
void ApplyProperties(TForm& form, TComponent& component, const std::vector<DesignProperty>& properties)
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

}

void LoadDesign(TForm& form, const DesignObject& design)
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

const DesignObject* DesignChild(const DesignObject& design, std::string_view name)
{
    for (auto& child : design.children) {
        if (child.name == name)
            return &child;
    }
    return nullptr;
}

const PropertyValue* DesignedValue(const DesignObject& object, std::string_view property)
{
    const PropertyValue* value = nullptr;
    for (auto& entry : object.properties) {
        if (entry.name == property)
            value = &entry.value;
    }
    return value;
}
