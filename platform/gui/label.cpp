/*
 * Draws a caption inside the label's bounds and keeps finished layouts, so that a text shown again
 * needs no second one. A change of caption, font or bounds only asks for a repaint; the layout is
 * looked up or made when Paint needs it. PrepareCaption fills the same store ahead of time, which
 * helps only if caption, style and wrap width turn out equal to what Paint asks for.
 */
#include "gui/label.h"

#include "core/property.h"
#include "gui/property_reader.h"

#include <algorithm>

TLabel::TLabel(TComponent* owner)
    : TControl(owner)
{
    m_font.OnChange = [this] { TextChanged(); };
}

void TLabel::TextChanged() { Invalidate(); }

void TLabel::SetCaption(std::string caption)
{
    if (Assign(m_caption, std::move(caption)))
        TextChanged();
}

void TLabel::SetLayout(TTextLayout layout)
{
    if (Assign(m_layout_kind, layout))
        Invalidate();
}

TextStyle TLabel::StyleAtSize(int points) const
{
    // A scratch font takes the size, so m_font and its OnChange stay untouched. The colour is not
    // copied because Paint hands it over separately.
    TFont font;
    font.SetName(m_font.Name());
    font.SetStyle(m_font.Style());
    font.SetSize(points);
    return font.LayoutStyle();
}

void TLabel::WarmUpSize(int points) { TextBlock::WarmUp(StyleAtSize(points)); }

void TLabel::PrepareCaption(const std::string& caption, int points)
{
    int width = Align() == TAlign::alClient && Parent() ? Parent()->ShownClientRect().Width() : Width();
    LaidOut(caption, StyleAtSize(points), WrapWidth(width));
}

TextBlock& TLabel::LaidOut(const std::string& caption, const TextStyle& style, int wrap_width)
{
    ++m_uses;
    auto same = std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptText& kept) {
        return kept.wrap_width == wrap_width && kept.style == style && kept.caption == caption;
    });
    if (same != m_kept.end()) {
        same->last_use = m_uses;
        return *same->text;
    }
    // The blocks live on the heap, so m_text survives a growing vector. A recycled slot gives its
    // block to another text, so m_text must be fetched anew through EnsureLayout before use.
    KeptText* slot = nullptr;
    if (m_kept.size() < kMostKept)
        slot = &m_kept.emplace_back(KeptText { caption, style, wrap_width, m_uses, std::make_unique<TextBlock>() });
    else {
        // With last uses of 5, 2 and 9 the entry with 2 gives way; its TextBlock is moved back
        // into the slot and used again.
        slot = &*std::min_element(
            m_kept.begin(), m_kept.end(), [](const KeptText& a, const KeptText& b) { return a.last_use < b.last_use; });
        *slot = { caption, style, wrap_width, m_uses, std::move(slot->text) };
    }
    slot->text->Update(caption, style, wrap_width);
    ++m_layouts_made;
    return *slot->text;
}

// Without word wrap the width passed is kNoWrap, so resizing the label finds the same layout
// again.
void TLabel::EnsureLayout() { m_text = &LaidOut(m_caption, m_font.LayoutStyle(), WrapWidth(Width())); }

int TLabel::TextTop()
{
    EnsureLayout();
    // Negative when the text is taller than the label: height 100 and text height 140 give -40, so
    // tlCenter starts at -20 and tlBottom at -40.
    int spare = Height() - m_text->Height();
    switch (m_layout_kind) {
    case TTextLayout::tlTop:
        return 0;
    case TTextLayout::tlCenter:
        return spare / 2;
    case TTextLayout::tlBottom:
        return spare;
    }
    return 0;
}

void TLabel::Paint(Painter& painter)
{
    if (m_caption.empty())
        return;
    if (!m_transparent)
        painter.FillRect(BoundsRect(), m_color);
    // TextTop also brings m_text up to date, so it has to run before the widths below are read.
    int top = Top() + TextTop();
    int left = Left();
    if (!m_word_wrap) {
        if (m_alignment == TAlignment::taCenter)
            left += (Width() - m_text->Width()) / 2;
        else if (m_alignment == TAlignment::taRightJustify)
            left += Width() - m_text->Width();
    }
    painter.Text(*m_text, left, top, m_font.Color());
}

void TLabel::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "Caption")
        SetCaption(TextValue(name, value));
    else if (name.starts_with("Font."))
        m_font.SetProperty(name.substr(5), value);
    else if (name == "Layout") {
        static constexpr EnumName<TTextLayout> names[] = { { "tlTop", TTextLayout::tlTop },
            { "tlCenter", TTextLayout::tlCenter }, { "tlBottom", TTextLayout::tlBottom } };
        SetLayout(EnumValue(name, value, names));
    } else if (name == "Alignment") {
        static constexpr EnumName<TAlignment> names[] = { { "taLeftJustify", TAlignment::taLeftJustify },
            { "taCenter", TAlignment::taCenter }, { "taRightJustify", TAlignment::taRightJustify } };
        m_alignment = EnumValue(name, value, names);
        TextChanged();
    } else if (name == "WordWrap") {
        m_word_wrap = BoolValue(name, value);
        TextChanged();
    } else if (name == "Transparent") {
        m_transparent = BoolValue(name, value);
        Invalidate();
    } else if (name == "AutoSize")
        BoolValue(name, value); // overruled by the client alignment
    else if (name == "Color")
        m_color = ColorValue(name, value);
    else if (name == "ParentColor")
        BoolValue(name, value); // the colour shows only on an opaque label
    else if (name == "ParentFont")
        BoolValue(name, value); // the design always gives the labels their own font
    else
        TControl::SetProperty(name, value);
}
