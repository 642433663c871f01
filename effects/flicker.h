#pragma once

class TForm;

// One step of the background flicker: a random colour without blue, in the
// current look.
void FlickerTick(TForm& form);
// Start-up: no value drawn yet.
void ResetFlicker();
