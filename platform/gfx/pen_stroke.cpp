#include "gfx/pen_stroke.h"

#include <algorithm>
#include <cmath>

namespace {

struct Interval {
    double lo { 0 };
    double hi { -1 };
    bool Empty() const { return hi < lo; }
    Interval Intersected(Interval other) const { return { std::max(lo, other.lo), std::min(hi, other.hi) }; }
    Interval United(Interval other) const
    {
        if (Empty())
            return other;
        if (other.Empty())
            return *this;
        return { std::min(lo, other.lo), std::max(hi, other.hi) };
    }
};

constexpr double kWide = 1e9;

// The x for which coefficient * x + offset lies in [lo, hi].
Interval Solve(double coefficient, double offset, double lo, double hi)
{
    if (std::abs(coefficient) < 1e-12)
        return offset >= lo && offset <= hi ? Interval { -kWide, kWide } : Interval {};
    double a = (lo - offset) / coefficient;
    double b = (hi - offset) / coefficient;
    return { std::min(a, b), std::max(a, b) };
}

struct Stroke {
    double ax, ay, bx, by;
    double radius;
    bool round;

    // Where a row of pixel centres at height y crosses the stroke.
    Interval Across(double y) const
    {
        double dx = bx - ax;
        double dy = by - ay;
        double length = std::hypot(dx, dy);
        Interval body;
        if (length > 0) {
            double ux = dx / length;
            double uy = dy / length;
            Interval along = Solve(ux, (y - ay) * uy - ax * ux, 0, length);
            Interval aside = Solve(-uy, (y - ay) * ux + ax * uy, -radius, radius);
            body = along.Intersected(aside);
        }
        if (!round)
            return body;
        return body.United(Disc(ax, ay, y)).United(Disc(bx, by, y));
    }

    Interval Disc(double cx, double cy, double y) const
    {
        double h = radius * radius - (y - cy) * (y - cy);
        if (h < 0)
            return {};
        double w = std::sqrt(h);
        return { cx - w, cx + w };
    }
};

}

void StrokeRuns(double ax, double ay, double bx, double by, double radius, bool round, std::vector<PixelRun>& runs)
{
    Stroke stroke { ax, ay, bx, by, radius, round };
    int top = int(std::floor(std::min(ay, by) - radius)) - 1;
    int bottom = int(std::ceil(std::max(ay, by) + radius)) + 1;
    for (int y = top; y <= bottom; ++y) {
        Interval span = stroke.Across(y + 0.5);
        if (span.Empty())
            continue;
        // Centres in [lo, hi): the far edges are left to the neighbour.
        int first = int(std::ceil(span.lo - 0.5));
        int last = int(std::ceil(span.hi - 0.5)) - 1;
        if (last < first)
            continue;
        runs.push_back({ first, y, last - first + 1 });
    }
}

void SolidPenRuns(TPoint from, TPoint to, int width, std::vector<PixelRun>& runs)
{
    StrokeRuns(from.x + 0.5, from.y + 0.5, to.x + 0.5, to.y + 0.5, width / 2.0, true, runs);
}

void DottedPenRuns(TPoint from, TPoint to, std::vector<PixelRun>& gaps, std::vector<PixelRun>& dashes)
{
    double ax = from.x + 0.5;
    double ay = from.y + 0.5;
    double bx = to.x + 0.5;
    double by = to.y + 0.5;
    StrokeRuns(ax, ay, bx, by, 0.5, false, gaps);
    double length = std::hypot(bx - ax, by - ay);
    for (double at = 0; at < length; at += 6) {
        double end = std::min(at + 3, length);
        double ux = (bx - ax) / length;
        double uy = (by - ay) / length;
        StrokeRuns(ax + ux * at, ay + uy * at, ax + ux * end, ay + uy * end, 0.5, false, dashes);
    }
}

void FrameDots(const TRect& r, std::vector<TPoint>& dots)
{
    if (r.IsEmpty())
        return;
    int w = r.Width() - 1;
    int h = r.Height() - 1;
    auto dot = [&](int x, int y, int along) {
        if (along % 2 == 0)
            dots.push_back({ x, y });
    };
    for (int i = 0; i <= w; ++i)
        dot(r.left + i, r.top, i);
    for (int i = 1; i <= h; ++i)
        dot(r.right - 1, r.top + i, w + i);
    for (int i = 1; i <= w; ++i)
        dot(r.right - 1 - i, r.bottom - 1, w + h + i);
    for (int i = 1; i < h; ++i)
        dot(r.left, r.bottom - 1 - i, 2 * w + h + i);
}
