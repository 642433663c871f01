#pragma once

#include "gui/design.h"

#include <string_view>

class TForm;

// Creates the design's components in their stored order as children of the
// form, applies each property in its stored order through the run-time
// setters, and binds fields and handlers by name through the form's class.
// Throws Exception naming what does not exist.
void LoadDesign(TForm& form, const DesignObject& design);

// The design read as the loader applies it: a child by name, and the value
// a property ends with (the last, where it is set more than once); null for
// none.
const DesignObject* DesignChild(const DesignObject& design, std::string_view name);
const PropertyValue* DesignedValue(const DesignObject& object, std::string_view property);
