#pragma once

#include "color.h"
#include "geometry.h"

class TForm;

enum class TPenStyle { psSolid, psDot };

struct TPen {
    TPenStyle Style { TPenStyle::psSolid };
    int Width { 1 };
    TColor Color { clBlack };
};

struct TPoint {
    int x { 0 };
    int y { 0 };
    bool operator==(const TPoint&) const = default;
};

// Draws straight onto the window's visible pixels, over the background and
// the graphic controls but never over a windowed control. It keeps nothing
// of what it drew, only the pen and its position, which outlive repaints.
class TCanvas {
public:
    explicit TCanvas(TForm& form)
        : m_form(form)
    {
    }

    TPen Pen;

    TPoint PenPos() const { return m_pen_pos; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);

    // The area drawn since the last call, which the window then presents.
    TRect TakeDamage();

private:
    TForm& m_form;
    TPoint m_pen_pos;
    TRect m_damage;
};
