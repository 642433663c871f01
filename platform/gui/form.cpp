/*
 * Keeps the main window's state and its list of controls, gathers what needs repainting, paints it
 * in layers and hands keys and mouse presses to the controls. Changes only widen one invalid
 * rectangle; PaintInvalid later draws and presents it, and PresentCanvas sends out what the canvas
 * drew between paints. While m_showing is false, DrawingSurface is null and ClientRect answers
 * with the design's size, so Show and Restored set it first and align the controls afterwards.
 */
#include "gui/form.h"

#include "backend/surface.h"
#include "core/exception.h"
#include "core/property.h"
#include "core/scope_exit.h"
#include "core/trace.h"
#include "gfx/painter.h"
#include "gui/property_reader.h"
#include "gui/ui_loop.h"

#include <algorithm>

TForm::TForm(TComponent* owner, const DesignObject& design)
    : TComponent(owner)
    , m_design(design)
{
}

Backend& TForm::GetBackend() const { return RunningLoop().GetBackend(); }

TForm::~TForm()
{
    if (m_has_handle)
        GetBackend().DestroyMainWindow();
    // With this off, ClientRect no longer asks the backend for a surface, so a control that calls
    // back into the form while it is being deleted gets the design's size and not the window just
    // destroyed.
    m_showing = false;
    // Windowed controls go first, then the graphic ones, each the most
    // recently created first; the other components after them.
    for (bool windowed : { true, false }) {
        for (auto it = Components().rbegin(); it != Components().rend();) {
            auto* control = dynamic_cast<TControl*>(*it);
            if (control && control->IsWindowed() == windowed) {
                delete control;
                // The walk relies on a deleted control leaving Components(). The old iterator
                // cannot be used after that, so the search starts again from the newest component.
                it = Components().rbegin();
            } else
                ++it;
        }
    }
    DestroyComponents();
}

void TForm::Loaded()
{
    Realign();
    WarmUp();
    if (m_on_create) {
        // A failure of OnCreate is shown at once and the window is still
        // made: the loop's error sink is the application's error box.
        try {
            m_on_create(this);
        } catch (...) {
            if (UiLoop* loop = Loop())
                loop->Report(std::current_exception());
            else
                throw;
        }
    }
}

void TForm::ResolutionChanged()
{
    m_font.ResolutionChanged();
    for (auto* control : m_controls)
        control->ResolutionChanged();
}

void TForm::WarmUp()
{
    for (auto* control : m_controls)
        control->WarmUp();
}

std::optional<TMethod> TForm::MethodAddress(std::string_view) { return std::nullopt; }

bool TForm::BindField(std::string_view, TComponent*) { return false; }

void TForm::SetColor(TColor color)
{
    if (Assign(m_color, color))
        InvalidateAll();
}

TRect TForm::ClientRect() const
{
    if (Surface* surface = DrawingSurface())
        return { 0, 0, surface->Width(), surface->Height() };
    return { 0, 0, m_normal_bounds.Width(), m_normal_bounds.Height() };
}

TRect TForm::ShownClientRect() const
{
    // For a design of 320 by 240 that asks for wsMaximized on a screen of 1920 by 1080, ClientRect
    // still gives 320 by 240 before the window is shown, while this gives 1920 by 1080.
    if (m_showing || m_window_state != TWindowState::wsMaximized)
        return ClientRect();
    return { 0, 0, GetBackend().ScreenWidth(), GetBackend().ScreenHeight() };
}

void TForm::SetActiveControl(TControl* control)
{
    if (m_active_control == control)
        return;
    if (m_active_control)
        m_active_control->Invalidate();
    m_active_control = control;
    if (m_active_control)
        m_active_control->Invalidate();
}

TControl* TForm::FirstFocusable() const
{
    TControl* first = nullptr;
    for (auto* control : m_controls) {
        // The strict comparison leaves a tie to the control inserted first: with tab orders 2, 1
        // and 1 the second control is chosen.
        if (control->CanFocus() && (!first || control->TabOrder() < first->TabOrder()))
            first = control;
    }
    return first;
}

void TForm::CreateHandle()
{
    if (m_has_handle)
        return;
    GetBackend().CreateMainWindow(m_normal_bounds);
    m_has_handle = true;
}

void TForm::Show(TWindowState state)
{
    CreateHandle();
    // Showing paints everything anew, over no line.
    ScopeExit keep([this, was = m_keep_held] { m_keep_held = was; });
    // ClientResized below invalidates the whole client area, which would make InvalidateRect drop
    // the held canvas lines. The guard puts the former value back even when a call here throws.
    m_keep_held = true;
    WindowShow shown = GetBackend().ShowMainWindow(
        state == TWindowState::wsMinimized ? WindowShow::Minimized : WindowShow::Maximized);
    // A desktop that cannot keep a window minimised shows it as usual.
    m_window_state = shown == WindowShow::Minimized ? TWindowState::wsMinimized : TWindowState::wsMaximized;
    m_showing = shown != WindowShow::Minimized;
    ClientResized();
    if (m_showing)
        Activated();
}

