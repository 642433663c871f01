#pragma once

class Backend;

// The primary screen. Its size is read afresh at every call, so a change of
// the screen during the show is followed; the logical resolution is read at the start and when the
// window is told of a new size.
class TScreen {
public:
    explicit TScreen(Backend& backend);

    int Width() const;
    int Height() const;
    int PixelsPerInch() const { return m_pixels_per_inch; }
    // Reads the logical resolution anew, as after a change of the output's
    // scale; whether it changed.
    bool ReadResolution();

private:
    Backend& m_backend;
    int m_pixels_per_inch;
};

extern TScreen* Screen;
