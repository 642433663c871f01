#include "gfx/pixel_image.h"

#include "gfx/engine.h"

PixelImage::PixelImage(int width, int height)
    : m_target(Engine::NewTarget(width, height))
    , m_width(width)
    , m_height(height)
{
}

PixelImage::PixelImage(unsigned char* data, int width, int height, int stride)
    : m_target(Engine::WrapTarget(data, width, height, stride))
    , m_width(width)
    , m_height(height)
{
}

PixelImage::PixelImage(OnScreen, int width, int height)
    : m_target(Engine::ScreenTarget(width, height))
    , m_width(width)
    , m_height(height)
{
}

PixelImage::~PixelImage() { Engine::FreeTarget(m_target); }

std::size_t PixelImage::Stride() const { return Engine::TargetStride(m_target); }

unsigned char* PixelImage::Data() { return Engine::TargetPixels(m_target); }

void PixelImage::Finish() { Engine::FinishTarget(m_target); }

void PixelImage::Changed() { Engine::TargetChanged(m_target); }

std::string PixelImage::Failure() const { return Engine::TargetFailure(m_target); }
