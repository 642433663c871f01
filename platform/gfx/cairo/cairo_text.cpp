#include "gfx/cairo/cairo_engine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

// The engine's text on pango: the program's faces through fontconfig, laid
// out by pango with hinted metrics and drawn by pangocairo.

namespace {

// The registered faces, each a file in memory that fontconfig, FreeType
// and HarfBuzz open by name, kept open for the life of the process.
std::vector<std::string> g_face_files;

// A file in memory holding the face, by the name it is opened by; -1, with
// errno set, when it cannot be written (a limit of file sizes, say).
int FaceFile(std::span<const unsigned char> bytes)
{
    int fd = memfd_create("sfd-face", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            close(fd);
            errno = error;
            return -1;
        }
        done += std::size_t(n);
    }
    return fd;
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

// The configuration with our faces added to it.
FcConfig* WithOurFaces(FcConfig* config)
{
    for (const auto& file : g_face_files)
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    return config;
}

// A context on the configuration, which it takes.
PangoContext* ContextOn(FcConfig* config)
{
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);
    return ContextOn(map);
}

// Our faces alone: no configuration, no cache and no font of the machine's.
PangoContext* OwnContext()
{
    static PangoContext* context = [] {
        FcConfig* config = WithOurFaces(FcConfigCreate());
        // Pango's font map loads fontconfig's default configuration on a
        // thread of its own, and the first layout waits for it: the machine's
        // every font, scanned anew where fontconfig's caches are missing (a
        // fresh machine's first run). Ours made current, that finds nothing
        // left to load.
        FcConfigSetCurrent(config);
        return ContextOn(config);
    }();
    return context;
}

// The machine's fonts with ours added: ours where the machine has no
// DejaVu, the machine's for the characters ours lack.
PangoContext* OwnThenSystemContext()
{
    static PangoContext* context = ContextOn(WithOurFaces(FcInitLoadConfigAndFonts()));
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

namespace Engine {

std::string UseFaces(const std::vector<std::span<const unsigned char>>& faces)
{
    if (!g_face_files.empty())
        return {};
    std::vector<int> made;
    for (auto bytes : faces) {
        int fd = FaceFile(bytes);
        if (fd < 0) {
            // All or none: one face short would lay the text out in another.
            std::string reason = std::strerror(errno);
            for (int done : made)
                close(done);
            return reason;
        }
        made.push_back(fd);
    }
    for (int fd : made)
        g_face_files.push_back("/proc/self/fd/" + std::to_string(fd));
    return {};
}

EngineLayout* NewLayout(FaceSource source) { return new EngineLayout { pango_layout_new(SharedContext(source)) }; }

void FreeLayout(EngineLayout* layout)
{
    g_object_unref(layout->layout);
    delete layout;
}

Extent LayOut(EngineLayout* engine_layout, const std::string& text, const TextStyle& font, int wrap_width,
    TextBreaks breaks, TextLines lines)
{
    PangoLayout* layout = engine_layout->layout;
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family.c_str());
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(description, double(font.pixels) * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);

    pango_layout_set_width(layout, wrap_width < 0 ? -1 : wrap_width * PANGO_SCALE);
    pango_layout_set_wrap(layout, breaks == TextBreaks::BetweenWords ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, lines == TextLines::Centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    Extent extent;
    pango_layout_get_pixel_size(layout, &extent.width, &extent.height);
    return extent;
}

void DrawText(EngineContext* context, const EngineLayout* layout, int x, int y, TColor color)
{
    SetSourceColor(context->cr, color);
    cairo_move_to(context->cr, x, y);
    pango_cairo_show_layout(context->cr, layout->layout);
}

// The face's glyphs are loaded and rendered as they are first drawn: every
// printable character is drawn once, off screen.
void WarmUp(const TextStyle& font)
{
    std::string all;
    for (char c = ' '; c <= '~'; ++c)
        all += c;
    EngineLayout* layout = NewLayout(FaceSource::Own);
    constexpr int kWidth = 1024;
    Extent extent = LayOut(layout, all, font, kWidth, TextBreaks::BetweenWords, TextLines::Centred);
    // Big enough to hold every glyph: cairo skips those outside its target.
    EngineTarget* scratch = NewTarget(kWidth, std::clamp(extent.height, 1, 4096));
    EngineContext* context = Begin(scratch);
    DrawText(context, layout, 0, 0, clBlack);
    End(context);
    FreeTarget(scratch);
    FreeLayout(layout);
}

}
