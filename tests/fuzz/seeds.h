#pragma once

#include "mp3_corpus.h"

#include <string>
#include <vector>

// The unit tests' corpus as the fuzzer's inputs: each case as the program
// plays it from the start and, under its name with "FromOneSecond", one
// second into the show.
struct FuzzSeed {
    std::string name;
    Bytes input;
    bool sounds; // the case plays and the input starts at its beginning
};
std::vector<FuzzSeed> FuzzSeeds(const Bytes& real_track);
