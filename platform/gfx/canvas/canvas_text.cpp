#include "gfx/canvas/canvas2d.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The engine's text on Canvas 2D: the faces registered with the browser from the
// program's own bytes (FontFace), laid out and drawn by the page's script
// as pango does on the desktop: lines broken between words, each glyph on a
// whole pixel, the line as high as the face's ascent and descent.

namespace {

std::uint32_t Read32(std::span<const unsigned char> b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8)
        | b[at + 3];
}

std::uint16_t Read16(std::span<const unsigned char> b, std::size_t at)
{
    return std::uint16_t((b[at] << 8) | b[at + 1]);
}

// A name of the face from its TrueType name table (1: the family, 2: the
// style), in the Windows Unicode or the Macintosh Roman record.
std::optional<std::string> FaceName(std::span<const unsigned char> face, int wanted)
{
    if (face.size() < 12)
        return {};
    std::size_t tables = Read16(face, 4);
    if (12 + tables * 16 > face.size())
        return {};
    for (std::size_t i = 0; i < tables; ++i) {
        std::size_t record = 12 + i * 16;
        if (std::string_view(reinterpret_cast<const char*>(face.data() + record), 4) != "name")
            continue;
        std::size_t at = Read32(face, record + 8);
        std::size_t length = Read32(face, record + 12);
        if (at > face.size() || length > face.size() - at || length < 6)
            return {};
        auto table = face.subspan(at, length);
        std::size_t count = Read16(table, 2);
        std::size_t strings = Read16(table, 4);
        for (std::size_t n = 0; n < count && 6 + n * 12 + 12 <= table.size(); ++n) {
            std::size_t entry = 6 + n * 12;
            int platform = Read16(table, entry);
            int name = Read16(table, entry + 6);
            std::size_t size = Read16(table, entry + 8);
            std::size_t offset = strings + Read16(table, entry + 10);
            if (name != wanted || offset > table.size() || size > table.size() - offset)
                continue;
            std::string text;
            if (platform == 3) {
                for (std::size_t c = 0; c + 1 < size; c += 2) {
                    unsigned code = Read16(table, offset + c);
                    text += code < 0x80 ? char(code) : '?';
                }
                return text;
            }
            if (platform == 1) {
                for (std::size_t c = 0; c < size; ++c)
                    text += char(table[offset + c]);
                return text;
            }
        }
    }
    return {};
}

}

namespace Engine {

std::string UseFaces(const std::vector<std::span<const unsigned char>>& faces)
{
    for (auto bytes : faces) {
        auto family = FaceName(bytes, 1);
        auto style = FaceName(bytes, 2);
        if (!family)
            continue;
        bool bold = style && style->find("Bold") != std::string::npos;
        sfd_add_face(family->c_str(), bold, bytes.data(), int(bytes.size()));
    }
    // The page hands the bytes over as they are: nothing to write.
    return {};
}

EngineLayout* NewLayout(FaceSource) { return new EngineLayout { sfd_layout_new() }; }

void FreeLayout(EngineLayout* layout)
{
    sfd_layout_free(layout->layout);
    delete layout;
}

Extent LayOut(EngineLayout* layout, const std::string& text, const TextStyle& font, int wrap_width, TextBreaks breaks,
    TextLines lines)
{
    Extent extent;
    sfd_layout_update(layout->layout, text.c_str(), font.family.c_str(), font.pixels, font.bold, wrap_width,
        breaks == TextBreaks::InsideLongWords, lines == TextLines::Centred, &extent.width, &extent.height);
    return extent;
}

void DrawText(EngineContext* context, const EngineLayout* layout, int x, int y, TColor color)
{
    sfd_layout_draw(context->canvas, layout->layout, x, y, color);
}

// The browser loads a face's glyphs as it first draws them, from memory
// already: nothing is gained by drawing them beforehand.
void WarmUp(const TextStyle&) { }

}
