/*
 * Checks how music files are opened, judged and decoded, from the wording of a refusal down to a
 * track playing on an audio driver. Tests that need a file lay it out in a Scratch directory, hand
 * its path to an opener, and compare the MusicError text or the decoded length. Table suites pair
 * a struct of inputs and expected results with one TEST_P body. SDL_AUDIODRIVER belongs to the
 * whole process, so the tests that change it put it back.
 */
#include "mp3_corpus.h"

#include "backend/backend.h"
#include "core/system.h"
#include "headless/headless_backend.h"
#include "headless/track_without_device.h"
#include "media/mp3_decoder.h"
#include "media/music_file.h"
#include "sdl/sdl_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh directory for the files of one test.
class Scratch {
public:
    // mkdtemp writes the final name over the X characters, so the name has to be a writable array
    // and not a string literal.
    Scratch()
    {
        char name[] = "/tmp/sfd-music-XXXXXX";
        m_path = mkdtemp(name);
    }
    // With an error code, remove_all reports failure without throwing out of the destructor. A
    // copy of a Scratch would delete the directory as soon as it died, so pass it by reference.
    ~Scratch()
    {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    fs::path Music() const { return m_path / "skullfizz.mp3"; }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as empty and raises nothing, so a caller that needs the data
// has to check its size.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The sentence OpenMp3 gives, or "" when the file opens.
std::string Refusal(const fs::path& path)
{
    // Another kind of exception is no refusal: it passes through and fails the test.
    try {
        OpenMp3(path.string());
        return "";
    } catch (const MusicError& error) {
        return error.what();
    }
}

// Decodes to the end; no file may give more than a frame of 1152 samples
// for every 48 bytes (the smallest frame there is), so more is a loop.
std::size_t DecodeToEnd(Mp3Decoder& decoder, std::size_t file_bytes)
{
    // For 480 bytes this is (10 + 2) * 1152 = 13824. The 2 covers the remainder that the division
    // drops and keeps the bound above zero for files under 48 bytes.
    const std::size_t bound = (file_bytes / 48 + 2) * 1152;
    std::vector<std::int16_t> buffer(4096 * 2);
    std::size_t total = 0;
    while (std::size_t got = decoder.Read(buffer.data(), 4096)) {
        total += got;
        if (total > bound) {
            ADD_FAILURE() << "decoded " << total << " frames from " << file_bytes << " bytes";
            break;
        }
    }
    // The end has to last: a further Read gives zero again, so a caller that keeps polling gets no
    // stray samples.
    EXPECT_TRUE(decoder.Ended());
    EXPECT_EQ(decoder.Read(buffer.data(), 4096), 0u) << "silence after the end";
    return total;
}

// GoogleTest makes this part of the test's name, so names must be unique within a table and hold
// nothing but letters, digits and underscores.
template <class Case> std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

} // namespace

// Cases print by their names in failure messages.
template <class Case>
requires requires(const Case& c) { c.name; }
// Stays outside the unnamed namespace: GoogleTest finds PrintTo through the namespace of the case
// type, and the case structs here are global.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// ---------------------------------------------------------------------------

struct SentenceCase {
    std::string name;
    MusicFault fault;
    std::string detail;
    std::string text;
};

class MusicSentences : public testing::TestWithParam<SentenceCase> { };

// The path goes into the sentence as given. The doubled slash is what a file in the root directory
// gets, and it must not be tidied away.
TEST_P(MusicSentences, NameTheFileAndTheCause)
{
    const auto& c = GetParam();
    EXPECT_EQ(MusicSentence(c.fault, "//skullfizz.mp3", c.detail), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, MusicSentences,
    testing::Values(
        SentenceCase { "Missing", MusicFault::Missing, "", "Cannot play //skullfizz.mp3: the file does not exist." },
        SentenceCase { "Unreadable", MusicFault::Unreadable, "",
            "Cannot play //skullfizz.mp3: there is no permission to read the file." },
        SentenceCase { "Directory", MusicFault::NotRegular, "a directory",
            "Cannot play //skullfizz.mp3: it is a directory, not a regular file." },
        SentenceCase { "Fifo", MusicFault::NotRegular, "a named pipe (FIFO)",
            "Cannot play //skullfizz.mp3: it is a named pipe (FIFO), not a regular file." },
        SentenceCase { "Empty", MusicFault::Empty, "", "Cannot play //skullfizz.mp3: the file is empty." },
        SentenceCase {
            "TooLarge", MusicFault::TooLarge, "", "Cannot play //skullfizz.mp3: the file is larger than 64 MiB." },
        SentenceCase { "NotMp3", MusicFault::NotMp3, "",
            "Cannot play //skullfizz.mp3: it is not an MP3 file (no MPEG audio found)." },
        SentenceCase {
            "Damaged", MusicFault::Damaged, "", "Cannot play //skullfizz.mp3: the file is damaged beyond playing." },
        SentenceCase { "NoSoundOutput", MusicFault::NoSoundOutput, "PulseAudio and ALSA were tried",
            "Cannot play //skullfizz.mp3: no sound output is available (PulseAudio and ALSA were tried)." },
        SentenceCase { "Unopenable", MusicFault::Unopenable, "Input/output error",
            "Cannot play //skullfizz.mp3: the file cannot be read (Input/output error)." }),
    CaseName<SentenceCase>);

struct TriedCase {
    std::string name;
    std::vector<std::string> drivers;
    std::string text;
};

// Names are joined by commas with "and" before the last, and the verb follows the count. Known SDL
// names get their usual spelling, as dsp becomes OSS; an unknown one is shown unchanged.
class TriedDrivers : public testing::TestWithParam<TriedCase> { };

TEST_P(TriedDrivers, AreListedByTheirKnownNames) { EXPECT_EQ(DescribeTried(GetParam().drivers), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Table, TriedDrivers,
    testing::Values(TriedCase { "One", { "pulseaudio" }, "PulseAudio was tried" },
        TriedCase { "Two", { "pulseaudio", "alsa" }, "PulseAudio and ALSA were tried" },
        TriedCase { "DebianDefault", { "pulseaudio", "alsa", "sndio", "pipewire", "dsp" },
            "PulseAudio, ALSA, sndio, PipeWire and OSS were tried" },
        TriedCase { "UnknownName", { "nosuchdriver" }, "nosuchdriver was tried" }),
    CaseName<TriedCase>);

TEST(AudioDrivers, AreTheNamedOnesOrElseThoseSdlWouldPickItself)
{
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    // Copied before setenv, because changing the environment may invalidate the pointer from
    // getenv. After that, saved just tells set from unset.
    std::string restore = saved ? saved : "";
    // The empty entry between the commas must be dropped and the order of the others kept.
    setenv("SDL_AUDIODRIVER", "pipewire,,pulseaudio", 1);
    EXPECT_EQ(AudioDriversToTry(), (std::vector<std::string> { "pipewire", "pulseaudio" }));
    unsetenv("SDL_AUDIODRIVER");
    auto drivers = AudioDriversToTry();
    EXPECT_FALSE(drivers.empty());
    for (const auto& driver : drivers) {
        EXPECT_NE(driver, "disk") << "taken only when named";
        EXPECT_NE(driver, "dummy") << "taken only when named";
    }
    if (saved)
        setenv("SDL_AUDIODRIVER", restore.c_str(), 1);
}

// ---------------------------------------------------------------------------

struct FileCase {
    std::string name;
    // Lays out skullfizz.mp3 in the directory.
    void (*make)(const Scratch&);
    std::string sentence_end; // after "Cannot play <path>: "
};

class MusicFiles : public testing::TestWithParam<FileCase> { };

// The type has to be checked before any reading: opening a pipe can wait forever for a writer, and
// /dev/zero has no end. A mistake there makes these rows hang, not fail.
TEST_P(MusicFiles, AreRefusedAtOnceWithTheirSentence)
{
    Scratch dir;
    // An ASSERT inside make returns from make alone, so the comparison below still runs after a
    // failed setup.
    GetParam().make(dir);
    EXPECT_EQ(Refusal(dir.Music()), "Cannot play " + dir.Music().string() + ": " + GetParam().sentence_end);
}

INSTANTIATE_TEST_SUITE_P(Table, MusicFiles,
    testing::Values(FileCase { "Missing", [](const Scratch&) {}, "the file does not exist." },
        FileCase { "DanglingLink", [](const Scratch& d) { fs::create_symlink(d.Path() / "gone.mp3", d.Music()); },
            "the file does not exist." },
        FileCase { "Directory", [](const Scratch& d) { fs::create_directory(d.Music()); },
            "it is a directory, not a regular file." },
        FileCase { "Fifo", [](const Scratch& d) { ASSERT_EQ(mkfifo(d.Music().c_str(), 0644), 0); },
            "it is a named pipe (FIFO), not a regular file." },
        FileCase { "DevZeroLinked", [](const Scratch& d) { fs::create_symlink("/dev/zero", d.Music()); },
            "it is a character device, not a regular file." },
        FileCase { "Socket",
            [](const Scratch& d) {
                // Binding creates the socket's file, and closing the descriptor leaves it behind
                // for the test. The path must fit in sun_path, as snprintf cuts a longer one.
                int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", d.Music().c_str());
                ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                close(fd);
            },
            "it is a socket, not a regular file." },
        FileCase { "SymbolicLinkLoop",
            [](const Scratch& d) {
                // The links point at each other, so neither resolves. The first can be made before
                // its target exists.
                fs::create_symlink(d.Path() / "other.mp3", d.Music());
                fs::create_symlink(d.Music(), d.Path() / "other.mp3");
            },
            "it is a loop of symbolic links, not a regular file." },
        FileCase { "Empty", [](const Scratch& d) { Write(d.Music(), {}); }, "the file is empty." },
        FileCase { "LargerThan64MB",
            [](const Scratch& d) {
                // Real frames at the start leave the size as the one ground for refusal;
                // resize_file fills the rest with zeros.
                Write(d.Music(), TinyMp3(2));
                fs::resize_file(d.Music(), kMusicSizeLimit + 1);
            },
            "the file is larger than 64 MiB." },
        FileCase { "Wav",
            [](const Scratch& d) {
                // An MPEG frame header starts with 0xFF. The filler is another value, so no frame
                // can turn up by chance.
                Bytes wav = Bytes { 'R', 'I', 'F', 'F', 0x24, 0x10, 0, 0, 'W', 'A', 'V', 'E' } + Bytes(4096, 0x40);
                Write(d.Music(), wav);
            },
            "it is not an MP3 file (no MPEG audio found)." }),
    CaseName<FileCase>);

// The limit itself is allowed and one byte more is refused by the table above; together they pin
// the comparison.
TEST(MusicFiles, OfExactly64MBAreRead)
{
    Scratch dir;
    Write(dir.Music(), TinyMp3(4));
    fs::resize_file(dir.Music(), kMusicSizeLimit);
    MusicFile file = ReadMusicFile(dir.Music());
    EXPECT_EQ(file.bytes.size(), kMusicSizeLimit);
}

// ---------------------------------------------------------------------------

struct BoundsCase {
    std::string name;
    Bytes bytes;
    std::size_t begin;
    // Counted from the back, so a row need not know how long its TinyMp3 data is.
    std::size_t end_from_back;
};

class AudioBoundsTest : public testing::TestWithParam<BoundsCase> { };

TEST_P(AudioBoundsTest, LeaveTheTagsOut)
{
    const auto& c = GetParam();
    AudioBounds audio = FindAudio(c.bytes);
    EXPECT_EQ(audio.begin, c.begin);
    EXPECT_EQ(c.bytes.size() - audio.end, c.end_from_back);
}

// An ID3v2 tag takes a 10-byte header, its body and, with flag 0x10, a 10-byte footer:
// TagWithFooter is 10 + 30 + 10 = 50, TwoTags is 40 + 15 = 55. Id3v1 is 3 + 125 = 128 bytes at the
// back. NotSyncsafe has a size byte with its top bit set, which ID3v2 forbids, so nothing is
// skipped. The APE block claims more than the file holds, so nothing is cut for it.
INSTANTIATE_TEST_SUITE_P(Table, AudioBoundsTest,
    testing::Values(BoundsCase { "NoTags", TinyMp3(2), 0, 0 },
        BoundsCase { "TagWithFooter", Id3v2Tag(Bytes(30, 0), 4, 0x10) + TinyMp3(2), 50, 0 },
        BoundsCase { "TwoTags", Id3v2Tag(Bytes(30, 0)) + Id3v2Tag(Bytes(5, 0)) + TinyMp3(2), 55, 0 },
        // Only the ten bytes of a header that claims more than there is.
        BoundsCase { "TagLargerThanTheFile", Id3v2Tag(Bytes(30, 0), 3, 0, 5000) + TinyMp3(2), 10, 0 },
        BoundsCase { "NotSyncsafe", Bytes { 'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0 } + TinyMp3(2), 0, 0 },
        BoundsCase { "Id3v1", TinyMp3(2) + Bytes { 'T', 'A', 'G' } + Bytes(125, 0), 0, 128 },
        BoundsCase { "AppendedId3v2", TinyMp3(2) + Id3v2Tag(Bytes(30, 0), 4, 0x10), 0, 50 },
        BoundsCase { "ApeSizeBeyondTheFile",
            TinyMp3(1) + Bytes { 'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 7, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F }
                + Bytes(16, 0),
            0, 0 }),
    CaseName<BoundsCase>);

// ---------------------------------------------------------------------------

class MusicCorpusTest : public testing::TestWithParam<CorpusCase> { };

// Where an entry may go either way, the test still demands that decoding ends, or that the refusal
// is NotMp3 or Damaged. An entry marked Refused has to carry its fault.
TEST_P(MusicCorpusTest, PlaysToItsEndOrGivesItsSentence)
{
    const CorpusCase& c = GetParam();
    Scratch dir;
    Write(dir.Music(), c.bytes);
    std::string prefix = "Cannot play " + dir.Music().string() + ": ";
    std::unique_ptr<Mp3Decoder> decoder;
    std::string refusal;
    try {
        decoder = OpenMp3(dir.Music());
    } catch (const MusicError& error) {
        refusal = error.what();
    }
    switch (c.outcome) {
    case CorpusCase::Outcome::Plays:
        ASSERT_TRUE(decoder) << refusal;
        EXPECT_GT(DecodeToEnd(*decoder, c.bytes.size()), 0u);
        break;
    case CorpusCase::Outcome::Refused:
        EXPECT_FALSE(decoder);
        EXPECT_EQ(refusal, MusicSentence(*c.fault, dir.Music().string()));
        break;
    case CorpusCase::Outcome::PlaysOrRefused:
        if (decoder)
            DecodeToEnd(*decoder, c.bytes.size());
        else
            EXPECT_TRUE(refusal == MusicSentence(MusicFault::NotMp3, dir.Music())
                || refusal == MusicSentence(MusicFault::Damaged, dir.Music()))
                << refusal;
        break;
    }
}

// The corpus is built while GoogleTest registers the tests, before the first of them runs.
INSTANTIATE_TEST_SUITE_P(Corpus, MusicCorpusTest,
    testing::ValuesIn(MusicCorpus(ReadAll(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3"))), CaseName<CorpusCase>);

TEST(Mp3Decoding, ATrackThatTurnsToNoisePlaysItsGoodPartThenStops)
{
    Bytes real = ReadAll(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3");
    // The slices below reach byte 200000, so a shorter or unreadable track has to stop the test
    // here.
    ASSERT_GT(real.size(), 200000u);
    Bytes good(real.begin(), real.begin() + 100000);
    Bytes noisy = FlipBytes(Bytes(real.begin() + 100000, real.begin() + 200000), 0.5, 11);

    Scratch dir;
    Write(dir.Music(), good);
    auto clean = OpenMp3(dir.Music());
    // The yardstick is measured, not computed, so it includes whatever the decoder makes of the
    // frame cut at byte 100000.
    std::size_t good_frames = DecodeToEnd(*clean, good.size());
    Write(dir.Music(), good + noisy);
    auto damaged = OpenMp3(dir.Music());
    EXPECT_EQ(damaged->Format(), (PcmFormat { 44100, 2 }));
    std::size_t played = DecodeToEnd(*damaged, good.size() + noisy.size());
    // The cut frame at the seam may go; everything before it plays.
    EXPECT_GE(played + 2 * 1152, good_frames);
    // Ten frames of 1152 are 11520 samples a channel, about a quarter of a second at 44100 Hz. At
    // 20000 bytes a second the noise would last five seconds if it were played.
    EXPECT_LE(played, good_frames + 10 * 1152) << "the noise was played as music";
}

TEST(Mp3Decoding, TheRealTrackDecodesWhole)
{
    Bytes real = ReadAll(fs::path(SFD_ASSETS_DIR) / "skullfizz.mp3");
    Scratch dir;
    Write(dir.Music(), real);
    auto decoder = OpenMp3(dir.Music());
    EXPECT_EQ(decoder->Format(), (PcmFormat { 44100, 2 }));
    // 160 kbit/s: 20000 bytes a second, 44100 frames each.
    double seconds = double(DecodeToEnd(*decoder, real.size())) / 44100.0;
    // Half a second is 10000 bytes at this rate, which leaves room for tags that add to the file
    // but not to the sound.
    EXPECT_NEAR(seconds, double(real.size()) / 20000.0, 0.5);
}

// ---------------------------------------------------------------------------

struct DeviceCase {
    std::string name;
    const char* driver;
    std::string sentence_end; // empty: it opens and plays
};

class MusicDevice : public testing::TestWithParam<DeviceCase> { };

TEST_P(MusicDevice, OpensOnTheDriverOrSaysWhatWasTried)
{
    Scratch dir;
    Write(dir.Music(), TinyMp3(40));
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    std::string restore = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
    std::string refusal;
    // The track dies at the end of this block, so its whole life passes before the variable is put
    // back.
    try {
        auto track = OpenSdlMusic(dir.Music());
        EXPECT_TRUE(track->Play());
    } catch (const MusicError& error) {
        refusal = error.what();
    }
    if (saved)
        setenv("SDL_AUDIODRIVER", restore.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    if (GetParam().sentence_end.empty())
        EXPECT_EQ(refusal, "");
    else
        EXPECT_EQ(refusal, "Cannot play " + dir.Music().string() + ": " + GetParam().sentence_end);
}

// A comma list is tried in order until a driver opens, and the failures before it go unmentioned.
// When none opens, the sentence names each one tried.
INSTANTIATE_TEST_SUITE_P(Table, MusicDevice,
    testing::Values(DeviceCase { "Dummy", "dummy", "" },
        DeviceCase { "NoSuchDriver", "nosuchdriver", "no sound output is available (nosuchdriver was tried)." },
        DeviceCase { "NoneOfTwo", "nosuch,nothing", "no sound output is available (nosuch and nothing were tried)." },
        DeviceCase { "FallsThroughToTheNext", "nosuch,dummy", "" }),
    CaseName<DeviceCase>);

TEST(MusicDevice, TheHeadlessTrackGivesTheRealSentences)
{
    Scratch dir;
    Write(dir.Music(), Bytes(100, 'x'));
    HeadlessBackend backend(320, 180);
    backend.music_opener = OpenTrackWithoutDevice;
    try {
        backend.OpenMusic(dir.Music());
        ADD_FAILURE() << "opened";
    } catch (const MusicError& error) {
        EXPECT_EQ(std::string(error.what()), MusicSentence(MusicFault::NotMp3, dir.Music()));
    }
    // The same backend has to open a good file after a refusal, and Play has to succeed without a
    // device.
    Write(dir.Music(), TinyMp3(3));
    EXPECT_TRUE(backend.OpenMusic(dir.Music())->Play());
}

// ---------------------------------------------------------------------------

TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull)
{
    struct stat null { };
    ASSERT_EQ(stat("/dev/null", &null), 0);
    // The streams are closed in a child because the test program needs its own. The child answers
    // by exit code, since a GoogleTest failure recorded there would be lost with the process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(0);
        close(2);
        OpenClosedStandardStreams();
        // open gives the lowest free descriptor, so a number above 2 shows that 0, 1 and 2 are all
        // in use.
        int fd = open("/dev/null", O_RDONLY);
        struct stat in {
        }, err {};
        bool ok = fstat(0, &in) == 0 && fstat(2, &err) == 0 && in.st_rdev == null.st_rdev && err.st_rdev == null.st_rdev
            && (fcntl(2, F_GETFL) & O_ACCMODE) == O_WRONLY && fd > 2;
        // _exit leaves the stdio buffers copied from the parent unflushed; exit could print their
        // contents twice.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
