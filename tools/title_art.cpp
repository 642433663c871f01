// The title logo: red blocky lettering around a green mascot holding a grey box.
// Drawn on a coarse grid (one cell = 3x3 screen pixels) so it stays crisp when shown large.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "tools/art.h"

namespace sfd::assetgen {
namespace {

// Builds the title picture as a grid of palette indices and returns it as an encoded 24-bit
// bitmap. Shape helpers turn geometry into on/off masks, masks combine by union, subtraction,
// growth and shifting, and the canvas paints them with one ink or a per-cell shader. Later paint
// replaces earlier paint, so the order of calls is the depth order: mascot from back to front,
// then both words over it. The finished grid is then enlarged to screen pixels through the colour
// table.
constexpr int kCell = 3;
constexpr int kW = kTitleWidth / kCell; // 159
constexpr int kH = kTitleHeight / kCell; // 125

// The order carries meaning: values index kInks, and DrawText does arithmetic from RedLight to
// RedDeep, so those four must stay consecutive and run from light to dark.
enum Ink : std::uint8_t {
    Paper, // pure white: the transparent key, only where the background shows
    Black,
    RedShine,
    RedLight,
    Red,
    RedDark,
    RedDeep,
    RedShadow,
    GreenShine,
    GreenLight,
    Green,
    GreenDark,
    GreenDeep,
    GreyShine,
    GreyLight,
    Grey,
    GreyDark,
    GreyDeep,
    // Slightly below full white, so eyes, teeth and bubble glints differ from the Paper key colour
    // and are not taken for background.
    OffWhite,
    Yellow,
    Amber,
    Mouth,
    Tongue,
    Blush,
    InkCount
};

// Rows must follow the order of Ink. A missing row would still compile and leave the last ink
// black, because omitted array elements are zero-initialised.
constexpr std::array<Rgb, InkCount> kInks = { {
    { 255, 255, 255 },
    { 0, 0, 0 },
    { 255, 196, 180 },
    { 250, 104, 88 },
    { 226, 36, 40 },
    { 178, 18, 34 },
    { 122, 8, 28 },
    { 76, 4, 22 },
    { 212, 250, 140 },
    { 148, 222, 74 },
    { 86, 184, 48 },
    { 42, 136, 44 },
    { 22, 84, 38 },
    { 232, 234, 240 },
    { 192, 196, 206 },
    { 148, 152, 166 },
    { 102, 106, 122 },
    { 62, 64, 80 },
    { 250, 250, 250 },
    { 255, 214, 64 },
    { 214, 140, 28 },
    { 96, 12, 34 },
    { 236, 112, 136 },
    { 66, 160, 52 },
} };

// A kW by kH stencil stored row by row. Reads outside the grid give false and writes outside are
// dropped, so shapes may hang over an edge and neighbour tests need no bounds checks of their own.
struct Mask {
    std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(kW * kH, 0);
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < kW && y < kH && bits[y * kW + x]; }
    void Set(int x, int y)
    {
        if (x >= 0 && y >= 0 && x < kW && y < kH)
            bits[y * kW + x] = 1;
    }
    Mask& operator|=(const Mask& o)
    {
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] |= o.bits[i];
        return *this;
    }
    Mask Minus(const Mask& o) const
    {
        Mask r = *this;
        for (std::size_t i = 0; i < bits.size(); ++i)
            r.bits[i] = bits[i] && !o.bits[i];
        return r;
    }
    Mask Intersect(const Mask& o) const
    {
        Mask r = *this;
        for (std::size_t i = 0; i < bits.size(); ++i)
            r.bits[i] = bits[i] && o.bits[i];
        return r;
    }
    // 4-neighbour growth keeps outlines one cell thin on diagonals.
    Mask Grown() const
    {
        // Neighbours are read from this mask while the result goes into a copy. Writing in place
        // would let freshly set cells spread further during the same scan and thicken the outline.
        Mask r = *this;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (At(x - 1, y) || At(x + 1, y) || At(x, y - 1) || At(x, y + 1))
                    r.Set(x, y);
        return r;
    }
    // Cells moved past an edge are lost, so shifting back does not restore them.
    Mask Shifted(int dx, int dy) const
    {
        Mask r;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (At(x, y))
                    r.Set(x + dx, y + dy);
        return r;
    }
};

