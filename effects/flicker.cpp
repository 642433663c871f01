#include "effects/flicker.h"

#include "effects/look.h"
#include "effects/random.h"
#include "gui/form.h"

namespace {

// The design's colour is never drawn, so the first tick always changes it.
std::int32_t g_last_drawn = -1;

}

void ResetFlicker() { g_last_drawn = -1; }

void FlickerTick(TForm& form)
{
    std::int32_t drawn = RandomBelow(kFlickerValues);
    TColor color = FlickerColor(drawn);
    // Gentle colours are fewer than the values drawn: where two values
    // share one, the window is still repainted as a new value repaints it,
    // so that the lines on it go when they would have gone.
    if (CurrentLook() == Look::Gentle && color == form.Color() && drawn != g_last_drawn)
        form.InvalidateAll();
    g_last_drawn = drawn;
    form.SetColor(color);
}
