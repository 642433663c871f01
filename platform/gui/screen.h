#pragma once

class Backend;

// The primary screen. Its size is read afresh at every call, so a change of
// the screen during the show is followed; the logical resolution is read once.
class TScreen {
public:
    explicit TScreen(Backend& backend);

    int Width() const;
    int Height() const;
    int PixelsPerInch() const { return m_pixels_per_inch; }

private:
    Backend& m_backend;
    int m_pixels_per_inch;
};

extern TScreen* Screen;