Mask Ellipse(double cx, double cy, double rx, double ry)
{
    Mask m;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Tests the cell centre, hence the 0.5. With cx = 79.5, column 79 lies exactly on the
            // axis and the shape comes out symmetric around it. Both radii must be non-zero.
            const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
            if (u * u + v * v <= 1.0)
                m.Set(x, y);
        }
    return m;
}

Mask Rect(int x0, int y0, int x1, int y1)
{ // inclusive
    Mask m;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            m.Set(x, y);
    return m;
}

// Even-odd test: a ray from the cell centre flips the state at each edge it crosses. Coordinates
// are cell corners, not cell indices, so covering cells 61 to 94 takes x from 61 to 95.
Mask Polygon(const std::vector<std::pair<double, double>>& pts)
{
    Mask m;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            bool inside = false;
            for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                const auto [xi, yi] = pts[i];
                const auto [xj, yj] = pts[j];
                // The first comparison holds only if the edge's ends lie on different sides of py,
                // which also rules out horizontal edges before the division by yj - yi.
                if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                    inside = !inside;
            }
            if (inside)
                m.Set(x, y);
        }
    return m;
}

// Coordinates are truncated to a cell, so 69.5 selects column 69.
Mask Dot(double x, double y)
{
    return Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x), static_cast<int>(y));
}

Mask Capsule(double x0, double y0, double x1, double y1, double r)
{
    Mask m;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double px = x + 0.5 - x0, py = y + 0.5 - y0, dx = x1 - x0, dy = y1 - y0;
            // Projects the cell centre onto the segment; clamping t to 0..1 measures cells beyond
            // an end from that endpoint, which rounds the caps. The endpoints must differ, since
            // the divisor is the squared length.
            const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            const double ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= r * r)
                m.Set(x, y);
        }
    return m;
}

using Shader = std::function<Ink(int x, int y)>;

struct Canvas {
    std::vector<Ink> cells = std::vector<Ink>(kW * kH, Paper);

    void Fill(const Mask& m, const Shader& shade)
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (m.At(x, y))
                    cells[y * kW + x] = shade(x, y);
    }
    void Fill(const Mask& m, Ink ink)
    {
        Fill(m, [ink](int, int) { return ink; });
    }
    // The black pass covers the grown shape, then the shade covers all but the one-cell rim. The
    // rim falls outside the mask and overwrites whatever was painted there before.
    void Outlined(const Mask& m, const Shader& shade)
    {
        Fill(m.Grown(), Black);
        Fill(m, shade);
    }
    void Outlined(const Mask& m, Ink ink)
    {
        Outlined(m, [ink](int, int) { return ink; });
    }
};

// Lit from the upper left, as a ball would be; ramp runs from shine to deepest shadow.
Shader BallShade(double cx, double cy, double rx, double ry, std::array<Ink, 5> ramp)
{
    // Captures by value because the shader outlives this call's parameters. The shading ball need
    // not match the painted mask.
    return [=](int x, int y) {
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        // Height of the unit sphere above the cell. The max keeps the root real for cells outside
        // the ball, where w becomes 0.
        const double w = std::sqrt(std::max(0.0, 1.0 - u * u - v * v));
        // Dot product of the surface normal with a light of nearly unit length. The ball's centre
        // gives 0.72, so ramp[1]; the shine sits up and left of it, where the sum passes 0.9.
        const double light = -0.42 * u - 0.55 * v + 0.72 * w;
        if (light > 0.9)
            return ramp[0];
        if (light > 0.62)
            return ramp[1];
        if (light > 0.22)
            return ramp[2];
        if (light > -0.12)
            return ramp[3];
        return ramp[4];
    };
}

