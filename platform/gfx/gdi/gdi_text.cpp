#include "gfx/gdi/gdi_engine.h"

#include "core/wide_text.h"

#include <windows.h>
// The engine's own DrawText, not the system's macro for DrawTextW.
#undef DrawText

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

// The engine's text on GDI: the program's faces registered with the
// process alone (AddFontMemResourceEx), laid out here as pango lays out
// with hinted metrics (each glyph's advance a whole number of pixels, its
// kerning with the next included; lines broken between words to the wrap
// width; as high as the face's ascent and descent), and each glyph
// rendered by GDI as a grayscale coverage map (GetGlyphOutlineW,
// GGO_GRAY8_BITMAP), kept, and mixed into the target in the text's colour
// inside the clip. Never ClearType, whose coloured edges the program's
// other pictures do not have; and not ExtTextOutW with ANTIALIASED_QUALITY,
// which smooths only at the sizes the face's own table allows (Wine
// smooths DejaVu's captions not at all), where pango always does.

struct EngineLayout {
    struct Line {
        std::wstring text;
        std::vector<INT> advances;
        int width { 0 };
        int left { 0 };
    };
    std::vector<Line> lines;
    struct GdiFont* font { nullptr };
    int ascent { 0 };
    int line_height { 0 };
    int pixels { 0 };
};

namespace {

// A DC of its own for measuring and drawing, with the scratch section
// selected into it as drawing needs.
HDC MemoryDc()
{
    static HDC dc = CreateCompatibleDC(nullptr);
    return dc;
}

struct FontKey {
    std::string family;
    int pixels;
    bool bold;
    bool operator<(const FontKey& other) const
    {
        return std::tie(family, pixels, bold) < std::tie(other.family, other.pixels, other.bold);
    }
};

// One glyph's coverage, 0 to 64 a pixel, and where it lies from the pen on
// the baseline.
struct Glyph {
    int left { 0 };
    int top { 0 };
    int width { 0 };
    int height { 0 };
    int pitch { 0 };
    std::vector<unsigned char> coverage;
};

}

struct GdiFont {
    HFONT handle { nullptr };
    int ascent { 0 };
    int descent { 0 };
    std::map<std::pair<wchar_t, wchar_t>, int> kerning;
    std::map<wchar_t, Glyph> glyphs;

    const Glyph& GlyphOf(wchar_t c);
};

namespace {

// Fonts are made once per face and size, and live as long as the process.
GdiFont& FontFor(const TextStyle& style)
{
    static std::map<FontKey, GdiFont> fonts;
    FontKey key { style.family, style.pixels, style.bold };
    auto found = fonts.find(key);
    if (found != fonts.end())
        return found->second;
    GdiFont font;
    LOGFONTW description {};
    // Negative: the em size, as pango's absolute size is.
    description.lfHeight = -std::max(style.pixels, 1);
    description.lfWeight = style.bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = ANTIALIASED_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    std::wstring family = Widen(style.family);
    family.resize(std::min<std::size_t>(family.size(), LF_FACESIZE - 1));
    std::copy(family.begin(), family.end(), description.lfFaceName);
    font.handle = CreateFontIndirectW(&description);
    HDC dc = MemoryDc();
    HGDIOBJ old = SelectObject(dc, font.handle);
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    font.ascent = metrics.tmAscent;
    font.descent = metrics.tmDescent;
    DWORD pairs = GetKerningPairsW(dc, 0, nullptr);
    if (pairs > 0) {
        std::vector<KERNINGPAIR> table(pairs);
        pairs = GetKerningPairsW(dc, pairs, table.data());
        for (DWORD i = 0; i < pairs; ++i)
            font.kerning[{ table[i].wFirst, table[i].wSecond }] = table[i].iKernAmount;
    }
    SelectObject(dc, old);
    return fonts.emplace(key, std::move(font)).first->second;
}

// Each character's advance in whole pixels, its kerning with the next in it.
EngineLayout::Line Place(const GdiFont& font, const std::wstring& text)
{
    EngineLayout::Line line;
    line.text = text;
    if (text.empty())
        return line;
    HDC dc = MemoryDc();
    HGDIOBJ old = SelectObject(dc, font.handle);
    std::vector<INT> ends(text.size());
    SIZE size {};
    GetTextExtentExPointW(dc, text.c_str(), int(text.size()), 0, nullptr, ends.data(), &size);
    SelectObject(dc, old);
    int before = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int advance = ends[i] - before;
        before = ends[i];
        if (i + 1 < text.size()) {
            auto kern = font.kerning.find({ text[i], text[i + 1] });
            if (kern != font.kerning.end())
                advance += kern->second;
        }
        line.advances.push_back(advance);
        line.width += advance;
    }
    return line;
}

}

