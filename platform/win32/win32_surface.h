#pragma once

#include "backend/surface.h"

#include <memory>

struct HWND__;
struct HDC__;
struct HBITMAP__;

// The window's pixels: a top-down 32-bit DIB section, which is the pixel
// image's memory as it is (0x00RRGGBB, blue first in memory), and a present
// that copies only the given parts onto the window.
class Win32Surface final : public Surface {
public:
    Win32Surface(HWND__* window, int width, int height);
    ~Win32Surface() override;
    Win32Surface(const Win32Surface&) = delete;
    Win32Surface& operator=(const Win32Surface&) = delete;

    PixelImage& Target() override { return *m_image; }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    using Surface::Present;
    void Present(std::span<const TRect> areas) override;
    // The system asked for a part of the window to be shown again.
    void Repaint(HDC__* dc, const TRect& area);

private:
    HWND__* m_window;
    int m_width;
    int m_height;
    HDC__* m_dc { nullptr };
    HBITMAP__* m_bitmap { nullptr };
    void* m_old_bitmap { nullptr };
    std::unique_ptr<PixelImage> m_image;
    bool m_presented { false };
};
