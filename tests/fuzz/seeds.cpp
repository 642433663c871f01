#include "seeds.h"

#include "music_input.h"

std::vector<FuzzSeed> FuzzSeeds(const Bytes& real_track)
{
    std::vector<FuzzSeed> seeds;
    for (const CorpusCase& c : MusicCorpus(real_track)) {
        seeds.push_back({ c.name, MusicInput(c.bytes), c.outcome == CorpusCase::Outcome::Plays });
        seeds.push_back({ c.name + "FromOneSecond", MusicInput(c.bytes, 1000), false });
    }
    return seeds;
}
