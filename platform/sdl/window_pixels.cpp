/*
 * Clips the areas of a present to the window's size as just refreshed and passes on what is left,
 * so that Show is not called with nothing.
 */
#include "sdl/window_pixels.h"

#include "core/trace.h"

#include <utility>

void SizedWindowPixels::Present(std::span<const TRect> areas)
{
    Refresh();
    if (!Drawn())
        return;
    m_parts.clear();
    for (auto& area : areas) {
        TRect r = area.Intersected({ 0, 0, m_width, m_height });
        if (!r.IsEmpty())
            m_parts.push_back(r);
    }
    if (m_parts.empty())
        return;
    Show(m_parts);
#ifdef SFD_BENCH
    static bool first = true;
    if (std::exchange(first, false))
        SFD_TRACE("!first_present", "-", m_parts[0].Width(), m_parts[0].Height());
#endif
}
