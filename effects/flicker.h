#pragma once

class TForm;

// One step of the background flicker: a random colour without blue.
void FlickerTick(TForm& form);
