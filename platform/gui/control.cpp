#include "gui/control.h"

#include "core/property.h"
#include "gui/property_reader.h"

TControl::TControl(TComponent* owner)
    : TComponent(owner)
{
}

TControl::~TControl()
{
    if (m_parent) {
        Invalidate();
        m_parent->RemoveControl(this);
    }
}

void TControl::SetParent(ControlParent* parent)
{
    if (m_parent == parent)
        return;
    if (m_parent)
        m_parent->RemoveControl(this);
    m_parent = parent;
    if (m_parent) {
        m_parent->InsertControl(this);
        m_parent->Realign();
        Invalidate();
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    TRect bounds = Bounds(left, top, width, height);
    if (m_parent && m_visible && m_align == TAlign::alClient)
        bounds = m_parent->ClientRect();
    if (bounds == m_bounds)
        return;
    Invalidate();
    m_bounds = bounds;
    BoundsChanged();
    Invalidate();
}

void TControl::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    if (!visible) {
        Invalidate();
        m_visible = false;
        if (m_parent)
            m_parent->ControlHidden(this);
        return;
    }
    m_visible = true;
    if (m_parent)
        m_parent->Realign();
    Invalidate();
}

void TControl::SetAlign(TAlign align)
{
    if (!Assign(m_align, align))
        return;
    if (m_parent)
        m_parent->Realign();
}

void TControl::Invalidate()
{
    if (m_parent && m_visible)
        m_parent->InvalidateRect(m_bounds);
}

void TControl::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "Left")
        SetBounds(int(IntValue(name, value)), Top(), Width(), Height());
    else if (name == "Top")
        SetBounds(Left(), int(IntValue(name, value)), Width(), Height());
    else if (name == "Width")
        SetBounds(Left(), Top(), int(IntValue(name, value)), Height());
    else if (name == "Height")
        SetBounds(Left(), Top(), Width(), int(IntValue(name, value)));
    else if (name == "Visible")
        SetVisible(BoolValue(name, value));
    else if (name == "Enabled")
        m_enabled = BoolValue(name, value);
    else if (name == "Align") {
        static constexpr EnumName<TAlign> names[] = { { "alNone", TAlign::alNone }, { "alClient", TAlign::alClient } };
        SetAlign(EnumValue(name, value, names));
    } else if (name == "TabOrder")
        m_tab_order = int(IntValue(name, value));
    else if (name == "TabStop")
        m_tab_stop = BoolValue(name, value);
    else
        TComponent::SetProperty(name, value);
}
