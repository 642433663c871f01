#pragma once

#include "backend/surface.h"

#include <span>
#include <vector>

// A window's own pixels on screen. Reset() after the window changed size:
// the pixels are made anew at the next use.
class WindowPixels : public Surface {
public:
    virtual void Reset() = 0;
    // Makes the pixels for the window's present size now rather than at
    // the first drawing.
    virtual void Make() = 0;
    // Time to spare before the next tick: whatever the next drawing would
    // otherwise do first is done now.
    virtual void ReadyNextDrawing() { }
    // Device pixels per unit of the window system's pointer positions:
    // above 1 where a compositor shows the window at a scale.
    virtual double PointerScale() { return 1.0; }
};

// Pixels that follow the window's size, as both kinds below do: the size
// is read afresh at each call, and a present shows the parts of its areas
// that lie on the window.
class SizedWindowPixels : public WindowPixels {
public:
    int Width() const override
    {
        const_cast<SizedWindowPixels*>(this)->Refresh();
        return m_width;
    }
    int Height() const override
    {
        const_cast<SizedWindowPixels*>(this)->Refresh();
        return m_height;
    }
    using Surface::Present;
    void Present(std::span<const TRect> areas) final;

protected:
    // Brings the pixels to the window's present size, making them anew
    // where it changed.
    virtual void Refresh() = 0;
    // Whether there are pixels to show (none while making them failed).
    virtual bool Drawn() const = 0;
    // Shows these parts, each within the window, and at least one.
    virtual void Show(std::span<const TRect> parts) = 0;

    int m_width { 0 };
    int m_height { 0 };

private:
    std::vector<TRect> m_parts;
};
