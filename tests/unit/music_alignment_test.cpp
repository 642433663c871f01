#include "media/music_alignment.h"
#include "media/music_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The one correction of the music against the show, on timelines written
// out: when the device asks for its buffers, where the track stands then,
// and when the show's clock started.

namespace {

constexpr int kRate = 44100;
constexpr int kBuffer = 2048;
// One buffer, as SDL's devices hold.
constexpr Micros kLatency = Micros(kBuffer) * 1000000 / kRate;
constexpr Micros kBufferTime = kLatency;
// What the program skips at the open, and the show's start that it fits:
// song time 0 is then heard just as the show starts.
constexpr std::int64_t kSkipped = 512;
constexpr Micros kShowOnTime = kLatency - kSkipped * 1000000 / kRate;

std::int64_t Frames(Micros t) { return std::llround(double(t) * kRate / 1e6); }

struct TimelineCase {
    const char* name;
    Micros show_start;
    std::vector<Micros> buffers; // when the device asks, each a whole buffer further into the track
    std::size_t applied_at; // the buffer the correction comes before
    std::int64_t change; // frames: dropped (positive) or of silence (negative)
};

class AlignmentTimeline : public ::testing::TestWithParam<TimelineCase> { };

TEST_P(AlignmentTimeline, MovesTheTrackOnceByWhatItIsOff)
{
    const auto& c = GetParam();
    MusicAlignment alignment(kRate, kBuffer, kLatency);
    alignment.ShowStarted(c.show_start);
    alignment.ShowStarted(c.show_start + 500000); // later calls change nothing
    std::int64_t position = kSkipped;
    for (std::size_t i = 0; i < c.buffers.size(); ++i) {
        std::int64_t change = alignment.Before(c.buffers[i], position);
        if (i == c.applied_at)
            EXPECT_NEAR(change, c.change, 1) << "at buffer " << i;
        else
            EXPECT_EQ(change, 0) << "at buffer " << i;
        position += std::max<std::int64_t>(change, 0) + kBuffer;
    }
    EXPECT_TRUE(alignment.Done());
}

// A device that asks at its pace from the play (at 0) on.
std::vector<Micros> Paced(Micros from, int count)
{
    std::vector<Micros> times;
    for (int i = 0; i < count; ++i)
        times.push_back(from + i * kBufferTime);
    return times;
}

// What the correction must be before a buffer asked for at `now` when the
// track stands at `position`: heard a latency later, the song should be
// that far past the show's start.
std::int64_t Due(Micros now, Micros show_start, std::int64_t position)
{
    return Frames(now + kLatency - show_start) - position;
}

INSTANTIATE_TEST_SUITE_P(, AlignmentTimeline,
    ::testing::Values(
        // The first buffer after the show's start, the second of the track.
        TimelineCase { "ShowOnTimeMovesNothing", kShowOnTime, Paced(0, 4), 1, 0 },
        // The window took 300 ms longer to show: the music waits for it.
        TimelineCase { "LateShowPutsInSilence", kShowOnTime + 300000, Paced(0, 10), 8, -Frames(300000) },
        // The show came 20 ms early: the music catches up.
        TimelineCase { "EarlyShowDrops", kShowOnTime - 20000, Paced(0, 4), 1, Frames(20000) },
        // A sound server that takes one buffer and then consumes nothing
        // for a second: what the track is behind by is dropped.
        TimelineCase { "DeviceThatStallsDrops", kShowOnTime,
            { 0, 1000000, 1000000 + kBufferTime, 1000000 + 2 * kBufferTime }, 1, Frames(1000000) - kBuffer },
        // A device filling its queue asks at once, again and again; the
        // correction waits until it asks at its pace.
        TimelineCase { "BurstIsWaitedOut", 200, { 0, 500, 1000, 1500, 1500 + kBufferTime }, 4,
            Due(1500 + kBufferTime, 200, kSkipped + 4 * kBuffer) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Alignment, NothingMovesWhileTheShowHasNotStarted)
{
    MusicAlignment alignment(kRate, kBuffer, kLatency);
    for (Micros t : Paced(0, 20))
        EXPECT_EQ(alignment.Before(t, 0), 0);
    EXPECT_FALSE(alignment.Done());
}

// The same correction on the real track, through the feed a device reads.
class FeedTest : public ::testing::Test {
protected:
    static std::vector<std::int16_t> Reference(std::size_t frames)
    {
        auto decoder = OpenMp3(SFD_ASSETS_DIR "/skullfizz.mp3");
        std::vector<std::int16_t> pcm(frames * 2);
        EXPECT_EQ(decoder->Read(pcm.data(), frames), frames);
        return pcm;
    }
    static std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& pcm, std::size_t from, std::size_t frames)
    {
        return { pcm.begin() + std::ptrdiff_t(from * 2), pcm.begin() + std::ptrdiff_t((from + frames) * 2) };
    }
};

TEST_F(FeedTest, DropsAndPutsInSilenceOnTheRealTrack)
{
    auto reference = Reference(6 * kBuffer);
    ASSERT_NE(Slice(reference, 0, kBuffer), std::vector<std::int16_t>(kBuffer * 2, 0)) << "the track starts silent";
    std::vector<std::int16_t> buffer(kBuffer * 2);

    // Asked at the show's start with nothing played: the buffer is heard a
    // latency later, when the song is one buffer in.
    MusicFeed behind(OpenMp3(SFD_ASSETS_DIR "/skullfizz.mp3"));
    behind.AlignWithTheShow(kBuffer, kLatency);
    behind.ShowStarted(1000000);
    EXPECT_EQ(behind.Fill(buffer.data(), kBuffer, 1000000), std::size_t(kBuffer));
    EXPECT_EQ(buffer, Slice(reference, kBuffer, kBuffer));

    // Two buffers in already: one buffer of silence, then the track goes on.
    MusicFeed ahead(OpenMp3(SFD_ASSETS_DIR "/skullfizz.mp3"));
    ahead.Skip(2 * kBuffer);
    ahead.AlignWithTheShow(kBuffer, kLatency);
    ahead.ShowStarted(1000000);
    EXPECT_EQ(ahead.Fill(buffer.data(), kBuffer, 1000000), 0u);
    EXPECT_EQ(buffer, std::vector<std::int16_t>(kBuffer * 2, 0));
    EXPECT_EQ(ahead.Fill(buffer.data(), kBuffer, 1000000 + kBufferTime), std::size_t(kBuffer));
    EXPECT_EQ(buffer, Slice(reference, 2 * kBuffer, kBuffer));
}

// A rehearsal puts the track where the show stands; nothing moves it after.
TEST_F(FeedTest, ATrackPutInPlaceStaysThere)
{
    auto reference = Reference(6 * kBuffer);
    std::vector<std::int16_t> buffer(kBuffer * 2);
    MusicFeed feed(OpenMp3(SFD_ASSETS_DIR "/skullfizz.mp3"));
    feed.AlignWithTheShow(kBuffer, kLatency);
    feed.SeekTo(3 * kBuffer);
    feed.ShowStarted(0);
    feed.Fill(buffer.data(), kBuffer, 5000000);
    EXPECT_EQ(buffer, Slice(reference, 3 * kBuffer, kBuffer));
}

} // namespace

namespace {

// The music as a listener hears it: the device's buffers one after the
// other, whenever they were asked for.
struct Heard {
    std::vector<std::int16_t> pcm;
    // The first frame that is not silence, if any.
    std::optional<std::size_t> FirstSound() const
    {
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            if (pcm[i] != 0)
                return i / 2;
        }
        return std::nullopt;
    }
};

struct HeldCase {
    const char* name;
    std::optional<Micros> show_start; // none: the show never starts
    std::vector<Micros> buffers;
};

class HeldTrack : public FeedTest, public ::testing::WithParamInterface<HeldCase> { };

// Silence until the track is put in place, then the track without a break:
// nothing of it is heard before it is where the show wants it, and nothing
// heard is moved.
TEST_P(HeldTrack, IsSilentUntilInPlaceThenPlaysOnWithoutABreak)
{
    const auto& c = GetParam();
    auto reference = Reference(std::size_t(kRate) * 8);
    MusicFeed feed(OpenMp3(SFD_ASSETS_DIR "/skullfizz.mp3"));
    feed.Skip(kSkipped);
    feed.AlignWithTheShow(kBuffer, kLatency);
    Heard heard;
    std::optional<std::size_t> placed; // the buffer the track starts in
    std::int64_t track_at = 0;
    for (std::size_t i = 0; i < c.buffers.size(); ++i) {
        if (c.show_start && c.buffers[i] >= *c.show_start && (i == 0 || c.buffers[i - 1] < *c.show_start))
            feed.ShowStarted(*c.show_start);
        std::vector<std::int16_t> buffer(kBuffer * 2, 1);
        std::int64_t before = feed.Position();
        std::size_t got = feed.Fill(buffer.data(), kBuffer, c.buffers[i]);
        if (!placed && got > 0) {
            placed = i;
            track_at = feed.Position() - std::int64_t(got);
        }
        if (!placed) {
            EXPECT_EQ(got, 0u) << "buffer " << i;
            EXPECT_EQ(feed.Position(), before) << "the track moved on while held, at buffer " << i;
        }
        heard.pcm.insert(heard.pcm.end(), buffer.begin(), buffer.end());
    }
    ASSERT_TRUE(placed) << "the track never started";
    if (c.show_start) {
        // Heard a latency after it was asked for: that far past the show's start.
        EXPECT_NEAR(track_at, Frames(c.buffers[*placed] + kLatency - *c.show_start), 1);
    } else {
        EXPECT_EQ(track_at, kSkipped) << "a show that never starts has the track from where it stood";
        EXPECT_GE(c.buffers[*placed] - c.buffers[0], MusicAlignment::kShowAwaited);
    }
    auto first = heard.FirstSound();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first / kBuffer, *placed) << "sound before the track was in place";
    // From the first frame of the track on, the track itself, frame for
    // frame: no silence put in, nothing left out.
    std::size_t from = *placed * kBuffer;
    std::size_t count = heard.pcm.size() / 2 - from;
    ASSERT_LE(std::size_t(track_at) + count, reference.size() / 2);
    EXPECT_TRUE(std::equal(heard.pcm.begin() + std::ptrdiff_t(from * 2), heard.pcm.end(),
        reference.begin() + std::ptrdiff_t(track_at * 2)))
        << "the music broke after it started";
}

