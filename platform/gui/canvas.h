#pragma once

#include "gfx/color.h"
#include "gfx/geometry.h"

#include <vector>

class Painter;
class Surface;

// What a canvas draws on: the window's pixels, its client area, its
// clipping around windowed controls and its brush colour (the window's).
class CanvasHost {
public:
    virtual Surface* DrawingSurface() const = 0;
    virtual TRect ClientRect() const = 0;
    // Clips the painter to the area less the windowed controls on top of it.
    virtual void ClipToWindowArea(Painter& painter, const TRect& area) const = 0;
    virtual TColor BrushColor() const = 0;

protected:
    ~CanvasHost() = default;
};

enum class TPenStyle { psSolid, psDot };

struct TPen {
    TPenStyle Style { TPenStyle::psSolid };
    int Width { 1 };
    TColor Color { clBlack };
};

// Draws straight onto the window's visible pixels, over the background and
// the graphic controls but never over a windowed control. It keeps nothing
// of what it drew, only the pen and its position, which outlive repaints.
class TCanvas {
public:
    explicit TCanvas(CanvasHost& host)
        : m_host(host)
    {
    }

    TPen Pen;

    TPoint PenPos() const { return m_pen_pos; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);

    // While held, lines are kept instead of drawn, to be drawn on top of a
    // repaint that is about to cover their place: a tick the loop delivers
    // ahead of a full repaint must not have its line painted over at once.
    void Hold();
    // Draws the lines kept since Hold, with the pens they were drawn with.
    void Release();
    bool Holding() const { return m_holding; }
    // Forgets the lines kept so far.
    void DropHeld() { m_held.clear(); }

    // The parts of the window drawn on since the last ClearDamage, which the
    // window then presents. A long diagonal line is a few boxes along it,
    // not one box around it.
    const std::vector<TRect>& Damage() const { return m_damage; }
    void ClearDamage() { m_damage.clear(); }

    // How far the pixels of a line drawn with a pen of `pen_width` can lie
    // beyond its end points (Painter::PenLineReach); its damage reaches that
    // far around them.
    static int LineReach(int pen_width);

private:
    struct HeldLine {
        TPoint from;
        TPoint to;
        TPen pen;
    };

    void Draw(TPoint from, TPoint to, const TPen& pen);
    void AddDamage(const TRect& box);

    CanvasHost& m_host;
    TPoint m_pen_pos;
    std::vector<TRect> m_damage;
    bool m_holding { false };
    std::vector<HeldLine> m_held;
};
