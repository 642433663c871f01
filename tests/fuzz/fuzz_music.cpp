#include "music_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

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

extern "C" std::size_t LLVMFuzzerMutate(unsigned char* data, std::size_t size, std::size_t max_size);

// libFuzzer's own mutations land anywhere in an input of up to 128 KB and
// would seldom touch the few bytes of steps at its end, so a quarter of
// the mutations change the steps alone and the rest the file alone.
extern "C" std::size_t LLVMFuzzerCustomMutator(
    unsigned char* data, std::size_t size, std::size_t max_size, unsigned int seed)
{
    if (size < kStepBytes || max_size < kStepBytes)
        return LLVMFuzzerMutate(data, size, max_size);
    std::minstd_rand random(seed);
    unsigned char* steps = data + size - kStepBytes;
    if (random() % 4 == 0) {
        switch (random() % 4) {
        case 0: // from the start
            steps[0] = steps[1] = 0;
            break;
        case 1: // within the first seconds
            steps[0] = 0;
            steps[1] = static_cast<unsigned char>(random());
            break;
        case 2:
            steps[0] = static_cast<unsigned char>(random());
            steps[1] = static_cast<unsigned char>(random());
            break;
        default:
            steps[2] = static_cast<unsigned char>(random());
            break;
        }
        return size;
    }
    unsigned char kept[kStepBytes];
    std::memcpy(kept, steps, kStepBytes);
    std::size_t file = LLVMFuzzerMutate(data, size - kStepBytes, max_size - kStepBytes);
    std::memcpy(data + file, kept, kStepBytes);
    return file + kStepBytes;
}
