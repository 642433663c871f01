#include "music_input.h"
#include "seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file's name as a case's name: "forged-tag-sizes" is ForgedTagSizes,
// libFuzzer's "crash-5e1f..." Crash5e1f...
std::string CaseNameOf(const std::string& file)
{
    std::string name;
    bool word_start = true;
    for (char c : file) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            word_start = true;
            continue;
        }
        name += word_start ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    return name;
}

// Every file the fuzzer kept, in the order of their names.
std::vector<FuzzSeed> Regressions()
{
    std::vector<FuzzSeed> kept;
    for (const auto& entry : fs::directory_iterator(SFD_FUZZ_REGRESSIONS_DIR)) {
        std::string file = entry.path().filename().string();
        if (entry.is_regular_file() && file.front() != '.')
            kept.push_back({ CaseNameOf(file), ReadAll(entry.path()), false });
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return kept;
}

std::string SeedName(const testing::TestParamInfo<FuzzSeed>& info) { return info.param.name; }

}

void PrintTo(const FuzzSeed& seed, std::ostream* out) { *out << seed.name; }

// What the fuzzer once found runs as the program runs its track without
// breaking a promise of the decoder; the sanitizer build of the unit tests
// catches every other fault the fuzzer would. One case for each file kept.
class FuzzReplay : public testing::TestWithParam<FuzzSeed> { };

TEST_P(FuzzReplay, KeepsTheDecodersPromises) { EXPECT_EQ(RunMusicInput(GetParam().input).broken, ""); }

// An empty directory of finds replays nothing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzReplay);
INSTANTIATE_TEST_SUITE_P(Regressions, FuzzReplay, testing::ValuesIn(Regressions()), SeedName);

// The seeds too, in one case: the corpus is made only where it runs. A track
// that plays gives sound through the program's steps.
TEST(FuzzSeeds, KeepTheDecodersPromises)
{
    for (const FuzzSeed& seed : FuzzSeeds(ReadAll(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3"))) {
        SCOPED_TRACE(seed.name);
        MusicInputRun run = RunMusicInput(seed.input);
        EXPECT_EQ(run.broken, "");
        if (seed.sounds) {
            EXPECT_GT(run.frames, 0u) << run.refusal;
        }
    }
}
