#include "gui/screen.h"

#include "backend/backend.h"

TScreen* Screen = nullptr;

TScreen::TScreen(Backend& backend)
    : m_backend(backend)
    , m_pixels_per_inch(backend.LogicalDpi())
{
}

int TScreen::Width() const { return m_backend.ScreenWidth(); }
int TScreen::Height() const { return m_backend.ScreenHeight(); }

bool TScreen::ReadResolution()
{
    int now = m_backend.LogicalDpi();
    if (now == m_pixels_per_inch)
        return false;
    m_pixels_per_inch = now;
    return true;
}