constexpr std::array<Ink, 5> kGreenRamp = { GreenShine, GreenLight, Green, GreenDark, GreenDeep };

// --- lettering -------------------------------------------------------------

struct Glyph {
    char letter;
    std::array<const char*, 7> rows;
};

// Two-column stems make the strokes as heavy as the one-row bars with cells twice as tall as wide.
constexpr std::array<Glyph, 10> kFont = { {
    { 'U', { "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####." } },
    { 'B', { "#####.", "##..##", "##..##", "#####.", "##..##", "##..##", "#####." } },
    { 'E', { "######", "##....", "##....", "#####.", "##....", "##....", "######" } },
    { 'R', { "#####.", "##..##", "##..##", "#####.", "##.##.", "##..##", "##..##" } },
    { 'S', { ".#####", "##....", "##....", ".####.", "....##", "....##", "#####." } },
    { 'K', { "##..##", "##.##.", "####..", "###...", "####..", "##.##.", "##..##" } },
    { 'L', { "##....", "##....", "##....", "##....", "##....", "##....", "######" } },
    { 'F', { "######", "##....", "##....", "#####.", "##....", "##....", "##...." } },
    { 'I', { "####", ".##.", ".##.", ".##.", ".##.", ".##.", "####" } },
    { 'Z', { "######", "....##", "...##.", "..##..", ".##...", "##....", "######" } },
} };

// A character with no entry falls back to the first glyph, U. Measuring and drawing both come
// through here, so the layout stays consistent.
const Glyph& GlyphOf(char c)
{
    for (const Glyph& g : kFont)
        if (g.letter == c)
            return g;
    return kFont[0];
}

int GlyphCols(char c) { return static_cast<int>(std::string(GlyphOf(c).rows[0]).size()); }

int TextWidth(const std::string& text, int cw, int gap)
{
    int w = 0;
    for (char c : text)
        w += GlyphCols(c) * cw + gap;
    // The loop adds a gap after the last letter too, which is removed here. UBER at cw 3 and gap 5
    // gives 4 * (18 + 5) - 5 = 87.
    return w - gap;
}

void DrawText(Canvas& canvas, const std::string& text, int top, int cw, int ch, int gap)
{
    Mask face;
    // For UBER, (159 - 87 - 2) / 2 = 35: the face covers columns 35 to 121 and the extrusion ends
    // at 123, leaving 35 columns free on both sides.
    int x = (kW - TextWidth(text, cw, gap) - 2) / 2; // the extrusion adds two cells to the right
    for (char c : text) {
        const Glyph& g = GlyphOf(c);
        for (int r = 0; r < 7; ++r)
            for (int col = 0; g.rows[r][col]; ++col)
                if (g.rows[r][col] == '#')
                    for (int yy = 0; yy < ch; ++yy)
                        for (int xx = 0; xx < cw; ++xx)
                            face.Set(x + col * cw + xx, top + r * ch + yy);
        x += GlyphCols(c) * cw + gap;
    }
    // Two diagonal copies form the extrusion. Subtracting the face leaves just the visible part,
    // so the depth shading cannot land on the letters.
    Mask depth = face.Shifted(1, 1);
    depth |= face.Shifted(2, 2);
    depth = depth.Minus(face);
    Mask all = face;
    all |= depth;
    // Outlines face and extrusion as one silhouette, and must come before the two fills that cover
    // its inside.
    canvas.Fill(all.Grown(), Black);
    // Cells one diagonal step from the face get the darkest red; those reached only by the second
    // step are a shade lighter.
    canvas.Fill(depth, [&](int x, int y) { return face.At(x - 1, y - 1) ? RedShadow : RedDeep; });
    const int height = 7 * ch;
    // Top and bottom edges are decided first, so they win over the bands and side edges below.
    canvas.Fill(face, [&](int x, int y) {
        if (!face.At(x, y - 1))
            return RedShine;
        if (!face.At(x, y + 1))
            return RedDeep;
        const double t = static_cast<double>(y - top) / height;
        // With ch 3 the height is 21: rows 0 to 7 are step 0, 8 to 14 step 1, the rest step 2. A
        // left edge goes one step lighter and a right edge one darker, down to RedDeep at step 3.
        int step = t < 0.34 ? 0 : t < 0.7 ? 1 : 2; // RedLight, Red, RedDark
        if (!face.At(x - 1, y))
            step = std::max(0, step - 1);
        if (!face.At(x + 1, y))
            step = std::min(3, step + 1);
        // A glint line across the upper bar of every letter.
        if (y - top == ch / 2 && face.At(x, y - 1) && face.At(x - 1, y))
            return RedShine;
        return static_cast<Ink>(RedLight + step);
    });
}

