#include "button.h"

#include "form.h"
#include "property.h"
#include "surface.h"

namespace {

constexpr TColor Grey(int level) { return TColor(level | (level << 8) | (level << 16)); }

void FillRect(cairo_t* cr, int x, int y, int w, int h)
{
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

}

TButton::TButton(TComponent* owner)
    : TControl(owner)
{
    m_tab_stop = true;
    m_font.OnChange = [this] {
        m_text_valid = false;
        Invalidate();
    };
}

void TButton::SetCaption(std::string caption)
{
    if (Assign(m_caption, std::move(caption))) {
        m_text_valid = false;
        Invalidate();
    }
}

bool TButton::Focused() const { return Parent() && Parent()->ActiveControl() == this; }

void TButton::Click()
{
    if (m_on_click)
        m_on_click(this);
}

void TButton::Paint(cairo_t* cr)
{
    int x = Left(), y = Top(), w = Width(), h = Height();
    // A raised face with a light top-left and a dark bottom-right edge,
    // sunk while pressed; the focused button has a black outer frame.
    SetSourceColor(cr, Grey(0));
    FillRect(cr, x, y, w, h);
    int inset = Focused() ? 1 : 0;
    int fx = x + inset, fy = y + inset, fw = w - 2 * inset, fh = h - 2 * inset;
    if (m_pressed) {
        SetSourceColor(cr, Grey(160));
        FillRect(cr, fx, fy, fw, fh);
        SetSourceColor(cr, Grey(240));
        FillRect(cr, fx + 1, fy + 1, fw - 2, fh - 2);
    } else {
        SetSourceColor(cr, Grey(255));
        FillRect(cr, fx, fy, fw - 1, fh - 1);
        SetSourceColor(cr, Grey(105));
        FillRect(cr, fx + 1, fy + 1, fw - 2, fh - 2);
        SetSourceColor(cr, Grey(227));
        FillRect(cr, fx + 1, fy + 1, fw - 3, fh - 3);
        SetSourceColor(cr, Grey(240));
        FillRect(cr, fx + 2, fy + 2, fw - 4, fh - 4);
    }

    if (!m_text_valid) {
        m_text.Update(m_caption, m_font, -1);
        m_text_valid = true;
    }
    int shift = m_pressed ? 1 : 0;
    m_text.Draw(cr, x + (w - m_text.Width()) / 2 + shift, y + (h - m_text.Height()) / 2 + shift, m_font.Color());

    if (Focused()) {
        static const double dash[] = { 1.0 };
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1);
        cairo_set_dash(cr, dash, 1, 0);
        SetSourceColor(cr, Grey(0));
        cairo_rectangle(cr, x + 4.5, y + 4.5, w - 9, h - 9);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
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
