#pragma once

#include "backend/surface.h"
#include "gfx/color.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Pixels in memory, of any size, readable one by one.
class OffscreenSurface final : public Surface {
public:
    OffscreenSurface(int width, int height);
    ~OffscreenSurface() override;

    PixelImage& Target() override;
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    using Surface::Present;
    void Present(std::span<const TRect> areas) override;

    void Resize(int width, int height);
    // Called for each present of the whole surface.
    std::function<void()> on_full_present;
    // When set, drawing fails with this text, as a window surface that
    // cannot be made does.
    std::optional<std::string> failure;
    TColor PixelAt(int x, int y) const;
    // All pixels as drawn so far, for reading whole rows: one 32-bit word a
    // pixel, 0x00RRGGBB in the machine's byte order, rows `stride` bytes
    // apart. Fetched again after each drawing, which it finishes first.
    struct PixelRows {
        const unsigned char* data;
        std::size_t stride;
    };
    PixelRows Rows() const;
    // What was presented so far: how many presents, the bounds of the last
    // one, and the pixels of all of them (figures only, so long runs stay
    // flat in memory).
    std::uint64_t PresentCount() const { return m_present_count; }
    const TRect& LastPresented() const { return m_last_presented; }

private:
    int m_width;
    int m_height;
    std::uint64_t m_present_count { 0 };
    TRect m_last_presented;
    std::unique_ptr<PixelImage> m_image;
};
