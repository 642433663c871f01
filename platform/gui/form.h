#pragma once

#include "gfx/color.h"
#include "gui/canvas.h"
#include "gui/component.h"
#include "gui/control.h"
#include "gui/font.h"
#include "gui/ui_loop.h"

#include <optional>
#include <vector>

class Surface;

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// The main window. Built from its design by Load(); paints itself when the
// loop asks: the invalid area is filled with Color, then the graphic
// controls are drawn in creation order, then the windowed controls on top.
// Its window and pixels come from the backend of its loop.
class TForm : public TComponent, public LoopWindow, public CanvasHost, public ControlParent {
public:
    TForm(TComponent* owner, const DesignObject& design);
    ~TForm() override;

    const DesignObject& DesignData() const { return m_design; }
    // After the whole design is applied (LoadDesign): the alignment, the
    // warm-up, then OnCreate.
    void Loaded();
    // Readies what the first drawings would otherwise do slowly (faces and
    // glyphs), before OnCreate starts anything timed.
    virtual void WarmUp();
    // The screen's logical resolution changed: the form's and its
    // controls' fonts follow it.
    void ResolutionChanged();

    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TCanvas& Canvas() { return m_canvas; }
    TFont& Font() { return m_font; }
    TWindowState WindowState() const { return m_window_state; }

    TRect ClientRect() const override;
    // The client area it will have once shown as its design asks: a
    // maximised window covers the screen. What is laid out before the
    // window is shown is laid out for this.
    TRect ShownClientRect() const override;
    const std::vector<TControl*>& Controls() const { return m_controls; }
    TControl* ActiveControl() const override { return m_active_control; }
    void SetActiveControl(TControl* control) override;

    // Native window.
    void CreateHandle();
    void Show(TWindowState state);
    void Restored();

    // The pixels to draw on, or null while the window shows none.
    Surface* DrawingSurface() const override;

    // Painting, driven by the message loop.
    void InvalidateRect(const TRect& area) override;
    void InvalidateAll() { InvalidateRect(ClientRect()); }
    bool PaintPending() const override { return m_showing && !m_invalid.IsEmpty(); }
    bool FullPaintPending() const override
    {
        return PaintPending() && m_invalid.Intersected(ClientRect()) == ClientRect();
    }
    void PaintInvalid() override;
    void PresentCanvas() override;
    void HoldCanvas() override { m_canvas.Hold(); }
    std::uint64_t PaintCount() const { return m_paint_count; }

    // Input and window events, routed here by the message loop.
    void KeyDown(std::uint16_t key, TShiftState shift);
    void MouseDown(int x, int y);
    void MouseUp(int x, int y);
    void CancelMouseCapture();
    void Activated();
    void ClientResized();
    // Asks the window to close; true when it may (nothing refuses here).
    bool Close();

    // Used by controls.
    void InsertControl(TControl* control) override;
    void RemoveControl(TControl* control) override;
    void ControlHidden(TControl* control) override;
    void Realign() override;

    // Clips to `area` less the windowed controls on top of it.
    void ClipToWindowArea(Painter& painter, const TRect& area) const override;
    TColor BrushColor() const override { return m_color; }

    void SetProperty(std::string_view name, const PropertyValue& value) override;
    void SetEvent(std::string_view name, const TMethod& method) override;

    // The window class's own handlers and fields, looked up by name as the
    // design is loaded.
    virtual std::optional<TMethod> MethodAddress(std::string_view name);
    virtual bool BindField(std::string_view name, TComponent* component);

private:
    Backend& GetBackend() const;
    TControl* FirstFocusable() const;
    enum class ControlKind { Graphic, Windowed };
    void PaintControls(Painter& painter, const TRect& area, ControlKind kind);

    const DesignObject& m_design;
    TColor m_color { clFuchsia };
    TFont m_font;
    TCanvas m_canvas { *this };
    TWindowState m_window_state { TWindowState::wsNormal };
    TRect m_normal_bounds { 0, 0, 320, 240 };
    bool m_key_preview { false };
    TNotifyEvent m_on_create;
    TKeyEvent m_on_key_down;

    std::vector<TControl*> m_controls;
    TControl* m_active_control { nullptr };
    bool m_has_handle { false };
    bool m_showing { false };
    TRect m_invalid;
    std::vector<TRect> m_present;
    std::uint64_t m_paint_count { 0 };
    bool m_keep_held { false };
};
