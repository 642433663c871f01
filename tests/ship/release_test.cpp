// The party release that `make release` packs, made into the tests' own
// directory before these run, by the same script with a one-second capture.

#include "sfd/version.h"
#include "ship_support.h"
#include "support/process.h"
#include "support/pulse.h"

// After gtest: Xlib defines macros such as Bool.
#include "e2e/harness.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

using namespace ship;

namespace {

const std::string kName = "sfd-" SFD_VERSION;
const std::string kArchive = SFD_RELEASE_DIR "/" + kName + ".zip";
// The release carries the Windows program where `make windows` built it.
const fs::path kWindowsExe = SFD_SOURCE_DIR "/build-windows/sfd.exe";
const std::string kVideo = "sfd-" SFD_VERSION "-1080p60.mp4";
const std::string kGentleVideo = "sfd-" SFD_VERSION "-1080p60-gentle.mp4";
const fs::path kFaces = "/usr/share/fonts/truetype/dejavu";

// The libraries the release carries, by soname, and their Debian packages.
const std::map<std::string, std::string> kBundled = {
    { "libSDL2-2.0.so.0", "libsdl2-2.0-0" },
    { "libmpg123.so.0", "libmpg123-0" },
    { "libsamplerate.so.0", "libsamplerate0" },
    { "libdecor-0.so.0", "libdecor-0-0" },
    { "libXss.so.1", "libxss1" },
};

// A fresh unpack in a directory of its own.
class ReleaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Result r = Execute({ UNZIP_EXECUTABLE, "-q", kArchive, "-d", m_tmp.Path().string() });
        ASSERT_EQ(r.code, 0) << r.err;
    }
    fs::path Dir() const { return m_tmp.Path() / kName; }

private:
    support::TempDir m_tmp { "sfd-release" };
};

// "2.2.5" before "2.34".
std::vector<int> VersionParts(const std::string& version)
{
    std::vector<int> parts;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');)
        parts.push_back(std::stoi(part));
    return parts;
}

// The newest GLIBC_ or GLIBCXX_ version a file needs, or "0".
std::string NewestNeeded(const fs::path& file, const std::string& kind)
{
    Result r = Execute({ READELF_EXECUTABLE, "--version-info", "--wide", file.string() });
    EXPECT_EQ(r.code, 0) << r.err;
    std::string needs = r.out.substr(std::min(r.out.find("Version needs section"), r.out.size()));
    std::regex name("Name: " + kind + "_([0-9.]+)");
    std::string newest = "0";
    for (std::sregex_iterator it(needs.begin(), needs.end(), name), end; it != end; ++it) {
        if (VersionParts((*it)[1]) > VersionParts(newest))
            newest = (*it)[1];
    }
    return newest;
}

// Where the build's own program finds each library, by ldd: soname -> path.
std::map<std::string, std::string> Resolved(const Result& ldd)
{
    std::map<std::string, std::string> paths;
    std::regex pair("^\\s*(\\S+) => (.*?)( \\(0x[0-9a-f]+\\))?$");
    for (const auto& line : Lines(ldd.out)) {
        std::smatch match;
        if (std::regex_match(line, match, pair))
            paths[match[1]] = match[2];
    }
    return paths;
}

// A private mount namespace where the machine's copies of the bundled
// libraries and the DejaVu faces cannot be found: an empty file is bound
// over each library the build's program loads, an empty tmpfs over the
// faces' directory. Runs as root, or with CAP_SYS_ADMIN.
class HiddenRoot {
public:
    HiddenRoot()
    {
        if (std::string(UNSHARE_EXECUTABLE).empty()) {
            m_unavailable = "unshare is missing";
            return;
        }
        std::ofstream(m_tmp.Path() / "empty");
        auto build = Resolved(Execute({ LDD_EXECUTABLE, SFD_EXECUTABLE }));
        std::string script = "set -e\n";
        for (const auto& [soname, package] : kBundled) {
            if (!build.contains(soname) || !fs::exists(build[soname]))
                continue;
            m_hidden.push_back(fs::canonical(build[soname]));
            script += "mount --bind '" + (m_tmp.Path() / "empty").string() + "' '" + m_hidden.back().string() + "'\n";
        }
        script += "mount -t tmpfs -o size=64k,mode=0755 sfd-hidden '" + kFaces.string() + "'\nexec \"$@\"\n";
        m_wrapper = { UNSHARE_EXECUTABLE, "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh" };
        Result probe = Execute(Run({ "/bin/true" }));
        if (probe.code != 0)
            m_unavailable = "no private mount namespace with bind mounts here (" + probe.err + ")";
    }

