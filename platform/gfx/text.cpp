#include "gfx/text.h"

#include "gfx/engine.h"

std::string UseFaces(const std::vector<std::span<const unsigned char>>& faces)
{
    // Once: every program start in a process hands the same faces.
    static bool used = false;
    if (used)
        return {};
    used = true;
    return Engine::UseFaces(faces);
}

TextLayout::TextLayout(FaceSource source)
    : m_layout(Engine::NewLayout(source))
{
}

TextLayout::~TextLayout() { Engine::FreeLayout(m_layout); }

void TextLayout::Update(const std::string& text, const TextStyle& font, int wrap_width, Breaks breaks, Lines lines)
{
    Key key { text, font, wrap_width, breaks, lines };
    if (m_laid_out && key == m_key)
        return;
    m_key = std::move(key);
    m_laid_out = true;
    Engine::Extent extent
        = Engine::LayOut(m_layout, m_key.text, m_key.font, m_key.wrap_width, m_key.breaks, m_key.lines);
    m_width = extent.width;
    m_height = extent.height;
}

void TextLayout::WarmUp(const TextStyle& font) { Engine::WarmUp(font); }

int TextLayout::Width() const { return m_width; }
int TextLayout::Height() const { return m_height; }
