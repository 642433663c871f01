#pragma once

#include <string>

// How text and lines look: the values that gfx's classes take, and hand on
// to the drawing engine (engine.h).

// A face and its size, as text is laid out in it.
struct TextStyle {
    std::string family; // of one of the faces (UseFaces), or of the machine's
    int pixels { 0 }; // the em size
    bool bold { false };
    bool operator==(const TextStyle&) const = default;
};

// Where a text's faces come from.
enum class FaceSource { Own, OwnThenSystem };

// How lines are broken at the wrap width: between words only (a word wider
// than the width stands alone), or inside a word too when it is wider than
// the width (a long path).
enum class TextBreaks { BetweenWords, InsideLongWords };
enum class TextLines { Centred, FromTheLeft };

// How a pen line is drawn: a solid stroke of its width with round ends, or
// one pixel wide, dotted in its colour over gaps of another.
enum class LineStyle { Solid, Dotted };
