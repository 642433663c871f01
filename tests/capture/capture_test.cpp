// sfd-capture as a user runs it: the real executable in a scratch
// directory, its video read back with ffmpeg and ffprobe.

#include "support/process.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Result = support::RunResult;

// Runs a program to its end in `dir` (ending its process group after two
// minutes), with PATH replaced when given.
Result RunTool(const std::vector<std::string>& argv, const fs::path& dir, const std::optional<std::string>& path = {})
{
    support::Launch launch;
    launch.argv = argv;
    launch.cwd = dir;
    if (path)
        launch.env = { { "PATH", *path } };
    return support::RunToEnd(std::move(launch));
}

// What stood at the output before a capture that must not replace it; its
// bytes are all that matter.
std::string EarlierVideo()
{
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char(i * 7 % 251);
    return bytes;
}

// Every line sfd-capture writes on standard error is its own: prefixed, or
// the progress bar.
void ExpectOnlyOurLines(const std::string& err)
{
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with("sfd-capture: ") || line.starts_with("[")) << line;
}

std::string LastLine(std::string text)
{
    if (text.ends_with('\n'))
        text.pop_back();
    auto at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// A scratch directory holding the show's music, as the demo expects.
class CaptureTest : public testing::Test {
protected:
    void SetUp() override { fs::copy_file(SFD_MUSIC, dir / "skullfizz.mp3"); }

    void PutEarlierVideo(const fs::path& file) { std::ofstream(file, std::ios::binary) << EarlierVideo(); }

    // The earlier video byte for byte, and no temporary file (hidden) beside it.
    void ExpectLeftAsItWas(const fs::path& file)
    {
        EXPECT_EQ(support::ReadWholeFile(file), EarlierVideo()) << file;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }

    Result Capture(std::vector<std::string> args, const std::optional<std::string>& path = {})
    {
        args.insert(args.begin(), SFD_CAPTURE);
        return RunTool(args, dir, path);
    }

    // The decoded video, as one MD5 per frame.
    std::vector<std::string> FrameHashes(const std::string& file)
    {
        Result r = RunTool({ FFMPEG, "-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-" }, dir);
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> hashes;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                hashes.push_back(line.substr(line.rfind(',') + 1));
        return hashes;
    }

    double StreamDuration(const std::string& file, const std::string& stream)
    {
        Result r = RunTool({ FFPROBE, "-v", "error", "-select_streams", stream, "-show_entries", "stream=duration",
                               "-of", "default=noprint_wrappers=1:nokey=1", file },
            dir);
        EXPECT_EQ(r.code, 0) << r.err;
        return std::atof(r.out.c_str());
    }

    support::TempDir scratch { "sfd-capture" };
    fs::path dir { scratch.Path() };
};

TEST_F(CaptureTest, TwoRunsWriteTheSameFrames)
{
    for (const char* out : { "first.mp4", "second.mp4" }) {
        Result r = Capture({ "--size", "320x180", "--duration", "12", "--out", out });
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("720 frames"), std::string::npos) << "the summary: " << r.err;
    }
    auto first = FrameHashes("first.mp4");
    EXPECT_EQ(first.size(), 720u) << "12 s at 60 frames a second";
    EXPECT_EQ(first, FrameHashes("second.mp4"));
}

struct LengthCase {
    const char* name;
    const char* fps;
    const char* duration;
    int frames;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.duration << " s at " << c.fps << " fps"; }

class CaptureLength : public CaptureTest, public testing::WithParamInterface<LengthCase> { };

TEST_P(CaptureLength, SoundLastsAsLongAsThePicture)
{
    auto [name, fps, duration, frames] = GetParam();
    Result r = Capture({ "--size", "320x180", "--fps", fps, "--duration", duration });
    ASSERT_EQ(r.code, 0) << r.err;
    double frame = 1.0 / std::atoi(fps);
    double video = StreamDuration("skullfizz.mp4", "v:0");
    EXPECT_NEAR(video, frames * frame, frame / 2);
    EXPECT_NEAR(StreamDuration("skullfizz.mp4", "a:0"), video, frame);
}