    // Why it cannot be made on this machine; empty when it can.
    const std::string& Unavailable() const { return m_unavailable; }
    const std::vector<std::string>& Wrapper() const { return m_wrapper; }
    std::vector<std::string> Run(std::vector<std::string> argv) const
    {
        argv.insert(argv.begin(), m_wrapper.begin(), m_wrapper.end());
        return argv;
    }
    const std::vector<fs::path>& Hidden() const { return m_hidden; }

private:
    support::TempDir m_tmp { "sfd-hidden-root" };
    std::vector<fs::path> m_hidden;
    std::vector<std::string> m_wrapper;
    std::string m_unavailable;
};

ShowOptions HiddenOptions(const HiddenRoot& root)
{
    ShowOptions options;
    options.wrapper = root.Wrapper();
    return options;
}

TEST_F(ReleaseTest, ArchiveHoldsTheShowAndTheLibrariesItNeeds)
{
    // zipinfo: mode, version, system, size, kind, method, date, time, path.
    Result r = Execute({ UNZIP_EXECUTABLE, "-Z", kArchive });
    ASSERT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::string> modes;
    for (const auto& line : Lines(r.out)) {
        if (line.empty() || (line[0] != '-' && line[0] != 'd'))
            continue;
        std::istringstream fields(line);
        std::string mode, version, system, size, kind, method, date, time, path;
        fields >> mode >> version >> system >> size >> kind >> method >> date >> time >> path;
        EXPECT_EQ(system, "unx") << line;
        modes[path] = mode;
    }
    std::map<std::string, std::string> expected = {
        { kName + "/", "drwxr-xr-x" },
        { kName + "/sfd", "-rwxr-xr-x" },
        { kName + "/skullfizz.mp3", "-rw-r--r--" },
        { kName + "/README.txt", "-rw-r--r--" },
        { kName + "/" + kVideo, "-rw-r--r--" },
        { kName + "/" + kGentleVideo, "-rw-r--r--" },
        { kName + "/lib/", "drwxr-xr-x" },
        { kName + "/lib/copyright/", "drwxr-xr-x" },
    };
    if (fs::exists(kWindowsExe)) {
        expected[kName + "/sfd.exe"] = "-rwxr-xr-x";
        // The built program without its symbols.
        std::string exe = support::ReadWholeFile(Dir() / "sfd.exe");
        EXPECT_TRUE(exe.starts_with("MZ"));
        EXPECT_LT(exe.size(), fs::file_size(kWindowsExe));
    }
    for (const auto& [soname, package] : kBundled) {
        expected[kName + "/lib/" + soname] = "-rw-r--r--";
        expected[kName + "/lib/copyright/" + package] = "-rw-r--r--";
        // The licence as Debian ships it with the library.
        EXPECT_EQ(support::ReadWholeFile(Dir() / "lib/copyright" / package),
            support::ReadWholeFile("/usr/share/doc/" + package + "/copyright"))
            << package;
    }
    EXPECT_EQ(modes, expected);
    EXPECT_EQ(support::ReadWholeFile(Dir() / "skullfizz.mp3"),
        support::ReadWholeFile(SFD_SOURCE_DIR "/assets/skullfizz.mp3"));

    for (const std::string& video : { kVideo, kGentleVideo }) {
        Result probe = Execute({ FFPROBE_EXECUTABLE, "-v", "error", "-show_entries",
            "stream=codec_type,width,height,r_frame_rate", "-of", "compact", (Dir() / video).string() });
        ASSERT_EQ(probe.code, 0) << probe.err;
        EXPECT_NE(probe.out.find("codec_type=video|width=1920|height=1080|r_frame_rate=60/1"), std::string::npos)
            << video << ": " << probe.out;
        EXPECT_NE(probe.out.find("codec_type=audio"), std::string::npos) << video << ": " << probe.out;
    }
}

