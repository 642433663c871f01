#include "text.h"

#include "cairo_support.h"
#include "painter.h"
#include "pixel_image.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The registered faces, each a file in memory that fontconfig, FreeType
// and HarfBuzz open by name, kept open for the life of the process.
std::vector<std::string> g_face_files;

std::string FaceFile(std::span<const unsigned char> bytes)
{
    int fd = memfd_create("sfd-face", MFD_CLOEXEC);
    if (fd < 0)
        return {};
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return {};
        }
        done += std::size_t(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

PangoContext* ContextOn(PangoFontMap* map)
{
    PangoContext* ctx = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    return ctx;
}

// Our faces alone: no configuration, no cache and no font of the machine's.
PangoContext* OwnContext()
{
    static PangoContext* context = [] {
        FcConfig* config = FcConfigCreate();
        for (const auto& file : g_face_files)
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        // Pango's font map loads fontconfig's default configuration on a
        // thread of its own, and the first layout waits for it: the machine's
        // every font, scanned anew where fontconfig's caches are missing (a
        // fresh machine's first run). Ours made current, that finds nothing
        // left to load.
        FcConfigSetCurrent(config);
        PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        FcConfigDestroy(config);
        return ContextOn(map);
    }();
    return context;
}

// The machine's fonts with ours added: ours where the machine has no
// DejaVu, the machine's for the characters ours lack.
PangoContext* OwnThenSystemContext()
{
    static PangoContext* context = [] {
        FcConfig* config = FcInitLoadConfigAndFonts();
        for (const auto& file : g_face_files)
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        FcConfigDestroy(config);
        return ContextOn(map);
    }();
    return context;
}

PangoContext* SharedContext(FaceSource source)
{
    if (g_face_files.empty()) {
        static PangoContext* system = ContextOn(pango_cairo_font_map_get_default());
        return system;
    }
    return source == FaceSource::Own ? OwnContext() : OwnThenSystemContext();
}

}

void UseFaces(const std::vector<std::span<const unsigned char>>& faces)
{
    if (!g_face_files.empty())
        return;
    for (auto bytes : faces) {
        std::string file = FaceFile(bytes);
        if (!file.empty())
            g_face_files.push_back(std::move(file));
    }
}

TextLayout::TextLayout(FaceSource source)
    : m_layout(pango_layout_new(SharedContext(source)))
{
}

TextLayout::~TextLayout() { g_object_unref(m_layout); }

void TextLayout::Update(const std::string& text, const TextStyle& font, int wrap_width, Breaks breaks, Lines lines)
{
    Key key { text, font, wrap_width, breaks, lines };
    if (m_laid_out && key == m_key)
        return;
    m_key = std::move(key);
    m_laid_out = true;
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, m_key.font.family.c_str());
    pango_font_description_set_weight(description, m_key.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(description, double(m_key.font.pixels) * PANGO_SCALE);
    pango_layout_set_font_description(m_layout, description);
    pango_font_description_free(description);

    pango_layout_set_width(m_layout, wrap_width < 0 ? -1 : wrap_width * PANGO_SCALE);
    pango_layout_set_wrap(m_layout, breaks == Breaks::BetweenWords ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(m_layout, lines == Lines::Centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(m_layout, text.c_str(), int(text.size()));
    pango_layout_get_pixel_size(m_layout, &m_width, &m_height);
}

void TextLayout::WarmUp(const TextStyle& font)
{
    std::string all;
    for (char c = ' '; c <= '~'; ++c)
        all += c;
    TextLayout layout;
    constexpr int kWidth = 1024;
    layout.Update(all, font, kWidth);
    // Big enough to hold every glyph: cairo skips those outside its target.
    PixelImage scratch(kWidth, std::clamp(layout.Height(), 1, 4096));
    Painter(scratch).Text(layout, 0, 0, clBlack);
}

int TextLayout::Width() const { return m_width; }
int TextLayout::Height() const { return m_height; }

void TextLayout::Draw(cairo_t* cr, int x, int y, TColor color) const
{
    SetSourceColor(cr, color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, m_layout);
}
