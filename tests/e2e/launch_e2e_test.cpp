#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as Bool.
#include "effects/look.h"
#include "harness.h"
#include "media/mp3_decoder.h"
#include "reference_frame.h"
#include "sdl/sdl_audio.h"

#include <sys/wait.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

// The programs' command lines, a rehearsal started in the credits, and the
// gentle show.

using namespace e2e;

namespace {

struct CliCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int exit_code;
    const char* on_stdout; // null: nothing on standard output
    const char* on_stderr; // null: nothing on standard error
};

const CliCase kCliCases[] = {
    { "SfdHelp", SFD_EXECUTABLE, { "--help" }, 0, "Usage: sfd", nullptr },
    { "SfdHelpNamesTheGentleShow", SFD_EXECUTABLE, { "--help" }, 0, "sfd --gentle plays the same show", nullptr },
    { "SfdVersion", SFD_EXECUTABLE, { "--version" }, 0, "sfd " SFD_TEST_VERSION "\n", nullptr },
    { "SfdUnknownOption", SFD_EXECUTABLE, { "--fullscreen" }, 2, nullptr, "SFD: unknown option" },
    { "SfdStartAtPastTheEnd", SFD_EXECUTABLE, { "--start-at", "94" }, 2, nullptr, "SFD: --start-at" },
    { "SfdStartAtNotANumber", SFD_EXECUTABLE, { "--start-at", "soon" }, 2, nullptr, "Usage: sfd" },
    { "CaptureHelp", SFD_CAPTURE_EXECUTABLE, { "--help" }, 0, "usage: sfd-capture", nullptr },
    { "CaptureHelpNamesTheGentleShow", SFD_CAPTURE_EXECUTABLE, { "--help" }, 0, "--gentle", nullptr },
    { "CaptureVersion", SFD_CAPTURE_EXECUTABLE, { "--version" }, 0, "sfd-capture " SFD_TEST_VERSION "\n", nullptr },
    { "CaptureUnknownOption", SFD_CAPTURE_EXECUTABLE, { "--fullscreen" }, 2, nullptr, "usage: sfd-capture" },
    { "CaptureStartAtPastTheEnd", SFD_CAPTURE_EXECUTABLE, { "--start-at", "100" }, 2, nullptr, "--start-at" },
};

class CommandLineTest : public ::testing::TestWithParam<CliCase> { };

} // namespace

// Without a display at all: an option that answers on its own opens no
// window, so it never gets as far as missing one.
TEST_P(CommandLineTest, AnswersWithItsExitCodeAndText)
{
    const CliCase& c = GetParam();
    TempDir dir;
    Launch launch;
    launch.argv = { c.program };
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.cwd = dir.Path();
    launch.out = dir.Path() / "out.txt";
    launch.err = dir.Path() / "err.txt";
    Child program(std::move(launch));
    auto status = program.Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), c.exit_code);
    std::string out = ReadText(dir.Path() / "out.txt"), err = ReadText(dir.Path() / "err.txt");
    if (c.on_stdout)
        EXPECT_NE(out.find(c.on_stdout), std::string::npos) << out;
    else
        EXPECT_EQ(out, "");
    if (c.on_stderr)
        EXPECT_NE(err.find(c.on_stderr), std::string::npos) << err;
    else
        EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(
    , CommandLineTest, ::testing::ValuesIn(kCliCases), [](const auto& info) { return std::string(info.param.name); });

namespace {

bool White(Rgb p) { return p == kWhite; }

// The box around the white pixels of the caption that stands at the top.
Rect TopWhite(const Shot& shot) { return shot.ExtentWhere(White, { 0, 0, shot.width, shot.height / 3 }); }

Rect TopWhite(const std::vector<std::uint32_t>& frame, int width, int height)
{
    Shot shot;
    shot.width = width;
    shot.height = height;
    for (std::uint32_t p : frame)
        shot.pixels.push_back({ std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p) });
    return TopWhite(shot);
}

// Where in the track `block` starts, searched around `near`: the first
// sample frame from which the decoded track is the block, bit for bit.
std::optional<std::int64_t> FindInTrack(
    const fs::path& track, const std::vector<std::int16_t>& block, std::int64_t near, std::int64_t reach)
{
    auto decoder = OpenMp3(track.string());
    std::int64_t from = std::max<std::int64_t>(0, near - reach);
    decoder->SeekTo(std::size_t(from));
    std::vector<std::int16_t> decoded(std::size_t(2 * reach + std::int64_t(block.size() / 2)) * 2);
    decoded.resize(decoder->Read(decoded.data(), decoded.size() / 2) * 2);
    for (std::size_t at = 0; at + block.size() <= decoded.size(); at += 2) {
        if (std::equal(block.begin(), block.end(), decoded.begin() + std::ptrdiff_t(at)))
            return from + std::int64_t(at / 2);
    }
    return std::nullopt;
}

} // namespace

