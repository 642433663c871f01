#include "seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// Writes the fuzzer's seeds into a directory, one file each, made from the
// unit tests' corpus and the start of the real track.
//
//   sfd-fuzz-seeds DIRECTORY TRACK
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sfd-fuzz-seeds DIRECTORY TRACK\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sfd-fuzz-seeds: cannot read %s\n", argv[2]);
        return 1;
    }
    Bytes track(std::istreambuf_iterator<char>(in), {});
    fs::path directory = argv[1];
    fs::create_directories(directory);
    auto seeds = FuzzSeeds(track);
    for (const FuzzSeed& seed : seeds) {
        std::ofstream out(directory / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.input.data()), std::streamsize(seed.input.size()));
        if (!out) {
            std::fprintf(stderr, "sfd-fuzz-seeds: cannot write into %s\n", directory.c_str());
            return 1;
        }
    }
    std::printf("sfd-fuzz-seeds: %zu seeds in %s\n", seeds.size(), directory.c_str());
    return 0;
}
