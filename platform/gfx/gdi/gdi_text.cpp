#include "gfx/gdi/gdi_engine.h"

#include "core/wide_text.h"
#include "gfx/gdi/glyph_raster.h"

#include <windows.h>
// The engine's own DrawText, not the system's macro for DrawTextW.
#undef DrawText

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

// The engine's text on GDI: the program's faces registered with the
// process alone (AddFontMemResourceEx), laid out here as pango lays out
// with hinted metrics (each glyph's advance a whole number of pixels, its
// kerning with the next included; lines broken between words to the wrap
// width; as high as the face's ascent and descent), and each glyph's
// outline from GDI (GetGlyphOutlineW) rasterised as pango's slight hinting
// draws it (glyph_raster.h), kept, and mixed into the target in the
// text's colour inside the clip. Not GDI's own rendering: ClearType has
// coloured edges the program's other pictures lack, ANTIALIASED_QUALITY
// smooths only where the face's table allows (Wine smoothed DejaVu's
// captions not at all), and GDI's hinting, where it hints, moves the
// stems sideways and leaves bars between pixels where pango's does not.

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

// One glyph's coverage, 0 to 255 a pixel, and where it lies from the pen on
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
    int em { 0 };
    // The autohinter's one vertical scale, which puts the x-height on a
    // whole pixel; 0 until worked out.
    double vertical_scale { 0 };

    const Glyph& GlyphOf(wchar_t c);
    double XHeightScale();
};

namespace {

// A big-endian 16-bit value of a table of the font selected into the DC.
bool TableValue(HDC dc, const char (&tag)[5], DWORD offset, int& value)
{
    DWORD name = DWORD(tag[0]) | DWORD(tag[1]) << 8 | DWORD(tag[2]) << 16 | DWORD(tag[3]) << 24;
    unsigned char bytes[2];
    if (GetFontData(dc, name, offset, bytes, 2) != 2)
        return false;
    value = bytes[0] << 8 | bytes[1];
    return true;
}

// The line's ascent and descent as FreeType gives them hinted, which pango
// lays out with: the face's own (hhea) scaled to the em and rounded away
// from the baseline. GDI's text metrics round them to the nearest pixel,
// so a descender could reach a pixel below the line and out of a window.
void LineMetricsOf(HDC dc, int em, int& ascent, int& descent)
{
    int units = 0, above = 0, below = 0;
    if (TableValue(dc, "head", 18, units) && units > 0 && TableValue(dc, "hhea", 4, above)
        && TableValue(dc, "hhea", 6, below)) {
        auto signed16 = [](int v) { return v >= 0x8000 ? v - 0x10000 : v; };
        ascent = int(std::ceil(double(signed16(above)) * em / units));
        descent = int(std::ceil(double(-signed16(below)) * em / units));
        return;
    }
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    ascent = metrics.tmAscent;
    descent = metrics.tmDescent;
}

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
    font.em = std::max(style.pixels, 1);
    HDC dc = MemoryDc();
    HGDIOBJ old = SelectObject(dc, font.handle);
    LineMetricsOf(dc, font.em, font.ascent, font.descent);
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

namespace {

double Value(const FIXED& f) { return f.value + f.fract / 65536.0; }

// The glyph's outline as GDI gives it unhinted, in pixels, its curves as
// short straight segments; y downwards.
Outline OutlineOf(const std::vector<unsigned char>& data)
{
    Outline outline;
    constexpr int kSteps = 8;
    std::size_t at = 0;
    auto point = [](const POINTFX& p) { return OutlinePoint { Value(p.x), -Value(p.y) }; };
    while (at + sizeof(TTPOLYGONHEADER) <= data.size()) {
        TTPOLYGONHEADER header;
        std::memcpy(&header, data.data() + at, sizeof header);
        std::size_t end = at + header.cb;
        if (header.cb < sizeof header || end > data.size())
            break;
        std::vector<OutlinePoint> contour { point(header.pfxStart) };
        std::size_t curve_at = at + sizeof header;
        while (curve_at + 4 <= end) {
            WORD type = 0, count = 0;
            std::memcpy(&type, data.data() + curve_at, 2);
            std::memcpy(&count, data.data() + curve_at + 2, 2);
            std::vector<OutlinePoint> points;
            for (WORD i = 0; i < count && curve_at + 4 + (i + 1) * sizeof(POINTFX) <= end; ++i) {
                POINTFX p;
                std::memcpy(&p, data.data() + curve_at + 4 + i * sizeof(POINTFX), sizeof p);
                points.push_back(point(p));
            }
            curve_at += 4 + std::size_t(count) * sizeof(POINTFX);
            if (type == TT_PRIM_LINE) {
                contour.insert(contour.end(), points.begin(), points.end());
            } else if (type == TT_PRIM_QSPLINE) {
                // Between two control points lies an implied one on the curve.
                for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                    OutlinePoint from = contour.back();
                    OutlinePoint control = points[i];
                    OutlinePoint to = i + 2 == points.size()
                        ? points[i + 1]
                        : OutlinePoint { (points[i].x + points[i + 1].x) / 2, (points[i].y + points[i + 1].y) / 2 };
                    for (int k = 1; k <= kSteps; ++k) {
                        double t = double(k) / kSteps, u = 1 - t;
                        contour.push_back({ u * u * from.x + 2 * u * t * control.x + t * t * to.x,
                            u * u * from.y + 2 * u * t * control.y + t * t * to.y });
                    }
                }
            } else if (type == TT_PRIM_CSPLINE) {
                for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
                    OutlinePoint p0 = contour.back(), p1 = points[i], p2 = points[i + 1], p3 = points[i + 2];
                    for (int k = 1; k <= kSteps; ++k) {
                        double t = double(k) / kSteps, u = 1 - t;
                        contour.push_back(
                            { u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                                u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y });
                    }
                }
            }
        }
        outline.push_back(std::move(contour));
        at = end;
    }
    return outline;
}

}