INSTANTIATE_TEST_SUITE_P(, HeldTrack,
    ::testing::Values(HeldCase { "ShowOnTime", kShowOnTime, Paced(0, 20) },
        // The window took 300 ms longer: the music does not start before it.
        HeldCase { "LateShow", kShowOnTime + 300000, Paced(0, 30) },
        // A sound server that takes two buffers and then holds the stream
        // back for 1.6 s, as a fresh null sink does.
        HeldCase { "HeldBackStream", kShowOnTime + 30000,
            { 0, 500, 1600000, 1600000 + kBufferTime, 1600000 + 2 * kBufferTime, 1600000 + 3 * kBufferTime } },
        // The show's start-up failed: the music plays all the same.
        HeldCase { "ShowNeverStarts", std::nullopt, Paced(0, 120) }),
    [](const auto& info) { return std::string(info.param.name); });

// A sound server that takes the data in pieces of its own: each buffer is
// asked for early by a part of one piece that goes down and up again, so
// that a buffer's latency is the device's own give or take half a piece.
struct RhythmCase {
    const char* name;
    Micros show_start;
    std::int64_t first_off_by; // frames, at least, where the track is put first
};

class GlideTest : public ::testing::TestWithParam<RhythmCase> { };

TEST_P(GlideTest, GlidesFromOneBuffersMomentToTheAveragedOneUnheard)
{
    constexpr Micros kPiece = 11610;
    constexpr int kPhases = 12;
    // Heard at heard_zero + frames handed over / rate; the buffer's latency
    // is kLatency plus the rhythm's part, which averages to nothing.
    constexpr Micros kHeardZero = 40000;
    auto rhythm = [](int k) { return kPiece / 2 - kPiece * ((k % kPhases) + 0.5) / kPhases; };
    MusicAlignment alignment(kRate, kBuffer, kLatency);
    const Micros start = GetParam().show_start;
    std::int64_t position = kSkipped;
    std::optional<std::int64_t> first_error;
    std::int64_t error = 0;
    bool started = false;
    int count = int(MusicAlignment::kGlideTime / kBufferTime) + 60;
    for (int k = 0; k < count; ++k) {
        std::int64_t handed = std::int64_t(k) * kBuffer;
        Micros heard = kHeardZero + Micros(handed) * 1000000 / kRate;
        Micros now = heard - kLatency - Micros(rhythm(k));
        if (!started && now >= start) {
            alignment.ShowStarted(start);
            started = true;
        }
        position += std::max<std::int64_t>(alignment.Before(now, position), 0);
        if (!alignment.Done())
            continue;
        // Where the track should stand: heard that far past the show's start.
        error = position - Frames(heard - start);
        if (!first_error)
            first_error = error;
        std::int64_t move = alignment.Glide(now, handed, position, kBuffer);
        EXPECT_LE(std::llabs(move), kBuffer / MusicAlignment::kGlideSpacing) << "too much at once, buffer " << k;
        if (now - start > MusicAlignment::kGlideTime + kBufferTime) {
            EXPECT_EQ(move, 0) << "the glide goes on after its time, buffer " << k;
        }
        position += kBuffer + move;
    }
    ASSERT_TRUE(first_error);
    ASSERT_GE(std::llabs(*first_error), GetParam().first_off_by) << "the rhythm does not put it off here";
    // One buffer's moment is off by up to half a piece; the average is not.
    EXPECT_LE(std::llabs(error), 3) << "put in place " << *first_error << " frames off";
}

