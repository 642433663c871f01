#pragma once

#include "design.h"

class TForm;

// Creates the design's components in their stored order as children of the
// form, applies each property in its stored order through the run-time
// setters, and binds fields and handlers by name through the form's class.
// Throws Exception naming what does not exist.
void LoadDesign(TForm& form, const DesignObject& design);
