/*
 * Keeps the window's picture in a bitmap that the pixel image writes to directly and GDI copies
 * from. Drawing goes into the image, and both ways of showing it finish the image and flush GDI
 * before copying, so that the copy reads completed pixels.
 */
#include "win32/win32_surface.h"

#include "core/exception.h"
#include "core/trace.h"
#include "gfx/gdi/dib_section.h"
#include "gfx/pixel_image.h"

#include <windows.h>

#include <algorithm>

// Sizes below 1 become 1, so a 0 by 0 request still gets a one-pixel bitmap.
Win32Surface::Win32Surface(HWND window, int width, int height)
    : m_window(window)
    , m_width(std::max(width, 1))
    , m_height(std::max(height, 1))
{
    void* bits = nullptr;
    m_bitmap = TopDownSection(m_width, m_height, bits);
    if (!m_bitmap || !bits)
        throw Exception("Cannot make the window's pixels (error " + std::to_string(GetLastError()) + ")");
    m_dc = CreateCompatibleDC(nullptr);
    m_old_bitmap = SelectObject(m_dc, m_bitmap);
    // The image borrows the bitmap's memory; a row is four bytes a pixel, 7680 for a width of
    // 1920.
    m_image = std::make_unique<PixelImage>(static_cast<unsigned char*>(bits), m_width, m_height, m_width * 4);
}

Win32Surface::~Win32Surface()
{
    // The image goes before the memory it points into, and the bitmap must be out of the device
    // context before it can be deleted.
    m_image.reset();
    if (m_dc) {
        SelectObject(m_dc, m_old_bitmap);
        DeleteDC(m_dc);
    }
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

void Win32Surface::Present(std::span<const TRect> areas)
{
    m_image->Finish();
    // GDI may still hold drawing of its own into the section.
    GdiFlush();
    HDC dc = GetDC(m_window);
    if (!dc)
        return;
    for (const auto& r : areas) {
        if (!r.IsEmpty())
            BitBlt(dc, r.left, r.top, r.Width(), r.Height(), m_dc, r.left, r.top, SRCCOPY);
    }
    ReleaseDC(m_window, dc);
    // On screen before the loop goes on, as SDL's present is.
    GdiFlush();
    if (!m_presented) {
        m_presented = true;
        SFD_TRACE("!first_present", "-", m_width, m_height);
    }
}

void Win32Surface::Repaint(HDC dc, const TRect& area)
{
    m_image->Finish();
    GdiFlush();
    BitBlt(dc, area.left, area.top, area.Width(), area.Height(), m_dc, area.left, area.top, SRCCOPY);
}