void TForm::Restored()
{
    // Restored from the minimised start: the normal state, at the design's
    // position and size.
    m_window_state = TWindowState::wsNormal;
    m_showing = true;
    ClientResized();
}

Surface* TForm::DrawingSurface() const { return m_showing ? GetBackend().MainSurface() : nullptr; }

void TForm::InvalidateRect(const TRect& area)
{
    // Areas are cut to the client area before the comparison below, so one that reaches past the
    // edges still counts as a full repaint: on 800 by 600, an area from -10, -10 to 900, 700
    // becomes exactly the client area.
    TRect client = ClientRect();
    TRect part = area.Intersected(client);
    // Held lines this would paint over are dropped: they would not be seen.
    if (m_canvas.Holding() && !m_keep_held && part == client)
        m_canvas.DropHeld();
    m_invalid = m_invalid.United(part);
}

void TForm::PaintInvalid()
{
    Surface* surface = DrawingSurface();
    // The area is taken and cleared before anything is drawn, so an invalidation from within a
    // control's Paint stays for the next paint. With no surface the area is simply forgotten; Show
    // and Restored invalidate everything again.
    TRect area = m_invalid;
    m_invalid = {};
    if (!surface || area.IsEmpty())
        return;
    ++m_paint_count;
    [[maybe_unused]] auto draw_start = SFD_TRACE_NOW();

    {
        Painter painter(surface->Target());
        painter.ClipTo(area);
        // The fill and the graphic controls must leave out the windowed controls' rectangles.
        // Restore lifts that cut before the windowed controls are painted, which would otherwise
        // be clipped away themselves.
        ClipToWindowArea(painter, area);
        painter.Fill(m_color);
        PaintControls(painter, area, ControlKind::Graphic);
        painter.Restore();
        PaintControls(painter, area, ControlKind::Windowed);
    }
    // Lines kept while the loop delivered ticks ahead of this paint go on
    // top of it, into the same present.
    if (m_canvas.Holding())
        m_canvas.Release();
    surface->Target().Finish();
    [[maybe_unused]] auto present_start = SFD_TRACE_NOW();
    // What the canvas drew since the last present goes out with it.
    m_present.assign(1, area);
    // One present carries both the painted area and the canvas damage. Clearing the damage
    // afterwards keeps PresentCanvas from sending the same rectangles twice.
    m_present.insert(m_present.end(), m_canvas.Damage().begin(), m_canvas.Damage().end());
    m_canvas.ClearDamage();
    surface->Present(m_present);
    SFD_TRACE("paint", "-", present_start - draw_start, SFD_TRACE_NOW() - present_start);
}

void TForm::ClipToWindowArea(Painter& painter, const TRect& area) const
{
    // The windowed controls lie on top: nothing of the window's own is drawn
    // over them.
    std::vector<TRect> on_top;
    for (auto* control : m_controls) {
        if (control->IsWindowed() && control->Visible())
            on_top.push_back(control->BoundsRect());
    }
    painter.ClipToLeavingOut(area, on_top);
}

void TForm::PaintControls(Painter& painter, const TRect& area, ControlKind kind)
{
    bool windowed = kind == ControlKind::Windowed;
    for (auto* control : m_controls) {
        if (control->IsWindowed() != windowed || !control->Visible())
            continue;
        TRect r = control->BoundsRect().Intersected(area);
        if (r.IsEmpty())
            continue;
        painter.ClipTo(r);
        control->Paint(painter);
        painter.Restore();
    }
}

void TForm::PresentCanvas()
{
    const auto& damage = m_canvas.Damage();
    if (Surface* surface = DrawingSurface(); surface && !damage.empty()) {
        surface->Target().Finish();
        [[maybe_unused]] auto present_start = SFD_TRACE_NOW();
        surface->Present(damage);
#ifdef SFD_BENCH
        std::int64_t pixels = 0;
        for (auto& r : damage)
            pixels += std::int64_t(r.Width()) * r.Height();
        SFD_TRACE("linepresent", "-", SFD_TRACE_NOW() - present_start, pixels);
#endif
    }
    m_canvas.ClearDamage();
}

void TForm::KeyDown(std::uint16_t key, TShiftState shift)
{
    // The handler can swallow the key by setting it to 0; then neither the active control nor the
    // Tab handling sees it.
    if (m_key_preview && m_on_key_down) {
        m_on_key_down(this, key, shift);
        if (key == 0)
            return;
    }
    if (m_active_control) {
        if (m_active_control->KeyDown(key, shift))
            return;
    }
    if (key == VK_TAB) {
        // Focus moves among the focusable controls; the window itself is
        // never one of them.
        if (TControl* next = FirstFocusable())
            SetActiveControl(next);
        return;
    }
    // With KeyPreview the handler has had this key already, so it is left out here; without it the
    // handler is called only while no control is active.
    if (!m_active_control && !m_key_preview && m_on_key_down)
        m_on_key_down(this, key, shift);
}

