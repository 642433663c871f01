#pragma once

#include "cairo_types.h"
#include "color.h"

#include <span>
#include <string>
#include <vector>

// A face and its size, as text is laid out in it.
struct TextStyle {
    std::string family; // of one of the faces (UseFaces), or of the machine's
    int pixels { 0 }; // the em size
    bool bold { false };
    bool operator==(const TextStyle&) const = default;
};

// The faces the program draws its text in: TrueType files of its own, in
// memory, registered once before anything is laid out. The show's text
// uses these alone, so it looks the same whatever fonts the machine has;
// the error box, which may show a path in any script, falls back on the
// machine's fonts for characters they lack. Returns why they could not be
// written (the C library's words, as "File too large"), empty when they
// were; without them, text is laid out in the machine's fonts.
std::string UseFaces(const std::vector<std::span<const unsigned char>>& faces);

// Where a text's faces come from.
enum class FaceSource { Own, OwnThenSystem };

// A block of text laid out once and drawn as often as needed: lines broken
// between words to a width, each line centred. Laying out is the costly
// part: Update lays out anew only when text, face, size or width changed,
// so owners call it before each use.
class TextLayout {
public:
    explicit TextLayout(FaceSource source = FaceSource::Own);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // How lines are broken at the wrap width: between words only (a word
    // wider than the width stands alone), or inside a word too when it is
    // wider than the width (a long path).
    enum class Breaks { BetweenWords, InsideLongWords };
    enum class Lines { Centred, FromTheLeft };
    // As `wrap_width`: one line per line of the text, no wrapping.
    static constexpr int kNoWrap = -1;
    void Update(const std::string& text, const TextStyle& font, int wrap_width, Breaks breaks = Breaks::BetweenWords,
        Lines lines = Lines::Centred);

    // Loads the font's face and draws every printable character in it once,
    // off screen, so that the first text drawn in it costs what later ones do.
    static void WarmUp(const TextStyle& font);

    int Width() const;
    int Height() const;
    // Draws with the block's top-left corner at (x, y); with a wrap width,
    // x is the left edge of the box the lines are centred in.
    void Draw(cairo_t* cr, int x, int y, TColor color) const;

private:
    struct Key {
        std::string text;
        TextStyle font;
        int wrap_width { kNoWrap };
        Breaks breaks { Breaks::BetweenWords };
        Lines lines { Lines::Centred };
        bool operator==(const Key&) const = default;
    };

    PangoLayout* m_layout { nullptr };
    Key m_key;
    bool m_laid_out { false };
    int m_width { 0 };
    int m_height { 0 };
};
