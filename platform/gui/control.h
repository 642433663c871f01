#pragma once

#include "backend/backend.h"
#include "gfx/geometry.h"
#include "gui/component.h"

#include "gfx/painter.h"

class TControl;

enum class TAlign { alNone, alClient };

// What a control asks of the window it lies on, which serves it (as the
// window serves its canvas through CanvasHost), so that a control knows
// nothing else of it.
class ControlParent {
public:
    virtual void InsertControl(TControl* control) = 0;
    virtual void RemoveControl(TControl* control) = 0;
    virtual void ControlHidden(TControl* control) = 0;
    virtual void Realign() = 0;
    virtual TRect ClientRect() const = 0;
    // The client area once shown as the design asks (see TForm).
    virtual TRect ShownClientRect() const = 0;
    virtual void InvalidateRect(const TRect& area) = 0;
    virtual TControl* ActiveControl() const = 0;
    virtual void SetActiveControl(TControl* control) = 0;

protected:
    ~ControlParent() = default;
};

// A control placed on the main window. Graphic controls (labels, the
// picture) are painted by the window; windowed controls (the button, the
// media player) lie on top of it and are never drawn over.
class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    ControlParent* Parent() const { return m_parent; }
    void SetParent(ControlParent* parent);

    const TRect& BoundsRect() const { return m_bounds; }
    void SetBounds(int left, int top, int width, int height);
    int Left() const { return m_bounds.left; }
    int Top() const { return m_bounds.top; }
    int Width() const { return m_bounds.Width(); }
    int Height() const { return m_bounds.Height(); }

    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);
    bool Enabled() const { return m_enabled; }

    int TabOrder() const { return m_tab_order; }
    virtual bool IsWindowed() const { return false; }
    bool CanFocus() const { return IsWindowed() && m_visible && m_enabled && m_tab_stop; }

    void Invalidate();
    virtual void Paint(Painter&) { }
    // Done once the window is built, before anything is shown: whatever its
    // first paint would otherwise pay for (a text control's face and glyphs).
    virtual void WarmUp() { }
    // The screen's logical resolution changed (a scale changed while the
    // program runs): fonts sized in points follow it.
    virtual void ResolutionChanged() { }

    // Input that reaches a focused windowed control; true when used.
    virtual bool KeyDown(std::uint16_t, TShiftState) { return false; }
    virtual void MouseDown(int, int) { }
    virtual void MouseUp(int, int) { }
    virtual void CancelMouseCapture() { }

    void SetProperty(std::string_view name, const PropertyValue& value) override;

protected:
    // Called when the bounds were changed (by alignment or by a setter).
    virtual void BoundsChanged() { }

    bool m_tab_stop { false };

private:
    ControlParent* m_parent { nullptr };
    TRect m_bounds { 0, 0, 0, 0 };
    bool m_visible { true };
    bool m_enabled { true };
    TAlign m_align { TAlign::alNone };
    int m_tab_order { -1 };
};
