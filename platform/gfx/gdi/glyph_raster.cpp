#include "gfx/gdi/glyph_raster.h"

#include <algorithm>
#include <cmath>

namespace {

// A segment is an edge when it runs flat for at least this much.
constexpr double kFlat = 0.02;
constexpr double kLongEnough = 0.5;
// Edges closer than this are one edge.
constexpr double kSameEdge = 0.15;
constexpr int kRowSamples = 8;

}

void SnapHorizontalEdges(Outline& outline, double em)
{
    // Edges by the side the glyph lies on: outer contours run clockwise
    // (y up), so an edge drawn rightwards has the glyph below it (a top
    // edge), one drawn leftwards has it above (a bottom edge).
    std::vector<double> tops;
    std::vector<double> bottoms;
    for (const auto& contour : outline) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const auto& a = contour[i];
            const auto& b = contour[(i + 1) % contour.size()];
            if (std::abs(a.y - b.y) > kFlat || std::abs(a.x - b.x) < kLongEnough)
                continue;
            (b.x > a.x ? tops : bottoms).push_back((a.y + b.y) / 2);
        }
    }
    if (bottoms.empty())
        return;
    std::sort(bottoms.begin(), bottoms.end());
    // Each bottom edge on a whole pixel; a top edge keeps its distance to
    // the bottom edge of its bar or stem below, as the autohinter keeps
    // stems' widths in its light mode.
    std::vector<std::pair<double, double>> moves;
    for (double e : bottoms)
        moves.push_back({ e, std::round(e) });
    const double widest_stem = em / 4;
    for (double e : tops) {
        auto below = std::upper_bound(bottoms.begin(), bottoms.end(), e);
        if (below == bottoms.end() || *below - e > widest_stem)
            continue;
        moves.push_back({ e, e + std::round(*below) - *below });
    }
    std::sort(moves.begin(), moves.end());
    // One move for edges at one height, and none that would fold the glyph.
    std::vector<std::pair<double, double>> kept;
    for (const auto& m : moves) {
        if (!kept.empty() && (m.first - kept.back().first <= kSameEdge || m.second < kept.back().second))
            continue;
        kept.push_back(m);
    }
    moves = std::move(kept);
    auto map = [&](double y) {
        if (y <= moves.front().first)
            return y + moves.front().second - moves.front().first;
        if (y >= moves.back().first)
            return y + moves.back().second - moves.back().first;
        auto next = std::lower_bound(moves.begin(), moves.end(), y,
            [](const std::pair<double, double>& m, double value) { return m.first < value; });
        auto before = next - 1;
        double t = (y - before->first) / (next->first - before->first);
        return before->second + t * (next->second - before->second);
    };
    for (auto& contour : outline) {
        for (auto& p : contour)
            p.y = map(p.y);
    }
}

Coverage Rasterise(const Outline& outline)
{
    Coverage out;
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (const auto& contour : outline) {
        for (const auto& p : contour) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
    }
    if (min_x > max_x)
        return out;
    out.left = int(std::floor(min_x));
    out.top = int(std::floor(min_y));
    out.width = int(std::ceil(max_x)) - out.left + 1;
    out.height = int(std::ceil(max_y)) - out.top;
    if (out.width <= 0 || out.height <= 0)
        return out;
    std::vector<double> area(std::size_t(out.width) * std::size_t(out.height), 0.0);
    struct Crossing {
        double x;
        int winding;
    };
    std::vector<Crossing> crossings;
    std::vector<double> row(std::size_t(out.width) + 1);
    for (int r = 0; r < out.height; ++r) {
        std::fill(row.begin(), row.end(), 0.0);
        for (int s = 0; s < kRowSamples; ++s) {
            double y = out.top + r + (s + 0.5) / kRowSamples;
            crossings.clear();
            for (const auto& contour : outline) {
                for (std::size_t i = 0; i < contour.size(); ++i) {
                    const auto& a = contour[i];
                    const auto& b = contour[(i + 1) % contour.size()];
                    if ((a.y <= y) == (b.y <= y))
                        continue;
                    double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                    crossings.push_back({ x, b.y > a.y ? 1 : -1 });
                }
            }
            std::sort(
                crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
            int winding = 0;
            for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
                winding += crossings[i].winding;
                if (winding == 0)
                    continue;
                // Inside from this crossing to the next: exact shares of
                // the pixels it spans.
                double from = crossings[i].x - out.left;
                double to = crossings[i + 1].x - out.left;
                int first = std::max(0, int(std::floor(from)));
                int last = std::min(out.width - 1, int(std::floor(to)));
                for (int c = first; c <= last; ++c)
                    row[std::size_t(c)] += std::min(to, c + 1.0) - std::max(from, double(c));
            }
        }
        for (int c = 0; c < out.width; ++c)
            area[std::size_t(r) * out.width + c] = row[std::size_t(c)] / kRowSamples;
    }
    out.values.resize(area.size());
    for (std::size_t i = 0; i < area.size(); ++i)
        out.values[i] = static_cast<unsigned char>(std::lround(std::clamp(area[i], 0.0, 1.0) * 255));
    return out;
}
