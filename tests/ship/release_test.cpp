// The party release that `make release` packs, made into the tests' own
// directory before these run, by the same script with a one-second capture.

#include "ship_support.h"
#include "support/process.h"
#include "version.h"

#include <iterator>
#include <sstream>

using namespace ship;

namespace {

const std::string kName = "sfd-" SFD_VERSION "-linux-x86_64";
const std::string kArchive = SFD_RELEASE_DIR "/" + kName + ".tar.gz";
const std::string kVideo = "sfd-" SFD_VERSION "-1080p60.mp4";

// A fresh unpack in a directory of its own.
class ReleaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Result r = Execute({ TAR_EXECUTABLE, "-xzf", kArchive, "-C", m_tmp.Path().string() });
        ASSERT_EQ(r.code, 0) << r.err;
    }
    fs::path Dir() const { return m_tmp.Path() / kName; }

private:
    support::TempDir m_tmp { "sfd-release" };
};

TEST_F(ReleaseTest, ArchiveHoldsTheShowInOneDirectory)
{
    Result r = Execute({ TAR_EXECUTABLE, "--numeric-owner", "-tvzf", kArchive });
    ASSERT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::string> modes;
    for (const auto& line : Lines(r.out)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "0/0") << line;
        modes[path] = mode;
    }
    std::map<std::string, std::string> expected = {
        { kName + "/", "drwxr-xr-x" },
        { kName + "/sfd", "-rwxr-xr-x" },
        { kName + "/skullfizz.mp3", "-rw-r--r--" },
        { kName + "/README.txt", "-rw-r--r--" },
        { kName + "/" + kVideo, "-rw-r--r--" },
    };
    EXPECT_EQ(modes, expected);
    EXPECT_EQ(support::ReadWholeFile(Dir() / "skullfizz.mp3"),
        support::ReadWholeFile(SFD_SOURCE_DIR "/assets/skullfizz.mp3"));

    Result probe = Execute({ FFPROBE_EXECUTABLE, "-v", "error", "-show_entries",
        "stream=codec_type,width,height,r_frame_rate", "-of", "compact", (Dir() / kVideo).string() });
    ASSERT_EQ(probe.code, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_type=video|width=1920|height=1080|r_frame_rate=60/1"), std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << probe.out;
}

TEST_F(ReleaseTest, ReadmeTellsHowToRunItAndWhatItNeeds)
{
    std::string readme = support::ReadWholeFile(Dir() / "README.txt");
    // The warning first, before anything else is said.
    auto warning = readme.find("PHOTOSENSITIVITY WARNING");
    ASSERT_NE(warning, std::string::npos);
    EXPECT_LT(warning, readme.find("WHAT IT IS"));
    const std::vector<std::string> sayings = { "whole screen changes colour ten times a", "ESCAPE quits", "cd " + kName,
        "./sfd", kVideo, "linux release " SFD_VERSION,
        // The show's credits.
        "KRELLIX", "QuIlLfOx", "FastTracker II", "Borland C++ Builder", "Aseprite", "dnf install" };
    for (const std::string& said : sayings)
        EXPECT_NE(readme.find(said), std::string::npos) << "README.txt does not say \"" << said << "\"";

    // Every package the Debian package needs, bar the three of every system
    // and the fonts, which the program carries itself.
    auto apt = readme.find("apt-get install");
    ASSERT_NE(apt, std::string::npos);
    std::istringstream words(readme.substr(apt, readme.find("\n\n", apt) - apt));
    std::set<std::string> named { std::istream_iterator<std::string>(words), {} };
    for (const std::string& name : DependedOn()) {
        if (name == "libc6" || name == "libgcc-s1" || name == "libstdc++6" || name.starts_with("fonts-"))
            continue;
        EXPECT_TRUE(named.contains(name)) << name << " is missing from README.txt's apt-get install";
    }
}

TEST_F(ReleaseTest, PlaysFromAFreshUnpack) { EXPECT_TRUE(PlaysTheShow(Dir() / "sfd", Dir())); }

} // namespace
