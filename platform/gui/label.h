#pragma once

#include "gfx/color.h"
#include "gfx/text.h"
#include "gui/control.h"
#include "gui/font.h"

#include <string>

enum class TTextLayout { tlTop, tlCenter, tlBottom };
enum class TAlignment { taLeftJustify, taCenter, taRightJustify };

// A transparent caption: text in its font and colour, broken into lines
// that fit its width, centred, and placed at the top, middle or bottom.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    TFont& Font() { return m_font; }
    const TFont& Font() const { return m_font; }
    TTextLayout Layout() const { return m_layout_kind; }
    void SetLayout(TTextLayout layout);

    void Paint(Painter& painter) override;
    void WarmUp() override { TextLayout::WarmUp(m_font.LayoutStyle()); }
    void ResolutionChanged() override { m_font.ResolutionChanged(); }
    // Its face's glyphs drawn once at that size in points, which a cue will
    // set: the first text at a size then costs what later ones do.
    void WarmUpSize(int points);
    void SetProperty(std::string_view name, const PropertyValue& value) override;

    // Top edge of the text block within the label; exposed for tests.
    int TextTop();

protected:
    void BoundsChanged() override { TextChanged(); }

private:
    void TextChanged();
    void EnsureLayout();

    std::string m_caption;
    TFont m_font;
    TTextLayout m_layout_kind { TTextLayout::tlTop };
    TAlignment m_alignment { TAlignment::taLeftJustify };
    bool m_word_wrap { false };
    bool m_transparent { false };
    TColor m_color { clFuchsia };

    TextLayout m_text;
};
