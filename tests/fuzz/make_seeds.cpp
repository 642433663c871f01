#include "music_input.h"
#include "seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

bool Read(const char* path, Bytes& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sfd-fuzz-seeds: cannot read %s\n", path);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

}

// Writes the fuzzer's seeds into a directory, one file each, made from the
// unit tests' corpus and the start of the real track, and from more files
// (encode_seeds.sh's) as the program plays them from the start and one
// second in.
//
//   sfd-fuzz-seeds DIRECTORY TRACK [FILE...]
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: sfd-fuzz-seeds DIRECTORY TRACK [FILE...]\n");
        return 2;
    }
    Bytes track;
    if (!Read(argv[2], track))
        return 1;
    fs::path directory = argv[1];
    fs::create_directories(directory);
    auto seeds = FuzzSeeds(track);
    for (int i = 3; i < argc; ++i) {
        Bytes file;
        if (!Read(argv[i], file))
            return 1;
        std::string name = fs::path(argv[i]).stem().string();
        // Each is a file as an encoder writes it: one that does not play
        // is a fault of the decoder, and would lead the fuzzer nowhere new.
        MusicInputRun run = RunMusicInput(MusicInput(file));
        if (!run.refusal.empty() || !run.broken.empty() || run.frames == 0) {
            std::fprintf(stderr, "sfd-fuzz-seeds: %s does not play (%s%s, %zu sample frames)\n", argv[i],
                run.refusal.c_str(), run.broken.c_str(), run.frames);
            return 1;
        }
        seeds.push_back({ name, MusicInput(file), true });
        seeds.push_back({ name + "-from-one-second", MusicInput(file, 1000), false });
    }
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