// --- the mascot ---------------------------------------------------------------

void DrawMascot(Canvas& c)
{
    const double cx = kW / 2.0;

    // Pointed ears swept up and out.
    for (int side : { -1, 1 }) {
        // The ear's root reaches under the head, which is painted later and hides the join.
        const auto ear = Polygon({ { cx + side * 17, 44 }, { cx + side * 38, 33 }, { cx + side * 21, 58 } });
        c.Outlined(ear, [&](int x, int y) {
            const double along = std::abs(x + 0.5 - cx) - 17;
            return (y > 44 + along * 0.25 + 3) ? GreenDark : (along > 14 ? GreenLight : Green);
        });
        const auto inner = Polygon({ { cx + side * 20, 46 }, { cx + side * 33, 37 }, { cx + side * 22, 53 } });
        c.Fill(inner, Blush);
    }

    // Body, then the big head over it.
    c.Outlined(Ellipse(cx, 78, 17, 13), BallShade(cx - 3, 74, 17, 13, kGreenRamp));
    const double hx = cx, hy = 51, hrx = 24, hry = 19;
    c.Outlined(Ellipse(hx, hy, hrx, hry), BallShade(hx, hy, hrx, hry, kGreenRamp));

    // Three little horns on the crown.
    for (int k = -1; k <= 1; ++k) {
        const double bx = hx + k * 9;
        const double lift = k == 0 ? 7 : 5;
        const auto horn = Polygon({ { bx - 3, hy - hry + 3.5 + std::abs(k) * 1.5 },
            { bx + k * 2, hy - hry - lift + std::abs(k) * 1.5 }, { bx + 3, hy - hry + 3.5 + std::abs(k) * 1.5 } });
        // Cutting the head ellipse out keeps horn colour off the face, but the horn still covers
        // part of the head's black rim, hence the repaint after this loop.
        c.Outlined(horn.Minus(Ellipse(hx, hy, hrx, hry)), [&](int x, int) { return x < bx ? GreyShine : GreyLight; });
    }
    // Redraw the head top so horns sit behind its outline.
    c.Fill(Ellipse(hx, hy, hrx, hry).Grown().Minus(Ellipse(hx, hy, hrx, hry)).Intersect(Rect(0, 0, kW, 40)), Black);

    // Eyes: off-white balls, amber irises, pupils looking at the viewer, a glint each.
    for (int side : { -1, 1 }) {
        const double ex = hx + side * 9, ey = hy - 3;
        c.Outlined(Ellipse(ex, ey, 6.5, 7.5),
            [&](int x, int y) { return (x + 0.5 - ex) * 0.4 + (y + 0.5 - ey) > 4.5 ? GreyLight : OffWhite; });
        // Iris and pupil sit one cell towards the nose from the eye's centre.
        c.Fill(Ellipse(ex - side * 1, ey + 1, 3.6, 4.4), [&](int, int y) { return y + 0.5 < ey + 1 ? Yellow : Amber; });
        c.Fill(Ellipse(ex - side * 1, ey + 1.5, 2, 2.6), Black);
        // The offset of 2 is not multiplied by side, so both glints fall left of their pupils,
        // matching the light from the upper left.
        c.Fill(Dot(ex - side - 2, ey - 1), OffWhite);
        // Brows slant down to the middle for a cheeky look.
        const double bx0 = hx + side * 3, bx1 = hx + side * 15;
        c.Fill(Capsule(bx0, ey - 8, bx1, ey - 11.5, 1.3), GreenDeep);
    }

    // Wide grin: dark mouth, a row of teeth, a tongue.
    const double my = hy + 6;
    // Keeps the lower half of the ellipse, giving a flat upper lip at row 57. The rectangle
    // overshoots the grid by one, which Set ignores.
    const Mask mouth = Ellipse(hx, my, 14, 9).Intersect(Rect(0, static_cast<int>(my), kW, kH));
    c.Outlined(mouth, [&](int x, int y) {
        // Rows 57 to 59 are teeth, with a grey divider every fourth column counted from column 79:
        // 75, 79, 83 and so on. A zero remainder also works left of the centre, where the
        // difference is negative.
        if (y <= my + 2)
            return ((x - static_cast<int>(hx)) % 4 == 0) ? GreyLight : OffWhite;
        const double tx = (x + 0.5 - (hx + 3)) / 6.5, ty = (y + 0.5 - (my + 8.5)) / 4;
        return tx * tx + ty * ty <= 1 ? Tongue : Mouth;
    });
    // Cheeks and nostrils.
    for (int side : { -1, 1 }) {
        c.Fill(Ellipse(hx + side * 17, hy + 4, 3, 2), Blush);
        c.Fill(Dot(hx + side * 2 - (side < 0 ? 1 : 0), hy + 3), GreenDeep);
    }

    // Arms reach round to the box sides.
    for (int side : { -1, 1 }) {
        const double sx = cx + side * 13, sy = 73;
        const double hx2 = cx + side * 21, hy2 = 82;
        // The shading ball is centred near the shoulder and is wider than the arm, so the green
        // darkens towards the hand. The box is painted afterwards and covers the inner part.
        c.Outlined(Capsule(sx, sy, hx2, hy2, 3.2), BallShade(sx - 2, sy, 10, 10, kGreenRamp));
    }

    // The grey box: front face, slanted lid, right side, rivets and a slot.
    const int bx0 = static_cast<int>(cx) - 18, bx1 = static_cast<int>(cx) + 15, by0 = 76, by1 = 93;
    const Mask front = Rect(bx0, by0, bx1, by1);
    // Polygons use corner coordinates while Rect includes its last cell, so the front's right edge
    // is bx1 + 1 here. Without the added 1 the faces would not meet cleanly.
    const Mask lid = Polygon(
        { { bx0 + 0.0, by0 + 0.0 }, { bx0 + 4.0, by0 - 4.0 }, { bx1 + 5.0, by0 - 4.0 }, { bx1 + 1.0, by0 + 0.0 } });
    const Mask side = Polygon(
        { { bx1 + 1.0, by0 + 0.0 }, { bx1 + 5.0, by0 - 4.0 }, { bx1 + 5.0, by1 - 3.0 }, { bx1 + 1.0, by1 + 1.0 } });
    Mask box = front;
    box |= lid;
    box |= side;
    c.Fill(box.Grown(), Black);
    c.Fill(lid, [&](int x, int y) { return (y == by0 - 3 || x < bx0 + 8) ? GreyShine : GreyLight; });
    c.Fill(side, [&](int, int y) { return y > by1 - 5 ? GreyDeep : GreyDark; });
    c.Fill(front, [&](int x, int y) {
        if (x == bx0 || y == by0)
            return GreyLight;
        if (y == by1 || x == bx1)
            return GreyDark;
        return Grey;
    });
    c.Fill(Rect(bx0, by0, bx1 + 1, by0).Intersect(box), Black); // crease between lid and front
    // A sliver 0.6 cells wide catches one cell centre per row, drawing the diagonal crease from
    // column 95 in row 75 to column 98 in row 72.
    c.Fill(Polygon({ { bx1 + 1.0, by0 + 0.0 }, { bx1 + 5.0, by0 - 4.0 }, { bx1 + 5.6, by0 - 4.0 },
               { bx1 + 1.6, by0 + 0.0 } }),
        Black);
    c.Fill(Rect(bx0 + 7, by0 + 5, bx1 - 7, by0 + 6), GreyDeep); // slot
    c.Fill(Rect(bx0 + 7, by0 + 7, bx1 - 7, by0 + 7), GreyShine);
    for (int rx : { bx0 + 2, bx1 - 2 })
        for (int ry : { by0 + 2, by1 - 2 }) {
            c.Fill(Rect(rx, ry, rx, ry), GreyDeep);
            // The highlight sits one cell up and left of the rivet, on the lit side.
            c.Fill(Rect(rx - 1, ry - 1, rx - 1, ry - 1), GreyShine);
        }
    // A red label so the box reads as a thing, not a hole.
    c.Fill(Rect(bx0 + 9, by0 + 10, bx1 - 9, by1 - 3), [&](int x, int y) {
        if (y == by0 + 10)
            return RedLight;
        if (y == by1 - 3 || x == bx1 - 9)
            return RedDark;
        return Red;
    });

    // Hands gripping the box sides, in front of it.
    for (int side2 : { -1, 1 }) {
        // The right hand is centred 4 cells past bx1 because it grips the outer edge of the side
        // face, not the front.
        const double hx3 = side2 < 0 ? bx0 - 0.5 : bx1 + 4.0, hy3 = 84;
        c.Outlined(Ellipse(hx3, hy3, 4.2, 4.8), BallShade(hx3 - 1, hy3 - 1, 4.2, 4.8, kGreenRamp));
        const int knuckle = static_cast<int>(hx3) - (side2 > 0 ? 1 : 0);
        c.Fill(Rect(knuckle, static_cast<int>(hy3) + 1, knuckle + 1, static_cast<int>(hy3) + 1), GreenDeep);
    }

    // Fizz bubbles rising beside the head.
    const std::array<std::array<double, 3>, 5> bubbles = { { { cx - 50, 52, 3.2 }, { cx - 56, 42, 2.2 },
        { cx - 59, 33, 1.5 }, { cx + 52, 48, 3.0 }, { cx + 57, 38, 2.0 } } };
    for (const auto& b : bubbles) {
        c.Outlined(Ellipse(b[0], b[1], b[2], b[2]),
            [&](int x, int y) { return (x + 0.5 < b[0] && y + 0.5 < b[1]) ? OffWhite : GreenShine; });
    }
}

} // namespace

std::vector<std::uint8_t> MakeTitleBmp()
{
    Canvas canvas;
    DrawMascot(canvas);
    DrawText(canvas, "UBER", 2, 3, 3, 5);
    // Top row 92 plus 28 rows of letters, 2 of extrusion and 1 of outline ends at row 122, inside
    // the 125-row grid.
    DrawText(canvas, "SKULLFIZZ", kH - 33, 2, 4, 4);

    std::vector<Rgb> pixels(static_cast<std::size_t>(kTitleWidth) * kTitleHeight, kInks[Paper]);
    // Splits any width left over from the division by kCell; those margins keep the Paper colour.
    // Rows get no such margin, so kTitleHeight must be an exact multiple of kCell or the lookup
    // below would run past the last grid row.
    const int left = (kTitleWidth - kW * kCell) / 2;
    for (int y = 0; y < kTitleHeight; ++y)
        for (int x = left; x < left + kW * kCell; ++x)
            pixels[static_cast<std::size_t>(y) * kTitleWidth + x]
                = kInks[canvas.cells[(y / kCell) * kW + (x - left) / kCell]];
    return EncodeBmp24(kTitleWidth, kTitleHeight, pixels);
}

} // namespace sfd::assetgen
