#include "flicker.h"

#include "form.h"
#include "random.h"

void FlickerTick(TForm& form) { form.SetColor(RandomBelow(65514)); }