// A part of a frame always starts a new frame, so 2.01 s at 24 fps is 49.
INSTANTIATE_TEST_SUITE_P(Table, CaptureLength,
    testing::Values(
        LengthCase { "WholeFramesAt60Fps", "60", "3", 180 }, LengthCase { "PartOfAFrameAt24Fps", "24", "2.01", 49 }),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

struct Rgb {
    int r, g, b;
};

class Frame {
public:
    Frame(std::string pixels, int width, int height)
        : m_pixels(std::move(pixels))
        , m_width(width)
        , m_height(height)
    {
    }
    bool Complete() const { return m_pixels.size() == std::size_t(m_width) * m_height * 3; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Rgb At(int x, int y) const
    {
        auto p = reinterpret_cast<const unsigned char*>(m_pixels.data()) + (std::size_t(y) * m_width + x) * 3;
        return { p[0], p[1], p[2] };
    }
    int Count(int left, int top, int right, int bottom, const std::function<bool(Rgb)>& test) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                count += test(At(x, y));
        return count;
    }

private:
    std::string m_pixels;
    int m_width;
    int m_height;
};

// Close enough after lossy compression.
bool Near(Rgb a, Rgb b, int tolerance = 40)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
bool Aqua(Rgb c) { return Near(c, { 0, 255, 255 }, 60); }

struct MomentCase {
    const char* at;
    const char* what;
    std::function<void(const Frame&)> check;
};

// At 640x360 the title picture (478x375) leaves the corners free; 10 frames
// a second keep the 54 s quick to make.
TEST_F(CaptureTest, FramesShowTheShowAtItsMoments)
{
    constexpr int kWidth = 640, kHeight = 360;
    Result r = Capture({ "--size", "640x360", "--fps", "10", "--duration", "54" });
    ASSERT_EQ(r.code, 0) << r.err;

    const int band = kHeight / 4;
    const std::vector<MomentCase> moments = {
        { "1.0", "the aqua caption in the middle, nothing above or below it",
            [&](const Frame& f) {
                EXPECT_GT(f.Count(0, band, kWidth, kHeight - band, Aqua), 2000);
                EXPECT_EQ(f.Count(0, 0, kWidth, band, Aqua) + f.Count(0, kHeight - band, kWidth, kHeight, Aqua), 0);
                EXPECT_TRUE(Near(f.At(0, 0), { 255, 0, 255 })) << "the magenta window";
            } },
        { "9.0", "line pixels away from the caption",
            [&](const Frame& f) {
                EXPECT_GT(f.Count(0, 0, kWidth, band, Aqua) + f.Count(0, kHeight - band, kWidth, kHeight, Aqua), 200);
            } },
        { "53.5", "the title picture centred on the background",
            [&](const Frame& f) {
                Rgb background = f.At(2, 2);
                for (auto [x, y] :
                    { std::pair { 0, 0 }, { kWidth - 8, 0 }, { 0, kHeight - 8 }, { kWidth - 8, kHeight - 8 } })
                    EXPECT_EQ(f.Count(x, y, x + 8, y + 8, [&](Rgb c) { return Near(c, background); }), 64)
                        << "corner " << x << "," << y;
                int cx = kWidth / 2, cy = kHeight / 2;
                EXPECT_GT(
                    f.Count(cx - 50, cy - 50, cx + 50, cy + 50, [&](Rgb c) { return !Near(c, background); }), 5000);
            } },
    };
    for (auto& moment : moments) {
        SCOPED_TRACE(std::string(moment.at) + " s: " + moment.what);
        Result frame = RunTool({ FFMPEG, "-v", "error", "-ss", moment.at, "-i", "skullfizz.mp4", "-frames:v", "1", "-f",
                                   "rawvideo", "-pix_fmt", "rgb24", "-" },
            dir);
        ASSERT_EQ(frame.code, 0) << frame.err;
        Frame f(frame.out, kWidth, kHeight);
        ASSERT_TRUE(f.Complete());
        moment.check(f);
    }
}

// Relative luminance from sRGB.
double Luminance(Rgb c)
{
    auto linear = [](int component) {
        double v = component / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// sfd-capture --gentle captures the gentle show: in the flicker the
// background changes every tenth of a second, within one band of relative
// luminance (a little wider here for the video's compression).
TEST_F(CaptureTest, GentleFramesFlickerWithinOneBandOfLuminance)
{
    constexpr int kWidth = 320, kHeight = 180;
    Result r = Capture({ "--gentle", "--start-at", "40", "--size", "320x180", "--fps", "10", "--duration", "1" });
    ASSERT_EQ(r.code, 0) << r.err;
    Result frames = RunTool(
        { FFMPEG, "-v", "error", "-i", "skullfizz.mp4", "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", "-" },
        dir);
    ASSERT_EQ(frames.code, 0) << frames.err;
    const std::size_t size = std::size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(frames.out.size(), 10 * size);
    std::set<std::tuple<int, int, int>> colours;
    for (std::size_t at = 0; at < frames.out.size(); at += size) {
        Rgb corner = Frame(frames.out.substr(at, size), kWidth, kHeight).At(2, 2);
        colours.insert({ corner.r, corner.g, corner.b });
        EXPECT_NEAR(Luminance(corner), 0.285, 0.06) << corner.r << "," << corner.g << "," << corner.b;
    }
    EXPECT_GE(colours.size(), 8u);
}

struct FailureCase {
    const char* name;
    // A stand-in for ffmpeg, a shell script; empty: none on PATH. Null: the
    // real PATH.
    const char* encoder;
    bool remove_music;
    std::vector<std::string> args;
    int code;
    // On standard error; DIR stands for the scratch directory.
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CaptureFailure : public CaptureTest, public testing::WithParamInterface<FailureCase> { };

TEST_P(CaptureFailure, EndsWithAMessage)
{
    const FailureCase& c = GetParam();
    PutEarlierVideo(dir / "skullfizz.mp4");
    if (c.remove_music)
        fs::remove(dir / "skullfizz.mp3");
    std::optional<std::string> path;
    if (c.encoder) {
        // Nothing else on this PATH: the scripts name their tools in full.
        path = (dir / "bin").string();
        if (*c.encoder) {
            fs::create_directories(dir / "bin");
            std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\n" << c.encoder << "\n";
            fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
        }
    }
    Result r = Capture(c.args, path);
    EXPECT_EQ(r.code, c.code) << r.err;
    std::string message = c.message;
    if (auto at = message.find("DIR"); at != std::string::npos)
        message.replace(at, 3, fs::canonical(dir).string());
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    if (c.code == 1)
        ExpectOnlyOurLines(r.err);
    ExpectLeftAsItWas(dir / "skullfizz.mp4");
}

const std::vector<std::string> kShort = { "--size", "320x180", "--duration", "2" };

INSTANTIATE_TEST_SUITE_P(Table, CaptureFailure,
    testing::Values(
        // The demo's own sentence.
        FailureCase { "MissingMusic", nullptr, true, kShort, 1,
            "sfd-capture: Cannot play DIR/skullfizz.mp3: the file does not exist.\n" },
        FailureCase { "NoFfmpeg", "", false, kShort, 1, "install the Debian package ffmpeg" },
        FailureCase { "FfmpegExitsAtOnce", "exit 3", false, kShort, 1,
            "sfd-capture: ffmpeg stopped reading frames (ffmpeg exit status 3); skullfizz.mp4 is unchanged\n" },
        FailureCase { "FfmpegStopsHalfWay", "/usr/bin/head -c 1000000 >/dev/null", false, kShort, 1,
            "sfd-capture: ffmpeg stopped reading frames" },
        FailureCase { "FfmpegFailsAtTheEnd", "/usr/bin/cat >/dev/null; exit 4", false, kShort, 1,
            "sfd-capture: ffmpeg failed (exit status 4); skullfizz.mp4 is unchanged\n" },
        FailureCase { "FfmpegWritesNothing", "/usr/bin/cat >/dev/null", false, kShort, 1,
            "sfd-capture: ffmpeg wrote no video; skullfizz.mp4 is unchanged\n" },
        // Its words on either stream are passed on as ours, before our own
        // sentence, the last one even without its newline.
        FailureCase { "FfmpegSaysWhy", "echo 'on its output'; printf 'on its error\\n\\033[31mlast words' >&2; exit 3",
            false, kShort, 1,
            "sfd-capture: ffmpeg: on its output\nsfd-capture: ffmpeg: on its error\nsfd-capture: ffmpeg: ?[31mlast "
            "words\nsfd-capture: ffmpeg stopped reading frames (ffmpeg exit status 3); skullfizz.mp4 is unchanged\n" },
        // More than its pipe holds, said before it reads a frame: read as
        // it comes, or both of us would wait for the other for ever.
        FailureCase { "FfmpegSaysMuch",
            "/usr/bin/yes 'a warning' | /usr/bin/head -c 300004 >&2; /usr/bin/cat >/dev/null; exit 4", false, kShort, 1,
            "sfd-capture: ffmpeg: a warning\nsfd-capture: ffmpeg: a wa\nsfd-capture: ffmpeg failed (exit status 4); "
            "skullfizz.mp4 is unchanged\n" },
        FailureCase { "OutInAMissingDirectory", nullptr, false,
            { "--size", "320x180", "--duration", "2", "--out", "missing/x.mp4" }, 1,
            "sfd-capture: cannot make a temporary file beside missing/x.mp4: No such file or directory; missing/x.mp4 "
            "was not written\n" },
        FailureCase { "UnknownArgument", nullptr, false, { "--colour", "red" }, 2, "usage: sfd-capture" },
        FailureCase { "OddSize", nullptr, false, { "--size", "321x180" }, 2, "usage: sfd-capture" },
        // ffmpeg takes no more; once it failed only at its first frame.
        FailureCase { "LargerThanTheEncoderTakes", nullptr, false, { "--size", "16384x16384" }, 2,
            "sides from 2 to 8192, not '16384x16384'\nusage: sfd-capture" },
        FailureCase { "OneSidePastTheLimit", nullptr, false, { "--size", "8194x2" }, 2, "usage: sfd-capture" },
        FailureCase { "NotASize", nullptr, false, { "--size", "big" }, 2, "usage: sfd-capture" },
        FailureCase { "ZeroFps", nullptr, false, { "--fps", "0" }, 2, "usage: sfd-capture" },
        FailureCase { "NegativeDuration", nullptr, false, { "--duration", "-1" }, 2, "usage: sfd-capture" },
        FailureCase { "MissingValue", nullptr, false, { "--out" }, 2, "usage: sfd-capture" }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// At the smallest size, 6 bytes a frame, a hundred and seventy thousand
// frames fit in the pipe to ffmpeg at once; they must not each hold memory of
// their own. The peak is that of the larger of sfd-capture and ffmpeg.
TEST_F(CaptureTest, TinyFramesTakeLittleMemory)
{
    constexpr long kMostKb = 150 * 1024;
    Result r = Capture({ "--size", "2x2", "--duration", "0.5" });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(r.peak_resident_kb, kMostKb);
    EXPECT_EQ(FrameHashes("skullfizz.mp4").size(), 30u);
}

// The hidden file beside it has a name of its own, which must fit wherever
// the video's does.
TEST_F(CaptureTest, TakesTheLongestNameTheDirectoryTakes)
{
    long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 4);
    std::string name = std::string(std::size_t(longest) - 4, 'v') + ".mp4";
    Result r = Capture({ "--size", "64x36", "--duration", "0.5", "--out", name });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FrameHashes(name).size(), 30u);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

struct ModeCase {
    const char* name;
    // The file at --out before; nullopt: none.
    std::optional<fs::perms> old;
    mode_t umask;
    fs::perms made;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class CaptureMode : public CaptureTest, public testing::WithParamInterface<ModeCase> { };

// The video is a new file: it has the permissions a new file gets, none that
// the old one had beyond them, and none that the old one withheld.
TEST_P(CaptureMode, NewFileHasANewFilesPermissions)
{
    const ModeCase& c = GetParam();
    if (c.old) {
        PutEarlierVideo(dir / "skullfizz.mp4");
        fs::permissions(dir / "skullfizz.mp4", *c.old);
    }
    mode_t before = umask(c.umask);
    Result r = Capture({ "--size", "64x36", "--duration", "0.5" });
    umask(before);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::status(dir / "skullfizz.mp4").permissions(), c.made);
}

using fs::perms;

INSTANTIATE_TEST_SUITE_P(Table, CaptureMode,
    testing::Values(
        ModeCase { "NoOldFile", std::nullopt, 027, perms::owner_read | perms::owner_write | perms::group_read },
        ModeCase { "OldSetUidProgram",
            perms::set_uid | perms::owner_all | perms::group_read | perms::group_exec | perms::others_read
                | perms::others_exec,
            022, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read },
        ModeCase {
            "OldPrivateFile", perms::owner_read | perms::owner_write, 022, perms::owner_read | perms::owner_write }),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

enum class Made { Nothing, Fifo, Directory, LinkToStandardOutput };

struct RefusedCase {
    const char* name;
    const char* out;
    Made made;
    // What the message says it is.
    const char* is;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class CaptureRefused : public CaptureTest, public testing::WithParamInterface<RefusedCase> { };

// A video is renamed into place once complete, which only a file or a new
// name can take: anything else is refused before ffmpeg starts, and what it
// stands for (here standard output, a file) is left alone.
TEST_P(CaptureRefused, OutThatIsNotAFile)
{
    const RefusedCase& c = GetParam();
    fs::path out = dir / c.out;
    if (c.made == Made::Fifo) {
        ASSERT_EQ(mkfifo(out.c_str(), 0600), 0) << std::strerror(errno);
    }
    if (c.made == Made::Directory)
        fs::create_directory(out);
    if (c.made == Made::LinkToStandardOutput)
        fs::create_symlink("/dev/stdout", out);
    Result r = Capture({ "--size", "64x36", "--duration", "0.5", "--out", c.out });
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err,
        std::string("sfd-capture: --out ") + c.out + " is " + c.is
            + ", not a file that the finished video can replace; " + c.out + " is unchanged\n");
    EXPECT_EQ(r.out, "") << "standard output was written or replaced";
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureRefused,
    testing::Values(
        RefusedCase { "StandardOutput", "/proc/self/fd/1", Made::Nothing, "a link to an open file descriptor" },
        RefusedCase { "DevStdout", "/dev/stdout", Made::Nothing, "a link to an open file descriptor" },
        RefusedCase { "LinkToStdout", "video.mp4", Made::LinkToStandardOutput, "a link to an open file descriptor" },
        RefusedCase { "Device", "/dev/null", Made::Nothing, "a character device" },
        RefusedCase { "Fifo", "video.mp4", Made::Fifo, "a named pipe" },
        RefusedCase { "Directory", "video.mp4", Made::Directory, "a directory" }),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...", where comm may hold anything.
        std::string stat = support::ReadWholeFile(entry.path() / "stat");
        auto comm_end = stat.rfind(')');
        std::istringstream fields(comm_end == std::string::npos ? "" : stat.substr(comm_end + 1));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent)
            children.push_back(pid_t(std::stoi(name)));
    }
    return children;
}

enum class Target { Capture, Encoder };

struct StopCase {
    const char* name;
    Target target;
    int signal;
    int code;
    std::string message;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CaptureStop : public CaptureTest, public testing::WithParamInterface<StopCase> { };

// A signal in the middle of a capture, once ffmpeg has begun the file: the
// earlier video stays, ffmpeg goes with sfd-capture, one line says why.
TEST_P(CaptureStop, LeavesTheEarlierVideo)
{
    const StopCase& c = GetParam();
    PutEarlierVideo(dir / "skullfizz.mp4");
    support::Launch launch;
    launch.argv = { SFD_CAPTURE, "--size", "320x180", "--duration", "60" };
    launch.cwd = dir;
    launch.err = scratch.Path() / "stderr";
    support::Child capture(std::move(launch));

    pid_t encoder = -1;
    auto begun = [&] {
        auto children = ChildrenOf(capture.Pid());
        if (children.size() != 1)
            return false;
        encoder = children.front();
        // ffmpeg has begun the file.
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::error_code error;
            auto size = entry.file_size(error);
            if (entry.path().filename().string()[0] == '.' && !error && size > 0)
                return true;
        }
        return false;
    };
    auto deadline = support::SteadyClock::now() + std::chrono::seconds(60);
    while (!begun() && capture.Running() && support::SteadyClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(capture.Running()) << support::ReadWholeFile(scratch.Path() / "stderr");
    ASSERT_GT(encoder, 0) << "no ffmpeg under sfd-capture";

    kill(c.target == Target::Capture ? capture.Pid() : encoder, c.signal);
    auto gone = support::SteadyClock::now() + std::chrono::seconds(1);
    while (fs::exists("/proc/" + std::to_string(encoder)) && support::SteadyClock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(encoder))) << "ffmpeg still there a second later";

    auto status = capture.Wait(std::chrono::seconds(30));
    std::string err = support::ReadWholeFile(scratch.Path() / "stderr");
    ASSERT_TRUE(status && WIFEXITED(*status)) << support::DescribeStatus(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(*status), c.code) << err;
    EXPECT_EQ(LastLine(err), c.message) << err;
    ExpectLeftAsItWas(dir / "skullfizz.mp4");
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureStop,
    testing::Values(StopCase { "FfmpegKilled", Target::Encoder, SIGKILL, 1,
                        "sfd-capture: ffmpeg stopped reading frames (ffmpeg killed by SIGKILL); skullfizz.mp4 is "
                        "unchanged" },
        StopCase { "Terminated", Target::Capture, SIGTERM, 143,
            "sfd-capture: stopped by SIGTERM; skullfizz.mp4 is unchanged" },
        StopCase {
            "Interrupted", Target::Capture, SIGINT, 130, "sfd-capture: stopped by SIGINT; skullfizz.mp4 is unchanged" },
        StopCase {
            "HungUp", Target::Capture, SIGHUP, 129, "sfd-capture: stopped by SIGHUP; skullfizz.mp4 is unchanged" }),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A disk that fills up half way: a small tmpfs of our own, in a mount
// namespace of this test's process, which sfd-capture and ffmpeg inherit.
TEST_F(CaptureTest, FullDiskLeavesTheEarlierVideo)
{
    fs::path disk = dir / "disk";
    fs::create_directory(disk);
    // Private first, so that the tmpfs never shows outside this process.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a tmpfs of our own needs a mount namespace (root or CAP_SYS_ADMIN): " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount { disk };

    PutEarlierVideo(disk / "skullfizz.mp4");
    Result r = Capture({ "--size", "320x180", "--duration", "30", "--out", "disk/skullfizz.mp4" });
    EXPECT_EQ(r.code, 1) << r.err;
    bool said = false;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        said |= line.starts_with("sfd-capture: ffmpeg: ") && line.find("No space left on device") != std::string::npos;
    EXPECT_TRUE(said) << "ffmpeg's own words, passed on: " << r.err;
    ExpectOnlyOurLines(r.err);
    std::string last = LastLine(r.err);
    EXPECT_TRUE(last.starts_with("sfd-capture: ffmpeg ") && last.ends_with("; disk/skullfizz.mp4 is unchanged"))
        << last;
    ExpectLeftAsItWas(disk / "skullfizz.mp4");
}

}
