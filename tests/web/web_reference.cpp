// Writes the headless back end's frame of the show, `ms` after its sequence
// start on a screen of that size, for the browser tests to hold the web
// edition's frame against: 0x00RRGGBB words, little-endian, row by row.

#include "reference_frame.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: sfd-web-reference WIDTH HEIGHT MS OUTPUT\n", stderr);
        return 2;
    }
    auto pixels = e2e::ReferenceFrame(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    std::FILE* out = std::fopen(argv[4], "wb");
    if (!out || pixels.empty())
        return 1;
    std::size_t written = std::fwrite(pixels.data(), sizeof pixels[0], pixels.size(), out);
    return std::fclose(out) == 0 && written == pixels.size() ? 0 : 1;
}