void TForm::MouseDown(int x, int y)
{
    for (auto* control : m_controls) {
        if (control->IsWindowed() && control->Visible() && control->BoundsRect().Contains(x, y)) {
            control->MouseDown(x, y);
            return;
        }
    }
}

void TForm::MouseUp(int x, int y)
{
    // The release goes to every visible windowed control, wherever the pointer is, so one that was
    // pressed learns of it even after the pointer has left its bounds.
    for (auto* control : m_controls) {
        if (control->IsWindowed() && control->Visible())
            control->MouseUp(x, y);
    }
}

void TForm::CancelMouseCapture()
{
    for (auto* control : m_controls)
        control->CancelMouseCapture();
}

void TForm::Activated()
{
    if (!m_active_control)
        SetActiveControl(FirstFocusable());
}

void TForm::ClientResized()
{
    Realign();
    InvalidateAll();
}

bool TForm::Close()
{
    // No close query is assigned, so closing is always allowed.
    return true;
}

void TForm::InsertControl(TControl* control) { m_controls.push_back(control); }

void TForm::RemoveControl(TControl* control)
{
    // Cleared directly, since SetActiveControl would call Invalidate on a control that is on its
    // way out. The list does not own its controls, so erasing deletes nothing.
    if (m_active_control == control)
        m_active_control = nullptr;
    std::erase(m_controls, control);
}

void TForm::ControlHidden(TControl* control)
{
    if (m_active_control == control)
        SetActiveControl(nullptr);
}

void TForm::Realign()
{
    TRect client = ClientRect();
    for (auto* control : m_controls) {
        // Each visible alClient control gets the whole client area, so several of them lie over
        // each other. A hidden one keeps its old bounds until the next Realign that finds it
        // visible.
        if (control->Align() == TAlign::alClient && control->Visible())
            control->SetBounds(client.left, client.top, client.Width(), client.Height());
    }
}

// Left, Top, ClientWidth and ClientHeight each keep the other three values, so their order does
// not matter: Left 10 turns 0, 0, 320, 240 into 10, 0, 330, 240, and ClientWidth 400 then makes
// 10, 0, 410, 240. CreateHandle uses the result; a later change does not move the window.
void TForm::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "Color")
        SetColor(ColorValue(name, value));
    else if (name == "Left")
        m_normal_bounds = Bounds(
            int(IntValue(name, value)), m_normal_bounds.top, m_normal_bounds.Width(), m_normal_bounds.Height());
    else if (name == "Top")
        m_normal_bounds = Bounds(
            m_normal_bounds.left, int(IntValue(name, value)), m_normal_bounds.Width(), m_normal_bounds.Height());
    else if (name == "ClientWidth")
        m_normal_bounds
            = Bounds(m_normal_bounds.left, m_normal_bounds.top, int(IntValue(name, value)), m_normal_bounds.Height());
    else if (name == "ClientHeight")
        m_normal_bounds
            = Bounds(m_normal_bounds.left, m_normal_bounds.top, m_normal_bounds.Width(), int(IntValue(name, value)));
    else if (name == "WindowState") {
        static constexpr EnumName<TWindowState> names[] = { { "wsNormal", TWindowState::wsNormal },
            { "wsMinimized", TWindowState::wsMinimized }, { "wsMaximized", TWindowState::wsMaximized } };
        m_window_state = EnumValue(name, value, names);
    } else if (name == "BorderStyle") {
        // The window is always borderless; no other style is offered.
        static constexpr EnumName<int> names[] = { { "bsNone", 0 } };
        EnumValue(name, value, names);
    } else if (name == "BorderIcons") {
        if (!SetValue(name, value).names.empty())
            ThrowBadValue(name, "an empty set");
    } else if (name == "KeyPreview")
        m_key_preview = BoolValue(name, value);
    else if (name.starts_with("Font."))
        m_font.SetProperty(name.substr(5), value);
    else if (name == "Caption")
        TextValue(name, value); // the window has no title bar to show it
    else if (name == "HorzScrollBar.Visible" || name == "VertScrollBar.Visible" || name == "Scaled"
        || name == "OldCreateOrder") {
        // Never scroll bars, never rescaling, OnCreate after loading: the only
        // behaviour offered.
        if (BoolValue(name, value))
            ThrowBadValue(name, "False");
    } else if (name == "PixelsPerInch" || name == "TextHeight")
        IntValue(name, value); // without effect while Scaled is False
    else
        TComponent::SetProperty(name, value);
}

void TForm::SetEvent(std::string_view name, const TMethod& method)
{
    if (name == "OnCreate")
        m_on_create = NotifyMethod(name, method);
    else if (name == "OnKeyDown") {
        auto* handler = std::get_if<TKeyEvent>(&method);
        if (!handler)
            throw Exception("Invalid property value: OnKeyDown expects a key handler");
        m_on_key_down = *handler;
    } else
        TComponent::SetEvent(name, method);
}
