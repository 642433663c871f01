#pragma once

#include <algorithm>

struct TRect {
    int left { 0 };
    int top { 0 };
    int right { 0 };
    int bottom { 0 };

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }

    TRect United(const TRect& other) const
    {
        if (IsEmpty())
            return other;
        if (other.IsEmpty())
            return *this;
        return { std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom) };
    }

    TRect Intersected(const TRect& other) const
    {
        TRect r { std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom) };
        return r.IsEmpty() ? TRect {} : r;
    }

    bool operator==(const TRect&) const = default;
};

inline TRect Bounds(int left, int top, int width, int height) { return { left, top, left + width, top + height }; }

struct TPoint {
    int x { 0 };
    int y { 0 };
    bool operator==(const TPoint&) const = default;
};
