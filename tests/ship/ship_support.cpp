#include "ship_support.h"

// After gtest: Xlib defines macros such as Bool.
#include "e2e/harness.h"
#include "sfd/version.h"

#include <sstream>
#include <thread>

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

std::map<std::string, std::string> ReadDesktopEntry(const fs::path& path, const std::string& group)
{
    std::map<std::string, std::string> keys;
    bool in_group = false;
    for (const auto& line : Lines(support::ReadWholeFile(path))) {
        if (line.starts_with("[")) {
            in_group = line == "[" + group + "]";
            continue;
        }
        auto equals = line.find('=');
        if (in_group && equals != std::string::npos && !line.starts_with("#"))
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

void PrintTo(const Ink& ink, std::ostream* out)
{
    *out << ink.width << "x" << ink.height << " px at (" << ink.left << ", " << ink.top << ")";
}

::testing::AssertionResult PlaysTheShow(
    const fs::path& binary, const fs::path& dir, const ShowOptions& options, Ink* caption)
{
    e2e::XServer x;
    support::TempDir scratch("sfd-ship-show");
    fs::path err = scratch.Path() / "stderr";
    support::Launch launch;
    launch.argv = options.wrapper;
    launch.argv.push_back(binary.string());
    launch.argv.insert(launch.argv.end(), options.args.begin(), options.args.end());
    launch.cwd = dir;
    launch.env = options.env;
    launch.env.push_back({ "DISPLAY", x.Name() });
    launch.err = err;
    support::Child sfd(std::move(launch));

    auto failure = [&](const std::string& what) {
        return ::testing::AssertionFailure()
            << binary << " in " << dir << ": " << what << "; " << support::DescribeStatus(sfd.Wait(0s))
            << "; stderr: " << support::ReadWholeFile(err);
    };
    e2e::Rect band = e2e::CaptionBand(x.Width(), x.Height());
    // A refused track or sound output shows an error box and says so on
    // standard error, as does anything else that goes wrong.
    auto said = [&] { return !support::ReadWholeFile(err).empty(); };
    bool shown = e2e::WaitFor(
        [&] { return !sfd.Running() || said() || e2e::Grab(x.Conn()).Count(e2e::kAqua, band) > 0; }, 10s, 50ms);
    if (!shown || !sfd.Running() || said())
        return failure("no caption showed");
    // The caption as a whole, a moment after its first pixels, well before
    // the next one at 1.7 s.
    std::this_thread::sleep_for(200ms);
    e2e::Rect ink = e2e::Grab(x.Conn()).Extent(e2e::kAqua, band);
    if (caption)
        *caption = { ink.left, ink.top, ink.width, ink.height };
    if (options.heard && !e2e::WaitFor(options.heard, 5s, 100ms))
        return failure("its sound did not reach the output");
    if (support::RunTool({ XDOTOOL_EXECUTABLE, "key", "Escape" }, x.Name()) != 0)
        return failure("xdotool failed");
    if (!e2e::ExitedWithZero(sfd.Wait(5s)))
        return failure("it did not end with exit code 0 on Escape");
    if (said())
        return failure("it reported a failure");
    return ::testing::AssertionSuccess();
}

} // namespace ship
