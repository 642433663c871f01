#include "gfx/gdi/gdi_engine.h"

#include "gfx/gdi/dib_section.h"
#include "gfx/pen_stroke.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The engine's drawing: targets in memory (DIB sections of its own, or the
// window's), clips as sets of rectangles, and every shape set pixel by
// pixel. GDI's own pens would not do: they draw a line's last pixel or not
// by their own rule and a wide pen's ends by another, where the program's
// lines are cairo's.

namespace {

// The rectangle's pixels less the other's, as up to four rectangles.
void Subtract(const TRect& r, const TRect& hole, Region& out)
{
    TRect cut = r.Intersected(hole);
    if (cut.IsEmpty()) {
        out.push_back(r);
        return;
    }
    if (r.top < cut.top)
        out.push_back({ r.left, r.top, r.right, cut.top });
    if (cut.bottom < r.bottom)
        out.push_back({ r.left, cut.bottom, r.right, r.bottom });
    if (r.left < cut.left)
        out.push_back({ r.left, cut.top, cut.left, cut.bottom });
    if (cut.right < r.right)
        out.push_back({ cut.right, cut.top, r.right, cut.bottom });
}

Region Intersect(const Region& region, const TRect& r)
{
    Region out;
    for (const auto& part : region) {
        TRect cut = part.Intersected(r);
        if (!cut.IsEmpty())
            out.push_back(cut);
    }
    return out;
}

// A rectangle in user space as the device pixels whose centres it holds.
TRect ToDevice(const EngineContext::State& s, double left, double top, double right, double bottom)
{
    auto edge = [](double v) { return int(std::ceil(v - 0.5)); };
    return { edge(left * s.scale + s.x), edge(top * s.scale + s.y), edge(right * s.scale + s.x),
        edge(bottom * s.scale + s.y) };
}

// Smooth shapes: each pixel's share of the shape, from 4 x 4 samples.
template <class Inside>
void Smooth(
    EngineContext* context, double left, double top, double right, double bottom, std::uint32_t pixel, Inside inside)
{
    constexpr int kSamples = 4;
    for (int y = int(std::floor(top)); y < int(std::ceil(bottom)); ++y) {
        for (int x = int(std::floor(left)); x < int(std::ceil(right)); ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx)
                    hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
            }
            if (hits)
                context->Blend(x, y, pixel, hits * 255 / (kSamples * kSamples));
        }
    }
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax;
    double dy = by - ay;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

EngineTarget* SectionTarget(int width, int height)
{
    auto* target = new EngineTarget;
    target->width = width;
    target->height = height;
    target->stride = std::max(width, 0) * 4;
    if (width <= 0 || height <= 0)
        return target;
    void* bits = nullptr;
    target->section = TopDownSection(width, height, bits);
    if (!target->section || !bits) {
        target->failure = "GDI refused pixels of " + std::to_string(width) + " x " + std::to_string(height);
        return target;
    }
    target->data = static_cast<unsigned char*>(bits);
    return target;
}

}

HBITMAP TopDownSection(int width, int height, void*& bits)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

bool EngineContext::Clipped(int x, int y)
{
    if (x < 0 || y < 0 || x >= target->width || y >= target->height)
        return true;
    for (const auto& r : Now().clip) {
        if (r.Contains(x, y))
            return false;
    }
    return true;
}

void EngineContext::Run(int x, int y, int width, std::uint32_t pixel)
{
    if (!target->data)
        return;
    for (const auto& r : Now().clip) {
        if (y < r.top || y >= r.bottom)
            continue;
        int from = std::max(x, r.left);
        int to = std::min(x + width, r.right);
        if (from >= to)
            continue;
        std::fill(target->Row(y) + from, target->Row(y) + to, pixel);
    }
}

void EngineContext::Blend(int x, int y, std::uint32_t pixel, int coverage)
{
    if (!target->data || coverage <= 0 || Clipped(x, y))
        return;
    std::uint32_t& at = target->Row(y)[x];
    at = coverage >= 255 ? pixel : Mix(at, pixel, coverage);
}