TEST_F(ReleaseTest, ReadmeTellsHowToRunItAndWhatItNeeds)
{
    std::string readme = support::ReadWholeFile(Dir() / "README.txt");
    // The warning first, before anything else is said.
    auto warning = readme.find("PHOTOSENSITIVITY WARNING");
    ASSERT_NE(warning, std::string::npos);
    EXPECT_LT(warning, readme.find("WHAT IT IS"));
    const std::vector<std::string> sayings = { "whole screen changes colour ten times a", "ESCAPE quits",
        "unzip " + kName + ".zip", "cd " + kName, "./sfd", kVideo, "linux", "./sfd --gentle", kGentleVideo,
        // The show's credits.
        "KRELLIX", "QuIlLfOx", "FastTracker II", "Borland C++ Builder", "Aseprite", "dnf install" };
    for (const std::string& said : sayings)
        EXPECT_NE(readme.find(said), std::string::npos) << "README.txt does not say \"" << said << "\"";
    // How to start it on Windows where the release carries it, and no word
    // of Windows where it does not.
    if (fs::exists(kWindowsExe)) {
        for (const char* said :
            { "linux + windows " SFD_VERSION, "double-click sfd.exe", "Alt+F4", "sfd.exe --gentle" })
            EXPECT_NE(readme.find(said), std::string::npos) << "README.txt does not say \"" << said << "\"";
    } else {
        EXPECT_EQ(readme.find("Windows"), std::string::npos);
    }

    // The warning gives the flashes counted in the whole show, the seconds
    // as many as it lists and the figures those of the README's warning,
    // and the gentle show beside it, which fails in none of its seconds; its
    // lines fit the file's 76 columns.
    std::string warning_text = readme.substr(warning, readme.find("WHAT IT IS") - warning);
    std::smatch measured;
    std::string flat = std::regex_replace(warning_text, std::regex("\\s+"), " ");
    ASSERT_TRUE(std::regex_search(flat, measured,
        std::regex("the show fails in ([0-9]+) of its ([0-9]+) seconds \\(a failing stretch ends in each: "
                   "([0-9, -]+)\\), with up to ([0-9.]+) general and ([0-9.]+) red flashes in one second")))
        << warning_text;
    EXPECT_GT(std::stoi(measured[1]), 0);
    EXPECT_EQ(measured[2], "96");
    EXPECT_GT(std::stod(measured[4]), 3);
    int listed = 0;
    std::string ranges = measured[3];
    std::regex range("([0-9]+)(-([0-9]+))?");
    for (std::sregex_iterator it(ranges.begin(), ranges.end(), range), end; it != end; ++it)
        listed += ((*it)[3].matched ? std::stoi((*it)[3]) : std::stoi((*it)[1])) - std::stoi((*it)[1]) + 1;
    EXPECT_EQ(listed, std::stoi(measured[1])) << measured[3];
    std::string source_readme
        = std::regex_replace(support::ReadWholeFile(SFD_SOURCE_DIR "/README.md"), std::regex("\\s*\n> ?"), " ");
    EXPECT_NE(
        source_readme.find("the show fails in " + measured[1].str() + " of its " + measured[2].str() + " seconds"),
        std::string::npos)
        << "README.md's warning does not say that the show fails in " << measured[1] << " seconds";
    EXPECT_NE(flat.find("It fails in none of its seconds"), std::string::npos) << warning_text;
    for (const auto& line : Lines(warning_text))
        EXPECT_LE(line.size(), 76u) << line;

    // Every package the Debian package needs is either carried in lib/,
    // the faces built into the program, on every system, or named in
    // README.txt's apt-get install.
    auto apt = readme.find("apt-get install");
    ASSERT_NE(apt, std::string::npos);
    std::istringstream words(readme.substr(apt, readme.find("\n\n", apt) - apt));
    std::set<std::string> named { std::istream_iterator<std::string>(words), {} };
    std::set<std::string> carried;
    for (const auto& [soname, package] : kBundled) {
        carried.insert(package);
        EXPECT_NE(readme.find("lib/" + soname), std::string::npos) << "README.txt does not list lib/" << soname;
    }
    for (const std::string& name : DependedOn()) {
        if (name == "libc6" || name == "libgcc-s1" || name == "libstdc++6" || name.starts_with("fonts-"))
            continue;
        if (carried.contains(name))
            EXPECT_FALSE(named.contains(name)) << name << " is carried in lib/, yet README.txt has it installed";
        else
            EXPECT_TRUE(named.contains(name)) << name << " is missing from README.txt's apt-get install";
    }
}

// The oldest glibc and libstdc++ that README.txt names are the newest
// symbol versions the program and its libraries need, and no library needs
// a newer glibc than the program.
TEST_F(ReleaseTest, ReadmeNamesTheGlibcAndLibstdcxxItsFilesNeed)
{
    std::string glibc = NewestNeeded(Dir() / "sfd", "GLIBC");
    std::string glibcxx = NewestNeeded(Dir() / "sfd", "GLIBCXX");
    ASSERT_NE(glibc, "0");
    ASSERT_NE(glibcxx, "0");
    for (const auto& [soname, package] : kBundled) {
        std::string needs = NewestNeeded(Dir() / "lib" / soname, "GLIBC");
        EXPECT_LE(VersionParts(needs), VersionParts(glibc)) << soname << " needs GLIBC_" << needs;
        EXPECT_EQ(NewestNeeded(Dir() / "lib" / soname, "GLIBCXX"), "0") << soname;
    }
    std::string readme = support::ReadWholeFile(Dir() / "README.txt");
    EXPECT_NE(readme.find("glibc " + glibc + " or newer"), std::string::npos) << readme;
    EXPECT_NE(readme.find("GLIBCXX_" + glibcxx + " "), std::string::npos) << readme;
}

