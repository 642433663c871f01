#include "gui/button.h"

#include "core/property.h"
#include "gui/property_reader.h"

namespace {

}

TButton::TButton(TComponent* owner)
    : TControl(owner)
{
    m_tab_stop = true;
    m_font.OnChange = [this] { Invalidate(); };
}

void TButton::SetCaption(std::string caption)
{
    if (Assign(m_caption, std::move(caption)))
        Invalidate();
}

bool TButton::Focused() const { return Parent() && Parent()->ActiveControl() == this; }

void TButton::Click()
{
    if (m_on_click)
        m_on_click(this);
}

namespace {

// The button's face and edges, the system's classic 3-D greys.
const TColor kFrame = Grey(0);
const TColor kHighlight = Grey(255);
const TColor kLight = Grey(227);
const TColor kShadow = Grey(160);
const TColor kDarkShadow = Grey(105);
const TColor kButtonFace = Grey(240);

}

void TButton::Paint(Painter& painter)
{
    int x = Left(), y = Top(), w = Width(), h = Height();
    // A raised face with a light top-left and a dark bottom-right edge,
    // sunk while pressed; the focused button has a black outer frame.
    painter.FillRect(Bounds(x, y, w, h), kFrame);
    int inset = Focused() ? 1 : 0;
    int fx = x + inset, fy = y + inset, fw = w - 2 * inset, fh = h - 2 * inset;
    if (m_pressed) {
        painter.FillRect(Bounds(fx, fy, fw, fh), kShadow);
        painter.FillRect(Bounds(fx + 1, fy + 1, fw - 2, fh - 2), kButtonFace);
    } else {
        painter.FillRect(Bounds(fx, fy, fw - 1, fh - 1), kHighlight);
        painter.FillRect(Bounds(fx + 1, fy + 1, fw - 2, fh - 2), kDarkShadow);
        painter.FillRect(Bounds(fx + 1, fy + 1, fw - 3, fh - 3), kLight);
        painter.FillRect(Bounds(fx + 2, fy + 2, fw - 4, fh - 4), kButtonFace);
    }

    m_text.Update(m_caption, m_font.LayoutStyle(), TextBlock::kNoWrap);
    int shift = m_pressed ? 1 : 0;
    painter.Text(m_text, x + (w - m_text.Width()) / 2 + shift, y + (h - m_text.Height()) / 2 + shift, m_font.Color());

    if (Focused())
        painter.DottedFrame(Bounds(x + 4, y + 4, w - 8, h - 8), kFrame);
}

bool TButton::KeyDown(std::uint16_t key, TShiftState shift)
{
    if ((key == VK_RETURN && (shift & (ssShift | ssAlt | ssCtrl)) == 0) || key == VK_SPACE) {
        Click();
        return true;
    }
    return false;
}

void TButton::MouseDown(int, int)
{
    if (Parent())
        Parent()->SetActiveControl(this);
    m_pressed = true;
    Invalidate();
}

void TButton::MouseUp(int x, int y)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    Invalidate();
    if (BoundsRect().Contains(x, y))
        Click();
}

void TButton::CancelMouseCapture()
{
    if (!m_pressed)
        return;
    m_pressed = false;
    Invalidate();
}

void TButton::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "Caption")
        SetCaption(TextValue(name, value));
    else if (name.starts_with("Font."))
        m_font.SetProperty(name.substr(5), value);
    else if (name == "ParentFont")
        BoolValue(name, value); // the design always gives the button its own font
    else
        TControl::SetProperty(name, value);
}

void TButton::SetEvent(std::string_view name, const TMethod& method)
{
    if (name == "OnClick")
        m_on_click = NotifyMethod(name, method);
    else
        TControl::SetEvent(name, method);
}
