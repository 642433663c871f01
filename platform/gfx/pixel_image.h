#pragma once

#include <cstddef>
#include <string>

struct EngineTarget;

// Pixels that the drawing layer draws into: 32 bits a pixel, 0x00RRGGBB in
// the machine's byte order, rows `Stride()` bytes apart. Either memory of
// its own, or another's (a window's) that must outlive it, or the screen's
// own where the drawing engine keeps such pixels itself (the browser's page
// canvas).
class PixelImage {
public:
    PixelImage(int width, int height);
    PixelImage(unsigned char* data, int width, int height, int stride);
    struct OnScreen { };
    PixelImage(OnScreen, int width, int height);
    ~PixelImage();
    PixelImage(const PixelImage&) = delete;
    PixelImage& operator=(const PixelImage&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t Stride() const;
    // The pixels as drawn so far: drawing is finished first.
    unsigned char* Data();
    // Finishes what was drawn, before someone else reads the pixels.
    void Finish();
    // Marks the pixels as changed by someone else.
    void Changed();
    // Empty while the image can be drawn into; else why not.
    std::string Failure() const;

private:
    friend class Painter;
    EngineTarget* m_target;
    int m_width;
    int m_height;
};
