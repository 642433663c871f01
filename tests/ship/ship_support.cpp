#include "ship_support.h"

// After gtest: Xlib defines macros such as Bool.
#include "e2e/harness.h"
#include "version.h"

#include <sstream>

namespace ship {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Result Execute(const std::vector<std::string>& argv, const fs::path& cwd)
{
    support::Launch launch;
    launch.argv = argv;
    launch.cwd = cwd;
    // A make started from `make test` would look for its parent's job server.
    launch.drop.insert(launch.drop.end(), { "MAKEFLAGS=", "MFLAGS=", "MAKELEVEL=" });
    return support::RunToEnd(std::move(launch));
}

const std::string kDeb = SFD_PACKAGE_DIR "/sfd_" SFD_VERSION "_amd64.deb";

std::string DebField(const std::string& name)
{
    Result r = Execute({ DPKG_DEB_EXECUTABLE, "--field", kDeb, name });
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
}

std::set<std::string> DependedOn()
{
    std::set<std::string> names;
    std::string depends = DebField("Depends");
    for (std::size_t at = 0; at < depends.size();) {
        std::size_t end = depends.find(',', at);
        std::string item = depends.substr(at, end == std::string::npos ? std::string::npos : end - at);
        item.erase(0, item.find_first_not_of(' '));
        names.insert(item.substr(0, item.find_first_of(" (")));
        at = end == std::string::npos ? depends.size() : end + 1;
    }
    return names;
}

std::set<std::string> FilesBelow(const fs::path& root)
{
    std::set<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string path = (fs::path("/") / entry.path().lexically_relative(root)).string();
        if (entry.is_symlink())
            files.insert(path + " -> " + fs::read_symlink(entry.path()).string());
        else if (!entry.is_directory())
            files.insert(path);
    }
    return files;
}

std::set<std::string> InstalledFiles(const std::string& prefix)
{
    std::set<std::string> files = {
        prefix + "/bin/sfd",
        prefix + "/bin/sfd-capture",
        prefix + "/share/sfd/skullfizz.mp3",
        prefix + "/share/applications/sfd.desktop",
        prefix + "/share/man/man1/sfd.1.gz",
        prefix + "/share/man/man1/sfd-capture.1.gz -> sfd.1.gz",
    };
    for (const char* size : { "16x16", "32x32", "48x48", "256x256" })
        files.insert(prefix + "/share/icons/hicolor/" + size + "/apps/sfd.png");
    return files;
}

std::map<std::string, std::string> ReadDesktopEntry(const fs::path& path)
{
    std::map<std::string, std::string> keys;
    bool in_group = false;
    for (const auto& line : Lines(support::ReadWholeFile(path))) {
        if (line.starts_with("[")) {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (in_group && equals != std::string::npos && !line.starts_with("#"))
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

::testing::AssertionResult PlaysTheShow(const fs::path& binary, const fs::path& dir)
{
    e2e::XServer x;
    support::TempDir scratch("sfd-ship-show");
    fs::path err = scratch.Path() / "stderr";
    support::Launch launch;
    launch.argv = { binary.string() };
    launch.cwd = dir;
    launch.env = { { "DISPLAY", x.Name() }, { "SDL_AUDIODRIVER", "dummy" } };
    launch.err = err;
    support::Child sfd(std::move(launch));

    auto failure = [&](const std::string& what) {
        return ::testing::AssertionFailure()
            << binary << " in " << dir << ": " << what << "; " << support::DescribeStatus(sfd.Wait(0s))
            << "; stderr: " << support::ReadWholeFile(err);
    };
    e2e::Rect band = e2e::CaptionBand(x.Width(), x.Height());
    // A refused track shows an error box and says so on standard error.
    auto refused = [&] { return support::ReadWholeFile(err).find("SFD: ") != std::string::npos; };
    bool shown = e2e::WaitFor(
        [&] { return !sfd.Running() || refused() || e2e::Grab(x.Conn()).Count(e2e::kAqua, band) > 0; }, 10s, 50ms);
    if (!shown || !sfd.Running() || refused())
        return failure("no caption showed");
    if (support::RunTool({ XDOTOOL_EXECUTABLE, "key", "Escape" }, x.Name()) != 0)
        return failure("xdotool failed");
    if (!e2e::ExitedWithZero(sfd.Wait(5s)))
        return failure("it did not end with exit code 0 on Escape");
    if (refused())
        return failure("it reported a failure");
    return ::testing::AssertionSuccess();
}

} // namespace ship