// Started at 71 s, the show is in its first credit as soon as its window
// is up, and the music is at that moment of the track.
TEST(StartAtTest, InTheCreditsAtOnceWithTheMusicThere)
{
    // "MUSIC IN FASTTRACKER II" at the top, as the show has it at 71 s;
    // worked out before the start, as it takes a while on a busy machine.
    Rect expected = TopWhite(ReferenceFrame(1920, 1080, 71000), 1920, 1080);
    ASSERT_GT(expected.width, 300);

    TempDir dir;
    fs::copy_file(SFD_MUSIC, dir.Path() / "skullfizz.mp3");
    XServer x;
    fs::path raw = dir.Path() / "audio.raw";
    Launch launch;
    launch.argv = { SFD_EXECUTABLE, "--start-at", "71" };
    launch.cwd = dir.Path();
    launch.env = { { "DISPLAY", x.Name() }, { "SDL_AUDIODRIVER", "disk" }, { "SDL_DISKAUDIOFILE", raw.string() } };
    launch.err = dir.Path() / "err.txt";
    Child sfd(std::move(launch));

    std::optional<SteadyClock::time_point> window_up;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& w : WindowsNamed(x.Conn(), "SFD"))
                if (w.viewable && w.bounds.width == 1920)
                    window_up = SteadyClock::now();
            return window_up.has_value() || !sfd.Running();
        },
        10s, 10ms));
    ASSERT_TRUE(window_up) << ReadText(dir.Path() / "err.txt");

    // The caption stands from its cue (69.837 s) to the next (72.393 s): a
    // show that had begun anywhere else would not show it in that time. The
    // sequence starts once the track plays, whose device may take up to its
    // open bound of 2 s.
    constexpr auto kCreditStands = 72393ms - 71000ms + 2000ms;
    Rect seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            seen = TopWhite(Grab(x.Conn()));
            return std::abs(seen.left - expected.left) <= 1 && std::abs(seen.width - expected.width) <= 2
                && std::abs(seen.top - expected.top) <= 1;
        },
        *window_up + kCreditStands - SteadyClock::now(), 20ms))
        << "top caption at " << seen.left << "," << seen.top << " " << seen.width << " px, not at " << expected.left
        << "," << expected.top << " " << expected.width << " px";

    // The sound: silence while paused, then the track from 71 s after the
    // sequence start on (which starts 1 ms after the play), behind the
    // frames the start of the device's buffer skips: the part of the buffer
    // the picture's start-up does not match.
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(RunTool({ XDOTOOL_EXECUTABLE, "key", "Escape" }, x.Name()), 0);
    ASSERT_TRUE(ExitedWithZero(sfd.Wait(5s)));
    std::string bytes = ReadText(raw);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    auto first = std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_NE(first, samples.end()) << "no sound";
    std::size_t at = std::size_t(first - samples.begin()) & ~std::size_t(1);
    ASSERT_GE(samples.size() - at, 4096u);
    std::vector<std::int16_t> block(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at) + 4096);
    constexpr std::int64_t kSkippedFrames = kDeviceBufferFrames - kTimedBufferFrames;
    std::int64_t position = kSkippedFrames + std::int64_t(71000 + 1) * 44100 / 1000;
    auto found = FindInTrack(SFD_MUSIC, block, position, 44100 / 10);

    ASSERT_TRUE(found) << "the sound is not the track near 71 s; first sound at sample " << at << " of "
                       << samples.size() << ": " << block[0] << " " << block[1] << " " << block[2];
    // The block begins at the first sound; the track may start a little
    // earlier with samples of 0.
    EXPECT_LE(*found, position + 4);
    EXPECT_GE(*found, position - 44100 / 100) << "more than 10 ms early";
}

// sfd --gentle in the flicker: the background changes as often as ever,
// each colour within one band of relative luminance narrower than a flash's
// step, the band the show's fuchsia lies in.
TEST(GentleTest, TheFlickerChangesWithinOneBandOfLuminance)
{
    TempDir dir;
    fs::copy_file(SFD_MUSIC, dir.Path() / "skullfizz.mp3");
    XServer x;
    Launch launch;
    launch.argv = { SFD_EXECUTABLE, "--gentle", "--start-at", "40" };
    launch.cwd = dir.Path();
    launch.env = { { "DISPLAY", x.Name() }, { "SDL_AUDIODRIVER", "dummy" } };
    launch.err = dir.Path() / "err.txt";
    Child sfd(std::move(launch));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& w : WindowsNamed(x.Conn(), "SFD"))
                if (w.viewable && w.bounds.width == 1920)
                    return true;
            return !sfd.Running();
        },
        10s, 10ms));
    ASSERT_TRUE(sfd.Running()) << ReadText(dir.Path() / "err.txt");

    // A corner no line reaches: its ends keep 300 px from the left edge.
    // The window is black until its first paint.
    ASSERT_TRUE(WaitFor([&] { return !(PixelAt(x.Conn(), 5, 5) == Rgb { 0, 0, 0 }); }, 5s, 10ms));
    std::vector<Rgb> seen;
    auto until = SteadyClock::now() + 1500ms;
    while (SteadyClock::now() < until) {
        Rgb p = PixelAt(x.Conn(), 5, 5);
        if (seen.empty() || !(seen.back() == p))
            seen.push_back(p);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(RunTool({ XDOTOOL_EXECUTABLE, "key", "Escape" }, x.Name()), 0);
    ASSERT_TRUE(ExitedWithZero(sfd.Wait(5s)));
    EXPECT_EQ(ReadText(dir.Path() / "err.txt"), "");
    EXPECT_GE(seen.size(), 8u) << "the background hardly changed";
    for (Rgb p : seen) {
        double luminance = RelativeLuminance(RGB(p.r, p.g, p.b));
        EXPECT_GE(luminance, 0.24) << int(p.r) << "," << int(p.g) << "," << int(p.b);
        EXPECT_LE(luminance, 0.33) << int(p.r) << "," << int(p.g) << "," << int(p.b);
        EXPECT_EQ(p.b, 0);
    }
}
