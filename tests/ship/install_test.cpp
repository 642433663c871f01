// `make install` and `make uninstall` into a staging root, as a user or a
// distribution runs them, and the icons they install.

#include "sfd/version.h"
#include "ship_support.h"
#include "support/process.h"

#include <SDL.h>
#include <cairo.h>

#include <cstdint>
#include <optional>
#include <sstream>

using namespace ship;

namespace {

struct InstallCase {
    const char* name;
    std::optional<std::string> prefix; // PREFIX= given to make; none: the default
    std::string installed_prefix;
};

// Runs a target of the top Makefile on the tests' build, which is up to date.
Result Make(const std::string& target, const fs::path& root, const fs::path& record,
    const std::optional<std::string>& prefix = std::nullopt)
{
    std::vector<std::string> argv = { MAKE_EXECUTABLE, "-C", SFD_SOURCE_DIR, "--no-print-directory", "-o", "build",
        target, "BUILD=" SFD_BINARY_DIR, "DESTDIR=" + root.string(), "INSTALL_RECORD=" + record.string() };
    if (prefix)
        argv.push_back("PREFIX=" + *prefix);
    return Execute(argv);
}

class InstallTest : public ::testing::TestWithParam<InstallCase> { };

TEST_P(InstallTest, PutsExactlyItsFilesAndUninstallRemovesThem)
{
    const InstallCase& c = GetParam();
    support::TempDir tmp("sfd-install");
    fs::path root = tmp.Path() / "root";
    fs::path record = tmp.Path() / "installed.txt";
    Result install = Make("install", root, record, c.prefix);
    ASSERT_EQ(install.code, 0) << install.out << install.err;

    std::string prefix = c.installed_prefix;
    std::set<std::string> expected = InstalledFiles(prefix);
    EXPECT_EQ(FilesBelow(root), expected);
    std::set<std::string> recorded;
    for (const auto& line : Lines(support::ReadWholeFile(record)))
        recorded.insert(line);
    std::set<std::string> expected_record;
    for (const auto& file : expected)
        expected_record.insert(root.string() + file.substr(0, file.find(" -> ")));
    EXPECT_EQ(recorded, expected_record);

    fs::path staged = root / prefix.substr(1);
    for (const char* program : { "sfd", "sfd-capture" })
        EXPECT_NE(fs::status(staged / "bin" / program).permissions() & fs::perms::others_exec, fs::perms::none)
            << program;
    EXPECT_EQ(support::ReadWholeFile(staged / "share/sfd/skullfizz.mp3"),
        support::ReadWholeFile(SFD_SOURCE_DIR "/assets/skullfizz.mp3"));

    // The entry's working directory is where the track went.
    fs::path entry = staged / "share/applications/sfd.desktop";
    Result validate = Execute({ DESKTOP_FILE_VALIDATE, entry.string() });
    EXPECT_EQ(validate.code, 0);
    EXPECT_EQ(validate.out + validate.err, "");
    auto keys = ReadDesktopEntry(entry);
    EXPECT_EQ(keys["Path"], prefix + "/share/sfd");
    EXPECT_EQ(keys["Exec"], "sfd");
    EXPECT_EQ(keys["Icon"], "sfd");
    EXPECT_NE(keys["Comment"].find("the whole screen changes colour ten times a second"), std::string::npos)
        << keys["Comment"];
    // Beside the warning, the way to watch without the flashing: an action
    // that launchers offer on the entry (on a right click).
    EXPECT_NE(keys["Comment"].find("\"Play without flashing\""), std::string::npos) << keys["Comment"];
    EXPECT_EQ(keys["Actions"], "gentle;");
    auto gentle = ReadDesktopEntry(entry, "Desktop Action gentle");
    EXPECT_EQ(gentle["Name"], "Play without flashing");
    EXPECT_EQ(gentle["Exec"], "sfd --gentle");

    Result page = Execute({ GZIP_EXECUTABLE, "-dc", (staged / "share/man/man1/sfd.1.gz").string() });
    ASSERT_EQ(page.code, 0) << page.err;
    EXPECT_TRUE(page.out.starts_with(".TH SFD 1 \"\" \"sfd " SFD_VERSION "\"")) << page.out.substr(0, 80);
    EXPECT_NE(page.out.find(".IR " + prefix + "/share/sfd/skullfizz.mp3"), std::string::npos);
    EXPECT_NE(page.out.find(".B sfd\\-capture"), std::string::npos);
    EXPECT_NE(page.out.find(".B sfd \\-\\-gentle\nplays the same show without the flashing"), std::string::npos);

    Result uninstall = Make("uninstall", root, record);
    ASSERT_EQ(uninstall.code, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(FilesBelow(root), std::set<std::string> {});
    EXPECT_FALSE(fs::exists(staged / "share/sfd")) << "the program's own directory stays";
    EXPECT_FALSE(fs::exists(record));
}

INSTANTIATE_TEST_SUITE_P(, InstallTest,
    ::testing::Values(InstallCase { "DefaultPrefix", std::nullopt, "/usr/local" },
        InstallCase { "OtherPrefix", "/opt/sfd-test", "/opt/sfd-test" }),
    [](const auto& info) { return std::string(info.param.name); });

// A launcher starts Exec in Path, and an action's Exec there too: the
// installed show finds its track there, played either way.
TEST(InstalledShowTest, RunsFromTheEntrysPath)
{
    support::TempDir tmp("sfd-install");
    fs::path root = tmp.Path() / "root";
    Result install = Make("install", root, tmp.Path() / "installed.txt");
    ASSERT_EQ(install.code, 0) << install.out << install.err;
    fs::path entry = root / "usr/local/share/applications/sfd.desktop";
    auto keys = ReadDesktopEntry(entry);
    ASSERT_EQ(keys["Path"], "/usr/local/share/sfd");
    for (const std::string& exec : { keys["Exec"], ReadDesktopEntry(entry, "Desktop Action gentle")["Exec"] }) {
        SCOPED_TRACE(exec);
        std::istringstream words(exec);
        std::string program;
        words >> program;
        ShowOptions options;
        for (std::string word; words >> word;)
            options.args.push_back(word);
        EXPECT_TRUE(PlaysTheShow(root / "usr/local/bin" / program, root / keys["Path"].substr(1), options));
    }
}

// ---------------------------------------------------------------------------

class IconTest : public ::testing::TestWithParam<int> { };

// Every pixel is the icon's pixel it covers, see-through where the icon's
// palette index is 0: nearest-neighbour, no smoothing.
TEST_P(IconTest, IsTheBitmapScaledBlockByBlock)
{
    int size = GetParam();
    SDL_Surface* icon = SDL_LoadBMP(SFD_SOURCE_DIR "/assets/icon.bmp");
    ASSERT_TRUE(icon) << SDL_GetError();
    ASSERT_TRUE(icon->format->palette);
    std::string png = SFD_ICON_DIR "/" + std::to_string(size) + "x" + std::to_string(size) + "/sfd.png";
    cairo_surface_t* scaled = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(scaled), CAIRO_STATUS_SUCCESS) << png;
    EXPECT_EQ(cairo_image_surface_get_format(scaled), CAIRO_FORMAT_ARGB32);
    ASSERT_EQ(cairo_image_surface_get_width(scaled), size);
    ASSERT_EQ(cairo_image_surface_get_height(scaled), size);

    const auto* data = cairo_image_surface_get_data(scaled);
    int stride = cairo_image_surface_get_stride(scaled);
    int wrong = 0, clear = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint32_t got = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride)[x];
            int sx = x * icon->w / size, sy = y * icon->h / size;
            std::uint8_t index = static_cast<const std::uint8_t*>(icon->pixels)[sy * icon->pitch + sx];
            const SDL_Color& c = icon->format->palette->colors[index];
            std::uint32_t want
                = index == 0 ? 0 : 0xff000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
            wrong += got != want;
            clear += got == 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(clear, 0) << "nothing is see-through";
    EXPECT_LT(clear, size * size) << "everything is see-through";
    cairo_surface_destroy(scaled);
    SDL_FreeSurface(icon);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconTest, ::testing::Values(16, 32, 48, 256),
    [](const auto& info) { return "Size" + std::to_string(info.param); });

} // namespace
