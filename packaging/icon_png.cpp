// Writes the program's icon as a PNG for the desktop's icon theme: every
// pixel of the 16 x 16 picture becomes a square block of the larger size, as
// a smoothing filter would blur pixel art. Palette index 0 is see-through, as
// it is for the window's own icon.
//
//   sfd-icon-png ICON.bmp OUT.png SIZE

#include <SDL.h>
#include <cairo.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

int Fail(const char* what, const char* detail)
{
    std::fprintf(stderr, "sfd-icon-png: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

bool ParseSize(std::string_view text, int& size)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size() && size >= 1 && size <= 1024;
}

} // namespace

int main(int argc, char** argv)
{
    int size = 0;
    if (argc != 4 || !ParseSize(argv[3], size)) {
        std::fprintf(stderr, "usage: sfd-icon-png ICON.bmp OUT.png SIZE (1 to 1024)\n");
        return 2;
    }
    SDL_Surface* icon = SDL_LoadBMP(argv[1]);
    if (!icon)
        return Fail("cannot read the icon", SDL_GetError());
    if (!icon->format->palette || icon->format->BitsPerPixel != 8 || icon->w <= 0 || icon->h <= 0) {
        SDL_FreeSurface(icon);
        return Fail("the icon is not an 8-bit bitmap with a palette", argv[1]);
    }

    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_surface_flush(out);
    auto* rows = cairo_image_surface_get_data(out);
    int stride = cairo_image_surface_get_stride(out);
    const SDL_Palette* palette = icon->format->palette;
    bool inside = true;
    for (int y = 0; y < size && inside; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(rows + std::size_t(y) * std::size_t(stride));
        const auto* source
            = static_cast<const std::uint8_t*>(icon->pixels) + std::size_t(y * icon->h / size) * icon->pitch;
        for (int x = 0; x < size; ++x) {
            std::uint8_t index = source[x * icon->w / size];
            if (index >= palette->ncolors) {
                inside = false;
                break;
            }
            if (index == 0) {
                row[x] = 0;
                continue;
            }
            const SDL_Color& c = palette->colors[index];
            row[x] = 0xff000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        }
    }
    cairo_surface_mark_dirty(out);
    SDL_FreeSurface(icon);
    if (!inside) {
        cairo_surface_destroy(out);
        return Fail("the icon uses a colour its palette does not have", argv[1]);
    }
    cairo_status_t status = cairo_surface_write_to_png(out, argv[2]);
    cairo_surface_destroy(out);
    if (status != CAIRO_STATUS_SUCCESS)
        return Fail("cannot write the PNG", cairo_status_to_string(status));
    return 0;
}
