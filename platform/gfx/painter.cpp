#include "gfx/painter.h"

#include "gfx/bitmap.h"
#include "gfx/engine.h"
#include "gfx/pixel_image.h"
#include "gfx/text.h"

#include <algorithm>
#include <vector>

namespace {

// Past the round end's radius, for where its edge falls on pixels, with
// room to spare.
constexpr int kEdgePixels = 2;

}

Painter::Painter(PixelImage& image)
    : m_context(Engine::Begin(image.m_target))
{
}

Painter::~Painter() { Engine::End(m_context); }

void Painter::ClipTo(const TRect& r)
{
    Engine::Save(m_context);
    Engine::Clip(m_context, std::span<const TRect>(&r, 1), Engine::ClipRule::Union);
}

void Painter::ClipToLeavingOut(const TRect& area, std::span<const TRect> holes)
{
    std::vector<TRect> rects { area };
    for (const auto& hole : holes) {
        TRect r = hole.Intersected(area);
        if (!r.IsEmpty())
            rects.push_back(r);
    }
    Engine::Save(m_context);
    Engine::Clip(m_context, rects, Engine::ClipRule::EvenOdd);
}

void Painter::Scale(double factor)
{
    Engine::Save(m_context);
    Engine::Scale(m_context, factor);
}

void Painter::Translate(double x, double y)
{
    Engine::Save(m_context);
    Engine::Translate(m_context, x, y);
}

void Painter::Save() { Engine::Save(m_context); }

void Painter::Restore() { Engine::Restore(m_context); }

void Painter::Fill(TColor color) { Engine::Fill(m_context, color); }

void Painter::FillRect(const TRect& r, TColor color) { Engine::FillRect(m_context, r, color); }

void Painter::Text(const TextBlock& text, int x, int y, TColor color)
{
    Engine::DrawText(m_context, text.m_layout, x, y, color);
}

void Painter::Picture(TBitmap& picture, int x, int y)
{
    if (EnginePicture* keyed = picture.TransparentPicture())
        Engine::DrawPicture(m_context, keyed, x, y);
}

void Painter::DottedFrame(const TRect& r, TColor color) { Engine::DottedFrame(m_context, r, color); }

void Painter::PenLine(TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps)
{
    Engine::PenLine(m_context, from, to, width, color, style, gaps);
}

int Painter::PenLineReach(int width) { return std::max(width, 1) / 2 + kEdgePixels; }

void Painter::Disc(double x, double y, double radius, TColor color) { Engine::Disc(m_context, x, y, radius, color); }

void Painter::Segment(double x1, double y1, double x2, double y2, double width, TColor color)
{
    Engine::Segment(m_context, x1, y1, x2, y2, width, color);
}
