// sfd-capture as a user runs it: the real executable in a scratch
// directory, its video read back with ffmpeg and ffprobe.

#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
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

// A scratch directory holding the show's music, as the demo expects.
class CaptureTest : public testing::Test {
protected:
    void SetUp() override { fs::copy_file(SFD_MUSIC, dir / "skullfizz.mp3"); }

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
}

const std::vector<std::string> kShort = { "--size", "320x180", "--duration", "2" };

INSTANTIATE_TEST_SUITE_P(Table, CaptureFailure,
    testing::Values(
        // The demo's own sentence.
        FailureCase { "MissingMusic", nullptr, true, kShort, 1,
            "sfd-capture: Cannot play DIR/skullfizz.mp3: the file does not exist.\n" },
        FailureCase { "NoFfmpeg", "", false, kShort, 1, "install the Debian package ffmpeg" },
        FailureCase { "FfmpegExitsAtOnce", "exit 3", false, kShort, 1, "sfd-capture: ffmpeg stopped reading frames" },
        FailureCase { "FfmpegStopsHalfWay", "/usr/bin/head -c 1000000 >/dev/null", false, kShort, 1,
            "sfd-capture: ffmpeg stopped reading frames" },
        FailureCase { "FfmpegFailsAtTheEnd", "/usr/bin/cat >/dev/null; exit 4", false, kShort, 1,
            "sfd-capture: ffmpeg failed (exit status 4)" },
        FailureCase { "UnknownArgument", nullptr, false, { "--colour", "red" }, 2, "usage: sfd-capture" },
        FailureCase { "OddSize", nullptr, false, { "--size", "321x180" }, 2, "usage: sfd-capture" },
        FailureCase { "NotASize", nullptr, false, { "--size", "big" }, 2, "usage: sfd-capture" },
        FailureCase { "ZeroFps", nullptr, false, { "--fps", "0" }, 2, "usage: sfd-capture" },
        FailureCase { "NegativeDuration", nullptr, false, { "--duration", "-1" }, 2, "usage: sfd-capture" },
        FailureCase { "MissingValue", nullptr, false, { "--out" }, 2, "usage: sfd-capture" }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}