namespace Engine {

EngineTarget* NewTarget(int width, int height) { return SectionTarget(width, height); }

EngineTarget* WrapTarget(unsigned char* data, int width, int height, int stride)
{
    auto* target = new EngineTarget;
    target->data = data;
    target->width = width;
    target->height = height;
    target->stride = stride;
    return target;
}

// GDI keeps no screen of its own: the window's pixels are in memory.
EngineTarget* ScreenTarget(int width, int height) { return NewTarget(width, height); }

void FreeTarget(EngineTarget* target)
{
    if (target->section)
        DeleteObject(target->section);
    delete target;
}

std::size_t TargetStride(const EngineTarget* target) { return std::size_t(target->stride); }

unsigned char* TargetPixels(EngineTarget* target) { return target->data; }

// Everything is in the memory as soon as it is drawn; GDI's text is flushed
// by its drawing.
void FinishTarget(EngineTarget*) { }
void TargetChanged(EngineTarget*) { }

std::string TargetFailure(const EngineTarget* target) { return target->failure; }

EngineContext* Begin(EngineTarget* target)
{
    auto* context = new EngineContext { target, {} };
    context->states.push_back({ Region { TRect { 0, 0, target->width, target->height } } });
    return context;
}

void End(EngineContext* context) { delete context; }

void Save(EngineContext* context) { context->states.push_back(context->Now()); }

void Restore(EngineContext* context)
{
    if (context->states.size() > 1)
        context->states.pop_back();
}

void Clip(EngineContext* context, std::span<const TRect> rects, ClipRule rule)
{
    auto& s = context->Now();
    if (rects.empty()) {
        s.clip.clear();
        return;
    }
    Region inside;
    if (rule == ClipRule::EvenOdd) {
        // The first rectangle less the others, as the painter's holes are.
        inside.push_back(ToDevice(s, rects[0].left, rects[0].top, rects[0].right, rects[0].bottom));
        for (const auto& hole : rects.subspan(1)) {
            TRect device = ToDevice(s, hole.left, hole.top, hole.right, hole.bottom);
            Region left;
            for (const auto& part : inside)
                Subtract(part, device, left);
            inside = std::move(left);
        }
    } else {
        for (const auto& r : rects) {
            TRect device = ToDevice(s, r.left, r.top, r.right, r.bottom);
            Region fresh { device };
            for (const auto& had : inside) {
                Region left;
                for (const auto& part : fresh)
                    Subtract(part, had, left);
                fresh = std::move(left);
            }
            inside.insert(inside.end(), fresh.begin(), fresh.end());
        }
    }
    Region clip;
    for (const auto& part : inside) {
        Region cut = Intersect(s.clip, part);
        clip.insert(clip.end(), cut.begin(), cut.end());
    }
    s.clip = std::move(clip);
}

void Scale(EngineContext* context, double factor) { context->Now().scale *= factor; }

void Translate(EngineContext* context, double x, double y)
{
    auto& s = context->Now();
    s.x += x * s.scale;
    s.y += y * s.scale;
}

void Fill(EngineContext* context, TColor color)
{
    if (!context->target->data)
        return;
    std::uint32_t pixel = PixelOf(color);
    for (const auto& r : context->Now().clip) {
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(context->target->Row(y) + r.left, context->target->Row(y) + r.right, pixel);
    }
}

void FillRect(EngineContext* context, const TRect& r, TColor color)
{
    if (r.IsEmpty())
        return;
    TRect device = ToDevice(context->Now(), r.left, r.top, r.right, r.bottom);
    std::uint32_t pixel = PixelOf(color);
    for (int y = device.top; y < device.bottom; ++y)
        context->Run(device.left, y, device.Width(), pixel);
}

void DottedFrame(EngineContext* context, const TRect& r, TColor color)
{
    std::vector<TPoint> dots;
    FrameDots(r, dots);
    auto& s = context->Now();
    std::uint32_t pixel = PixelOf(color);
    for (TPoint p : dots) {
        TRect device = ToDevice(s, p.x, p.y, p.x + 1, p.y + 1);
        for (int y = device.top; y < device.bottom; ++y)
            context->Run(device.left, y, device.Width(), pixel);
    }
}

void PenLine(EngineContext* context, TPoint from, TPoint to, int width, TColor color, LineStyle style, TColor gaps)
{
    auto& s = context->Now();
    std::vector<PixelRun> runs;
    auto draw = [&](const std::vector<PixelRun>& list, TColor c) {
        for (const auto& run : list)
            context->Run(run.x, run.y, run.width, PixelOf(c));
    };
    if (s.scale == 1 && s.x == std::floor(s.x) && s.y == std::floor(s.y)) {
        TPoint a { from.x + int(s.x), from.y + int(s.y) };
        TPoint b { to.x + int(s.x), to.y + int(s.y) };
        if (style == LineStyle::Solid) {
            SolidPenRuns(a, b, width, runs);
            draw(runs, color);
        } else {
            std::vector<PixelRun> dashes;
            DottedPenRuns(a, b, runs, dashes);
            draw(runs, gaps);
            draw(dashes, color);
        }
        return;
    }
    // Scaled: the same rule on the stroke as the scale puts it.
    double ax = (from.x + 0.5) * s.scale + s.x;
    double ay = (from.y + 0.5) * s.scale + s.y;
    double bx = (to.x + 0.5) * s.scale + s.x;
    double by = (to.y + 0.5) * s.scale + s.y;
    bool solid = style == LineStyle::Solid;
    StrokeRuns(ax, ay, bx, by, (solid ? width : 1) * s.scale / 2.0, solid, runs);
    draw(runs, solid ? color : gaps);
}

void Disc(EngineContext* context, double x, double y, double radius, TColor color)
{
    auto& s = context->Now();
    double cx = x * s.scale + s.x;
    double cy = y * s.scale + s.y;
    double r = radius * s.scale;
    Smooth(context, cx - r, cy - r, cx + r, cy + r, PixelOf(color),
        [&](double px, double py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r; });
}

void Segment(EngineContext* context, double x1, double y1, double x2, double y2, double width, TColor color)
{
    auto& s = context->Now();
    double ax = x1 * s.scale + s.x;
    double ay = y1 * s.scale + s.y;
    double bx = x2 * s.scale + s.x;
    double by = y2 * s.scale + s.y;
    double r = width * s.scale / 2;
    Smooth(context, std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r,
        PixelOf(color), [&](double px, double py) { return DistanceToSegment(px, py, ax, ay, bx, by) <= r; });
}

void DrawPicture(EngineContext* context, EnginePicture* picture, int x, int y)
{
    auto& s = context->Now();
    TRect device = ToDevice(s, x, y, x + picture->width, y + picture->height);
    for (int dy = device.top; dy < device.bottom; ++dy) {
        // Unsmoothed: each device pixel takes the picture's pixel under its
        // centre.
        int py = int(std::floor(((dy + 0.5) - s.y) / s.scale)) - y;
        if (py < 0 || py >= picture->height)
            continue;
        for (int dx = device.left; dx < device.right; ++dx) {
            int px = int(std::floor(((dx + 0.5) - s.x) / s.scale)) - x;
            if (px < 0 || px >= picture->width)
                continue;
            std::uint32_t argb = picture->argb[std::size_t(py) * picture->width + px];
            if ((argb >> 24) != 0 && !context->Clipped(dx, dy))
                context->target->Row(dy)[dx] = argb & 0xFFFFFF;
        }
    }
}

EnginePicture* NewPicture(std::span<const std::uint32_t> argb, int width, int height)
{
    return new EnginePicture { std::vector<std::uint32_t>(argb.begin(), argb.end()), width, height };
}

void FreePicture(EnginePicture* picture) { delete picture; }

}