// The same rhythm through the feed: the track glides by single frames left
// out or played twice, and is the track frame for frame in between.
TEST_F(FeedTest, GlidesBySingleFramesLeftOutOrPlayedTwice)
{
    constexpr Micros kPiece = 11610;
    auto reference = Reference(std::size_t(kRate) * std::size_t(MusicAlignment::kGlideTime / 1000000 + 4));
    MusicFeed feed(OpenMp3(SFD_ASSETS_DIR "/skullfizz.mp3"));
    feed.AlignWithTheShow(kBuffer, kLatency);
    Micros start = 40000 - kLatency + 1;
    feed.ShowStarted(start);
    std::vector<std::int16_t> heard;
    std::vector<std::int16_t> buffer(kBuffer * 2);
    int count = int(MusicAlignment::kGlideTime / kBufferTime) + 20;
    for (int k = 0; k < count; ++k) {
        Micros heard_at = 40000 + Micros(k) * kBufferTime;
        Micros now = heard_at - kLatency - (kPiece / 2 - kPiece * ((k % 12) * 2 + 1) / 24);
        if (feed.Fill(buffer.data(), kBuffer, now) > 0)
            heard.insert(heard.end(), buffer.begin(), buffer.end());
    }
    ASSERT_FALSE(heard.empty());
    // Walk the track beside what was heard.
    auto frame = [](const std::vector<std::int16_t>& pcm, std::size_t i) {
        return std::pair { pcm[2 * i], pcm[2 * i + 1] };
    };
    std::size_t at = std::size_t(feed.Position()) - heard.size() / 2; // where the track began, but for the moves
    std::size_t j = 0;
    // The start, found: the first heard frame within a few of where the
    // moves put it.
    for (j = at > 300 ? at - 300 : 0; j < at + 300 && frame(reference, j) != frame(heard, 0); ++j) { }
    ASSERT_LT(j, at + 300) << "the heard track is not found";
    std::size_t changes = 0;
    for (std::size_t i = 0; i < heard.size() / 2; ++i) {
        auto got = frame(heard, i);
        ASSERT_LT(j + 1, reference.size() / 2);
        if (got == frame(reference, j)) {
            ++j;
        } else if (got == frame(reference, j + 1)) {
            j += 2;
            ++changes;
        } else if (j > 0 && got == frame(reference, j - 1)) {
            ++changes;
        } else {
            FAIL() << "heard frame " << i << " is neither the next frame of the track nor one beside it";
        }
    }
    EXPECT_GT(changes, 0u) << "nothing glided";
    EXPECT_LE(changes, heard.size() / 2 / std::size_t(MusicAlignment::kGlideSpacing) + 1);
}

INSTANTIATE_TEST_SUITE_P(, GlideTest,
    ::testing::Values(RhythmCase { "AtTheRhythmsTop", 40000 - kLatency + 1, 150 },
        RhythmCase { "AtItsBottom", 40000 - kLatency + 11 * kBufferTime - 20000, 150 },
        RhythmCase { "HalfWay", 40000 + 5 * kBufferTime, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
