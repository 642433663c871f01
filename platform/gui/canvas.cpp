#include "gui/canvas.h"

#include "backend/surface.h"
#include "core/trace.h"
#include "gfx/painter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// One damage box per this much of a line's longer side: boxes along a diagonal cover little besides the line.
constexpr long long kPieceLength = 96;
// At most this many damage boxes: for more lines in one handler, one box around them all is cheaper.
constexpr std::size_t kMostBoxes = 48;
// A quarter of kMostBoxes, so that four long lines in one handler keep boxes of their own.
constexpr long long kMostPieces = static_cast<long long>(kMostBoxes / 4);

} // namespace

int TCanvas::LineReach(int pen_width) { return Painter::PenLineReach(pen_width); }

void TCanvas::MoveTo(int x, int y) { m_pen_pos = { x, y }; }

void TCanvas::LineTo(int x, int y)
{
    TPoint from = m_pen_pos;
    m_pen_pos = { x, y };
    if (m_holding)
        m_held.push_back({ from, m_pen_pos, Pen });
    else
        Draw(from, m_pen_pos, Pen);
}

void TCanvas::Hold() { m_holding = true; }

void TCanvas::Release()
{
    m_holding = false;
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& line : held)
        Draw(line.from, line.to, line.pen);
}

void TCanvas::Draw(TPoint from, TPoint to, const TPen& pen)
{
    int x = to.x, y = to.y;
    Surface* surface = m_host.DrawingSurface();
    if (!surface)
        return;

    TRect client = m_host.ClientRect();
    int width = std::max(pen.Width, 1);
    int reach = LineReach(pen.Width);
    auto around = [reach, &client](TPoint a, TPoint b) {
        TRect r { std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach + 1,
            std::max(a.y, b.y) + reach + 1 };
        return r.Intersected(client);
    };
    TRect box = around(from, { x, y });
    if (box.IsEmpty())
        return;

    [[maybe_unused]] auto draw_start = SFD_TRACE_NOW();
    {
        Painter painter(surface->Target());
        m_host.ClipToWindowArea(painter, box);
        // A thin dotted pen: dots in the pen's colour, gaps in the brush's,
        // which is the window's colour. Wide pens draw solid whatever their
        // style, with round ends.
        bool dotted = pen.Style == TPenStyle::psDot && pen.Width <= 1;
        painter.PenLine(
            from, { x, y }, width, pen.Color, dotted ? LineStyle::Dotted : LineStyle::Solid, m_host.BrushColor());
    }

    long long length = std::max(std::llabs(std::int64_t(x) - from.x), std::llabs(std::int64_t(y) - from.y));
    int pieces = int(std::clamp<long long>(length / kPieceLength, 1, kMostPieces));
    for (int i = 0; i < pieces; ++i) {
        auto at = [&](int k) {
            return TPoint { int(from.x + (std::int64_t(x) - from.x) * k / pieces),
                int(from.y + (std::int64_t(y) - from.y) * k / pieces) };
        };
        AddDamage(around(at(i), at(i + 1)));
    }
    SFD_TRACE("line", "-", SFD_TRACE_NOW() - draw_start, pen.Width);
}

void TCanvas::AddDamage(const TRect& box)
{
    if (box.IsEmpty())
        return;
    if (m_damage.size() >= kMostBoxes) {
        TRect all = box;
        for (auto& r : m_damage)
            all = all.United(r);
        m_damage.assign(1, all);
        return;
    }
    m_damage.push_back(box);
}
