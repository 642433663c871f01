// Writes what the page's script must agree on with the program, as a JSON
// object the site's assembly puts into page.js: the page's event kinds,
// shift bits and keys, the track's file name and the program's limit on its
// size, and how long a still pointer stays. Run by the web build.
//
//   sfd_page_boundary OUT.json

#include "web/page_boundary.h"
#include "backend/backend.h"
#include "media/music_file.h"
#include "music/music.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace {

template <typename Entry, std::size_t N, typename Value> std::string Object(const Entry (&entries)[N], Value value)
{
    std::string text = "{";
    for (const Entry& entry : entries) {
        if (text.size() > 1)
            text += ", ";
        text += std::string("\"") + entry.name + "\": " + std::to_string(value(entry));
    }
    return text + "}";
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfd_page_boundary OUT.json\n");
        return 2;
    }
    int kind = 0;
    std::string json = "{\n";
    json += "  \"events\": " + Object(kPageEvents, [&](const PageEventKind&) { return ++kind; }) + ",\n";
    json += "  \"shifts\": " + Object(kPageShifts, [](const PageName& n) { return n.value; }) + ",\n";
    json += "  \"keys\": " + Object(kPageKeys, [](const PageName& n) { return n.value; }) + ",\n";
    json += std::string("  \"track\": \"") + kMusicFileName + "\",\n";
    json += "  \"trackLimit\": " + std::to_string(kMusicSizeLimit) + ",\n";
    json += "  \"pointerStillMs\": " + std::to_string(kPointerStill / MillisToMicros(1)) + "\n}\n";
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fputs(json.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "sfd_page_boundary: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
