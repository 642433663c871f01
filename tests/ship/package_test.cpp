// The Debian package that `make package` builds, made by CPack into the
// tests' own directory before these run.

#include "sfd/version.h"
#include "ship_support.h"
#include "support/process.h"

#include <sstream>

using namespace ship;

namespace {

TEST(PackageTest, ListsTheInstalledFilesUnderUsr)
{
    Result r = Execute({ DPKG_DEB_EXECUTABLE, "--contents", kDeb });
    ASSERT_EQ(r.code, 0) << r.err;
    // drwxr-xr-x root/root 0 2024-01-01 00:00 ./usr/bin/
    std::set<std::string> files;
    for (const auto& line : Lines(r.out)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time;
        std::getline(fields >> std::ws, path);
        EXPECT_EQ(owner, "root/root") << line;
        if (mode.starts_with("d"))
            continue;
        path.erase(0, 1);
        files.insert(path);
        if (path.starts_with("/usr/bin/")) {
            EXPECT_EQ(mode, "-rwxr-xr-x") << line;
        } else if (!mode.starts_with("l")) {
            EXPECT_EQ(mode, "-rw-r--r--") << line;
        }
    }
    std::set<std::string> expected = InstalledFiles("/usr");
    expected.insert({ "/usr/share/doc/sfd/copyright", "/usr/share/doc/sfd/changelog.gz" });
    EXPECT_EQ(files, expected);
}

TEST(PackageTest, ControlFileNamesTheLibraries)
{
    EXPECT_EQ(DebField("Package"), "sfd");
    EXPECT_EQ(DebField("Version"), SFD_VERSION);
    EXPECT_EQ(DebField("Architecture"), "amd64");
    std::set<std::string> depends = DependedOn();
    for (const char* name : { "libsdl2-2.0-0", "libcairo2", "libpango-1.0-0", "libpangocairo-1.0-0", "libmpg123-0",
             "fonts-dejavu-core", "fonts-dejavu-extra" })
        EXPECT_TRUE(depends.contains(name)) << name << " is not in Depends: " << DebField("Depends");
}

TEST(PackageTest, LintianFindsNoErrorNorWarning)
{
    Result r = Execute({ LINTIAN_EXECUTABLE, "--no-tag-display-limit", kDeb });
    std::string tags;
    for (const auto& line : Lines(r.out))
        if (line.starts_with("E: ") || line.starts_with("W: "))
            tags += line + "\n";
    EXPECT_EQ(tags, "");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// Unpacked into a root of its own, the entry's Path= inside that root holds
// the one file the show reads.
TEST(PackageTest, ShowRunsFromAnUnpackedRoot)
{
    support::TempDir tmp("sfd-package");
    fs::path root = tmp.Path() / "root";
    Result r = Execute({ DPKG_DEB_EXECUTABLE, "-x", kDeb, root.string() });
    ASSERT_EQ(r.code, 0) << r.err;
    auto keys = ReadDesktopEntry(root / "usr/share/applications/sfd.desktop");
    ASSERT_EQ(keys["Path"], "/usr/share/sfd");
    ASSERT_EQ(keys["Exec"], "sfd");
    EXPECT_TRUE(PlaysTheShow(root / "usr/bin/sfd", root / "usr/share/sfd"));

    Result changelog = Execute({ GZIP_EXECUTABLE, "-dc", (root / "usr/share/doc/sfd/changelog.gz").string() });
    EXPECT_TRUE(changelog.out.starts_with("sfd (" SFD_VERSION ") "))
        << "the changelog's latest entry is not this version";
}

} // namespace
