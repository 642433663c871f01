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

TextBlock::TextBlock(FaceSource source)
    : m_layout(Engine::NewLayout(source))
{
}

TextBlock::~TextBlock() { Engine::FreeLayout(m_layout); }

void TextBlock::Update(const std::string& text, const TextStyle& font, int wrap_width, Breaks breaks, Lines lines)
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

void TextBlock::WarmUp(const TextStyle& font) { Engine::WarmUp(font); }

int TextBlock::Width() const { return m_width; }
int TextBlock::Height() const { return m_height; }
