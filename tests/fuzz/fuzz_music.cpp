#include "music_input.h"

#include <cstdio>
#include <cstdlib>

// libFuzzer's entry: a broken promise is a find like a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    MusicInputRun run = RunMusicInput({ data, size });
    if (!run.broken.empty()) {
        std::fprintf(stderr, "sfd-fuzz-music: %s\n", run.broken.c_str());
        std::abort();
    }
    return 0;
}
