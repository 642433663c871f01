#pragma once

#include "color.h"
#include "geometry.h"

#include <vector>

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

    // The parts of the window drawn on since the last ClearDamage, which the
    // window then presents. A long diagonal line is a few boxes along it,
    // not one box around it.
    const std::vector<TRect>& Damage() const { return m_damage; }
    void ClearDamage() { m_damage.clear(); }

private:
    void AddDamage(const TRect& box);

    TForm& m_form;
    TPoint m_pen_pos;
    std::vector<TRect> m_damage;
};
