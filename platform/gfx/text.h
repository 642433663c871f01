#pragma once

#include "gfx/color.h"
#include "gfx/style.h"

#include <span>
#include <string>
#include <vector>

struct EngineLayout;

// The faces the program draws its text in: TrueType files of its own, in
// memory, registered once before anything is laid out. The show's text
// uses these alone, so it looks the same whatever fonts the machine has;
// the error box, which may show a path in any script, falls back on the
// machine's fonts for characters they lack. Returns why they could not be
// written (the C library's words, as "File too large"), empty when they
// were; without them, text is laid out in the machine's fonts.
std::string UseFaces(const std::vector<std::span<const unsigned char>>& faces);

// A block of text laid out once and drawn as often as needed: lines broken
// between words to a width, each line centred. Laying out is the costly
// part: Update lays out anew only when text, face, size or width changed,
// so owners call it before each use.
class TextBlock {
public:
    explicit TextBlock(FaceSource source = FaceSource::Own);
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    using Breaks = TextBreaks;
    using Lines = TextLines;
    // As `wrap_width`: one line per line of the text, no wrapping.
    static constexpr int kNoWrap = -1;
    void Update(const std::string& text, const TextStyle& font, int wrap_width, Breaks breaks = Breaks::BetweenWords,
        Lines lines = Lines::Centred);

    // Readies the font's face as the drawing engine needs, so that the first
    // text drawn in it costs what later ones do (cairo and pango draw every
    // printable character in it once, off screen).
    static void WarmUp(const TextStyle& font);

    int Width() const;
    int Height() const;

private:
    // Draws it (Painter::Text).
    friend class Painter;
    struct Key {
        std::string text;
        TextStyle font;
        int wrap_width { kNoWrap };
        Breaks breaks { Breaks::BetweenWords };
        Lines lines { Lines::Centred };
        bool operator==(const Key&) const = default;
    };

    EngineLayout* m_layout { nullptr };
    Key m_key;
    bool m_laid_out { false };
    int m_width { 0 };
    int m_height { 0 };
};
