#include "gui/font.h"

#include "core/property.h"
#include "gui/property_reader.h"
#include "gui/screen.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

int MulDiv(int a, int b, int c)
{
    std::int64_t product = std::int64_t(a) * b;
    std::int64_t half = std::llabs(c) / 2;
    bool negative = (product < 0) != (c < 0);
    std::int64_t q = (std::llabs(product) + half) / std::llabs(c);
    return int(negative ? -q : q);
}

void TFont::Changed()
{
    if (OnChange)
        OnChange();
}

void TFont::SetName(std::string name)
{
    if (Assign(m_name, std::move(name)))
        Changed();
}

void TFont::SetHeight(int height)
{
    m_points.reset();
    if (Assign(m_height, height))
        Changed();
}

int TFont::Size() const { return -MulDiv(m_height, 72, Screen->PixelsPerInch()); }

void TFont::SetSize(int points)
{
    SetHeight(-MulDiv(points, Screen->PixelsPerInch(), 72));
    m_points = points;
}

void TFont::ResolutionChanged()
{
    if (auto points = m_points)
        SetSize(*points);
}

void TFont::SetColor(TColor color)
{
    if (Assign(m_color, color))
        Changed();
}

void TFont::SetStyle(TFontStyle style)
{
    if (Assign(m_style, style))
        Changed();
}

namespace {
std::vector<std::pair<std::string, std::string>> g_faces;
}

void UseFaceFor(std::string design_name, std::string family)
{
    for (auto& [name, face] : g_faces) {
        if (name == design_name) {
            face = std::move(family);
            return;
        }
    }
    g_faces.emplace_back(std::move(design_name), std::move(family));
}

TextStyle TFont::LayoutStyle() const
{
    std::string family = m_name;
    for (auto& [name, face] : g_faces) {
        if (name == m_name)
            family = face;
    }
    return { family, PixelSize(), m_style == TFontStyle::Bold };
}

int TFont::PixelSize() const
{
    // A positive height includes the internal leading, about a seventh of
    // the cell for the faces we use.
    return m_height < 0 ? -m_height : MulDiv(m_height, 6, 7);
}

TColor ColorValue(std::string_view property, const PropertyValue& value)
{
    if (auto* number = std::get_if<std::int64_t>(&value))
        return TColor(*number);
    static constexpr EnumName<TColor> names[] = {
        { "clFuchsia", clFuchsia },
        { "clAqua", clAqua },
        { "clWhite", clWhite },
        { "clBlack", clBlack },
        { "clWindowText", clWindowText },
    };
    return EnumValue(property, value, names);
}

void TFont::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "Name")
        SetName(TextValue(name, value));
    else if (name == "Height")
        SetHeight(int(IntValue(name, value)));
    else if (name == "Size")
        SetSize(int(IntValue(name, value)));
    else if (name == "Color")
        SetColor(ColorValue(name, value));
    else if (name == "Style") {
        TFontStyle style = TFontStyle::Normal;
        for (auto item : SetValue(name, value).names) {
            if (item == "fsBold")
                style = TFontStyle::Bold;
            else
                ThrowBadValue(name, "fsBold or nothing");
        }
        SetStyle(style);
    } else if (name == "Charset") {
        // Only 8-bit texts are shown; the character set changes nothing.
        IdentValue(name, value);
    } else
        ThrowBadValue(name, "a property of TFont");
}