// As FreeType's autohinter scales: the height of the x's flat top rounded
// up from 24/64 of a pixel on, down below.
double GdiFont::XHeightScale()
{
    HDC dc = MemoryDc();
    HGDIOBJ old = SelectObject(dc, handle);
    GLYPHMETRICS metrics {};
    const MAT2 identity { { 0, 1 }, { 0, 0 }, { 0, 0 }, { 0, 1 } };
    constexpr UINT kFormat = GGO_NATIVE | GGO_UNHINTED;
    double scale = 1;
    DWORD size = GetGlyphOutlineW(dc, L'x', kFormat, &metrics, 0, nullptr, &identity);
    if (size != GDI_ERROR && size > 0) {
        std::vector<unsigned char> data(size);
        if (GetGlyphOutlineW(dc, L'x', kFormat, &metrics, size, data.data(), &identity) != GDI_ERROR) {
            double top = 0;
            for (const auto& contour : OutlineOf(data)) {
                for (const auto& p : contour)
                    top = std::min(top, p.y);
            }
            double height = -top;
            double fitted = std::floor(height + 40.0 / 64);
            if (height > 0 && fitted > 0)
                scale = fitted / height;
        }
    }
    SelectObject(dc, old);
    return scale;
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
    constexpr UINT kFormat = GGO_NATIVE | GGO_UNHINTED;
    DWORD size = GetGlyphOutlineW(dc, c, kFormat, &metrics, 0, nullptr, &identity);
    if (size != GDI_ERROR && size > 0) {
        std::vector<unsigned char> data(size);
        if (GetGlyphOutlineW(dc, c, kFormat, &metrics, size, data.data(), &identity) != GDI_ERROR) {
            Outline outline = OutlineOf(data);
            if (vertical_scale == 0)
                vertical_scale = XHeightScale();
            for (auto& contour : outline) {
                for (auto& p : contour)
                    p.y *= vertical_scale;
            }
            SnapHorizontalEdges(outline, em);
            Coverage cover = Rasterise(outline);
            glyph.left = cover.left;
            glyph.top = -cover.top;
            glyph.width = cover.width;
            glyph.height = cover.height;
            glyph.pitch = cover.width;
            glyph.coverage = std::move(cover.values);
        }
    }
    SelectObject(dc, old);
    return glyphs.emplace(c, std::move(glyph)).first->second;
}

namespace Engine {

std::string UseFaces(const std::vector<std::span<const unsigned char>>& faces)
{
    for (auto bytes : faces) {
        DWORD count = 0;
        // Private to the process: the machine's fonts are left as they are.
        if (!AddFontMemResourceEx(const_cast<unsigned char*>(bytes.data()), DWORD(bytes.size()), nullptr, &count))
            return "GDI refused a face (error " + std::to_string(GetLastError()) + ")";
    }
    return {};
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
                        context->Blend(pen + glyph.left + col, baseline - glyph.top + row, pixel, cover[col]);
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