const Glyph& GdiFont::GlyphOf(wchar_t c)
{
    auto found = glyphs.find(c);
    if (found != glyphs.end())
        return found->second;
    Glyph glyph;
    HDC dc = MemoryDc();
    HGDIOBJ old = SelectObject(dc, handle);
    GLYPHMETRICS metrics {};
    const MAT2 identity { { 0, 1 }, { 0, 0 }, { 0, 0 }, { 0, 1 } };
    DWORD size = GetGlyphOutlineW(dc, c, GGO_GRAY8_BITMAP, &metrics, 0, nullptr, &identity);
    if (size != GDI_ERROR && size > 0) {
        glyph.coverage.resize(size);
        if (GetGlyphOutlineW(dc, c, GGO_GRAY8_BITMAP, &metrics, size, glyph.coverage.data(), &identity) != GDI_ERROR) {
            glyph.left = metrics.gmptGlyphOrigin.x;
            glyph.top = metrics.gmptGlyphOrigin.y;
            glyph.width = int(metrics.gmBlackBoxX);
            glyph.height = int(metrics.gmBlackBoxY);
            // Rows are whole double words.
            glyph.pitch = (glyph.width + 3) & ~3;
            if (std::size_t(glyph.pitch) * std::size_t(glyph.height) > glyph.coverage.size())
                glyph = {};
        } else {
            glyph = {};
        }
    }
    SelectObject(dc, old);
    return glyphs.emplace(c, std::move(glyph)).first->second;
}

namespace Engine {

void UseFaces(const std::vector<std::span<const unsigned char>>& faces)
{
    for (auto bytes : faces) {
        DWORD count = 0;
        // Private to the process: the machine's fonts are left as they are.
        AddFontMemResourceEx(const_cast<unsigned char*>(bytes.data()), DWORD(bytes.size()), nullptr, &count);
    }
}

// GDI falls back on the machine's fonts by itself; the show's faces are
// all the program's own.
EngineLayout* NewLayout(FaceSource) { return new EngineLayout; }

void FreeLayout(EngineLayout* layout) { delete layout; }

Extent LayOut(EngineLayout* layout, const std::string& text, const TextStyle& style, int wrap_width, TextBreaks breaks,
    TextLines lines)
{
    GdiFont& font = FontFor(style);
    layout->font = &font;
    layout->ascent = font.ascent;
    layout->line_height = font.ascent + font.descent;
    layout->pixels = style.pixels;
    layout->lines.clear();
    auto width_of = [&](const std::wstring& words) { return Place(font, words).width; };
    std::wstring all = Widen(text);
    std::size_t at = 0;
    while (true) {
        std::size_t end = all.find(L'\n', at);
        std::wstring paragraph = all.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        if (wrap_width < 0) {
            layout->lines.push_back(Place(font, paragraph));
        } else {
            std::wstring current;
            bool any = false;
            std::size_t from = 0;
            while (true) {
                std::size_t space = paragraph.find(L' ', from);
                std::wstring word
                    = paragraph.substr(from, space == std::wstring::npos ? std::wstring::npos : space - from);
                std::wstring tried = any ? current + L' ' + word : word;
                if (any && width_of(tried) > wrap_width) {
                    layout->lines.push_back(Place(font, current));
                    current = word;
                } else {
                    current = tried;
                }
                any = true;
                while (breaks == TextBreaks::InsideLongWords && current.size() > 1 && width_of(current) > wrap_width) {
                    std::size_t n = current.size() - 1;
                    while (n > 1 && width_of(current.substr(0, n)) > wrap_width)
                        --n;
                    layout->lines.push_back(Place(font, current.substr(0, n)));
                    current = current.substr(n);
                }
                if (space == std::wstring::npos)
                    break;
                from = space + 1;
            }
            layout->lines.push_back(Place(font, current));
        }
        if (end == std::wstring::npos)
            break;
        at = end + 1;
    }
    Extent extent;
    for (const auto& line : layout->lines)
        extent.width = std::max(extent.width, line.width);
    int box = wrap_width < 0 ? extent.width : wrap_width;
    for (auto& line : layout->lines) {
        int room = box - line.width;
        // Rounded down, as pango centres.
        line.left = lines == TextLines::Centred ? (room >= 0 ? room / 2 : -((-room + 1) / 2)) : 0;
    }
    extent.height = int(layout->lines.size()) * layout->line_height;
    return extent;
}

void DrawText(EngineContext* context, const EngineLayout* layout, int x, int y, TColor color)
{
    if (!context->target->data || !layout->font)
        return;
    auto& s = context->Now();
    int origin_x = int(std::lround(x * s.scale + s.x));
    int baseline = int(std::lround(y * s.scale + s.y)) + layout->ascent;
    std::uint32_t pixel = PixelOf(color);
    for (const auto& line : layout->lines) {
        int pen = origin_x + line.left;
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            const Glyph& glyph = layout->font->GlyphOf(line.text[i]);
            for (int row = 0; row < glyph.height; ++row) {
                const unsigned char* cover = glyph.coverage.data() + std::size_t(row) * glyph.pitch;
                for (int col = 0; col < glyph.width; ++col) {
                    if (cover[col])
                        context->Blend(pen + glyph.left + col, baseline - glyph.top + row, pixel,
                            std::min(255, cover[col] * 255 / 64));
                }
            }
            pen += line.advances[i];
        }
        baseline += layout->line_height;
    }
}

// GDI loads and renders a face's glyphs as it first draws them: every
// printable character is drawn once, off screen.
void WarmUp(const TextStyle& style)
{
    std::string all;
    for (char c = ' '; c <= '~'; ++c)
        all += c;
    EngineLayout* layout = NewLayout(FaceSource::Own);
    Extent extent = LayOut(layout, all, style, -1, TextBreaks::BetweenWords, TextLines::Centred);
    EngineTarget* scratch = NewTarget(std::clamp(extent.width, 1, 4096), std::clamp(extent.height, 1, 4096));
    EngineContext* context = Begin(scratch);
    DrawText(context, layout, 0, 0, clBlack);
    End(context);
    FreeTarget(scratch);
    FreeLayout(layout);
}

}
