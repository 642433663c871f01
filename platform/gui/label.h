#pragma once

#include "gfx/color.h"
#include "gfx/text.h"
#include "gui/control.h"
#include "gui/font.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    void WarmUp() override { TextBlock::WarmUp(m_font.LayoutStyle()); }
    void ResolutionChanged() override { m_font.ResolutionChanged(); }
    // Its face's glyphs drawn once at that size in points, which a cue will
    // set: the first text at a size then costs what later ones do.
    void WarmUpSize(int points);
    // Lays the caption out now at that size in points, at the width the
    // label will have once the window is shown, and keeps it: a cue that
    // later shows that caption at that size only picks it.
    void PrepareCaption(const std::string& caption, int points);
    // How many times the label laid a text out, prepared or not.
    std::uint64_t LayoutsMade() const { return m_layouts_made; }
    void SetProperty(std::string_view name, const PropertyValue& value) override;

    // Top edge of the text block within the label; exposed for tests.
    int TextTop();

protected:
    void BoundsChanged() override { TextChanged(); }

private:
    void TextChanged();
    void EnsureLayout();
    int WrapWidth(int width) const { return m_word_wrap ? width : TextBlock::kNoWrap; }
    // The label's face at that size in points.
    TextStyle StyleAtSize(int points) const;
    // The laid-out text for these, from the kept ones or laid out anew.
    TextBlock& LaidOut(const std::string& caption, const TextStyle& style, int wrap_width);

    std::string m_caption;
    TFont m_font;
    TTextLayout m_layout_kind { TTextLayout::tlTop };
    TAlignment m_alignment { TAlignment::taLeftJustify };
    bool m_word_wrap { false };
    bool m_transparent { false };
    TColor m_color { clFuchsia };

    struct KeptText {
        std::string caption;
        TextStyle style;
        int wrap_width { TextBlock::kNoWrap };
        std::uint64_t last_use { 0 };
        std::unique_ptr<TextBlock> text;
    };
    // Every caption of the show at its size, with room to spare; beyond
    // this the one used longest ago is laid out anew.
    static constexpr std::size_t kMostKept = 64;
    std::vector<KeptText> m_kept;
    std::uint64_t m_uses { 0 };
    std::uint64_t m_layouts_made { 0 };
    TextBlock* m_text { nullptr };
};
