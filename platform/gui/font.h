#pragma once

#include "gfx/color.h"
#include "gfx/text.h"
#include "gui/design.h"

#include <functional>
#include <optional>
#include <string>

enum class TFontStyle { Normal, Bold };

// A font as the design stores it: a face name and a character height in
// pixels (negative: the height without internal leading). The size in points
// is derived through the screen's logical resolution.
class TFont {
public:
    std::function<void()> OnChange;

    const std::string& Name() const { return m_name; }
    void SetName(std::string name);
    int Height() const { return m_height; }
    void SetHeight(int height);
    int Size() const;
    void SetSize(int points);
    // The screen's logical resolution changed: a size given in points is
    // that size at the new resolution; a height given in pixels stays.
    void ResolutionChanged();
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TFontStyle Style() const { return m_style; }
    void SetStyle(TFontStyle style);

    // The em size in pixels that the text renderer is given.
    int PixelSize() const;
    // The face and size to lay text out in: the face that stands in for the
    // design's font name (UseFaceFor), at PixelSize.
    TextStyle LayoutStyle() const;

    // Applies "Font.X" properties of a design (the prefix already removed).
    void SetProperty(std::string_view name, const PropertyValue& value);

private:
    void Changed();

    std::string m_name { "MS Sans Serif" };
    int m_height { -11 };
    std::optional<int> m_points;
    TColor m_color { clWindowText };
    TFontStyle m_style { TFontStyle::Normal };
};

// The face that stands in for a design's font name, which the program
// chooses ("System" is a font of Windows); a name without one stands for
// itself.
void UseFaceFor(std::string design_name, std::string family);

// Rounds a × b / c to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

TColor ColorValue(std::string_view property, const PropertyValue& value);