// ldd of the program and of each bundled library, where the machine's
// copies are hidden: everything is found, the bundled ones in lib/.
TEST_F(ReleaseTest, FindsItsLibrariesWhereTheMachineHasNone)
{
    HiddenRoot root;
    if (!root.Unavailable().empty())
        GTEST_SKIP() << root.Unavailable();
    ASSERT_EQ(root.Hidden().size(), kBundled.size());
    std::vector<std::string> look
        = { "/bin/sh", "-c", "for f; do wc -c < \"$f\"; done; ls -A " + kFaces.string(), "sh" };
    for (const auto& file : root.Hidden())
        look.push_back(file.string());
    Result hidden = Execute(root.Run(look));
    std::string zeros;
    for (std::size_t i = 0; i < root.Hidden().size(); ++i)
        zeros += "0\n";
    EXPECT_EQ(hidden.out, zeros) << "the machine's copies are not hidden: " << hidden.err;

    std::vector<fs::path> files = { Dir() / "sfd" };
    for (const auto& [soname, package] : kBundled)
        files.push_back(Dir() / "lib" / soname);
    for (const auto& file : files) {
        Result ldd = Execute(root.Run({ LDD_EXECUTABLE, file.string() }));
        ASSERT_EQ(ldd.code, 0) << file << ": " << ldd.out << ldd.err;
        EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << file << ": " << ldd.out;
        for (const auto& [soname, path] : Resolved(ldd)) {
            if (kBundled.contains(soname)) {
                EXPECT_EQ(fs::canonical(path), fs::canonical(Dir() / "lib" / soname)) << file << ": " << soname;
            }
        }
    }
}

// The show where the machine has neither SDL2 nor libmpg123 nor the DejaVu
// faces: its first caption is the same ink as where it has them.
TEST_F(ReleaseTest, PlaysWhereTheMachineHasNoneOfItsLibrariesNorFaces)
{
    HiddenRoot root;
    if (!root.Unavailable().empty())
        GTEST_SKIP() << root.Unavailable();
    Ink normal, hidden;
    ASSERT_TRUE(PlaysTheShow(Dir() / "sfd", Dir(), {}, &normal));
    ASSERT_TRUE(PlaysTheShow(Dir() / "sfd", Dir(), HiddenOptions(root), &hidden));
    EXPECT_GE(normal.height, 30);
    EXPECT_EQ(hidden, normal);
}

// The bundled SDL reaches the machine's sound server through the machine's
// own client library, and its own disk driver writes the track.
struct SoundCase {
    const char* name;
    bool pulse; // a private PulseAudio, or SDL's disk driver
};

class ReleaseSoundTest : public ReleaseTest, public ::testing::WithParamInterface<SoundCase> { };

TEST_P(ReleaseSoundTest, ItsSoundReachesTheOutput)
{
    HiddenRoot root;
    if (!root.Unavailable().empty())
        GTEST_SKIP() << root.Unavailable();
    support::TempDir scratch("sfd-release-sound");
    fs::path raw = scratch.Path() / "sound.raw";
    ShowOptions options = HiddenOptions(root);
    std::unique_ptr<support::PulseServer> pulse;
    std::unique_ptr<support::Child> recorder;
    if (GetParam().pulse) {
        pulse = std::make_unique<support::PulseServer>(
            support::PulseOptions { .executable = PULSEAUDIO_EXECUTABLE, .dir = scratch.Path() / "pulse" });
        options.env = pulse->ClientEnvironment();
        options.env.push_back({ "SDL_AUDIODRIVER", "pulseaudio" });
        support::Launch parec;
        parec.argv = { PAREC_EXECUTABLE, "--server=" + pulse->Address(), "--device=" + std::string(pulse->kMonitor),
            "--format=s16le", "--rate=44100", "--channels=2", "--raw" };
        parec.out = raw;
        recorder = std::make_unique<support::Child>(std::move(parec));
    } else
        options.env = { { "SDL_AUDIODRIVER", "disk" }, { "SDL_DISKAUDIOFILE", raw.string() } };
    int peak = 0;
    options.heard = [&] { return (peak = e2e::Peak(raw)) > 1000; };
    EXPECT_TRUE(PlaysTheShow(Dir() / "sfd", Dir(), options)) << "peak " << peak;
}

INSTANTIATE_TEST_SUITE_P(, ReleaseSoundTest,
    ::testing::Values(SoundCase { "PulseAudio", true }, SoundCase { "Disk", false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
