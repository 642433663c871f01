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
