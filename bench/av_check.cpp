#include "av_check.h"

#include "mp3_decoder.h"

#include <map>

namespace {

constexpr std::int64_t kRate = MonitorRecording::kRate;
// Where the music starts, in either signal: far above the noise of a
// silent stretch, far below the track's level.
constexpr float kSoundThreshold = 256.0f;
// Each cue's stretch of the track, and how far its lag may lie from that
// of the music's start: the program skips or pads a little of the track
// near its start.
constexpr std::int64_t kStretchBefore = kRate * 3 / 2;
constexpr std::int64_t kStretchLength = kRate * 3;
constexpr std::int64_t kLagRange = kRate / 4;
// Where the music heard first may lie in the track: up to the two seconds
// a fresh null sink may hold a stream back, and more.
constexpr std::size_t kStartWithin = kRate * 10;
// The reads on either side of a frame that give its capture moment.
constexpr std::int64_t kClockSpan = kRate * 2;

} // namespace

const ScreenDamage* CueDamage(const std::vector<ScreenDamage>& damage, std::int64_t screen_area, const TraceLog& trace,
    std::string_view timer, std::int64_t from)
{
    const TraceRecord* tick = trace.First("tick", timer, from);
    const TraceRecord* paint = tick ? trace.First("paint", "-", tick->t) : nullptr;
    if (!paint)
        return nullptr;
    // The paint's event ends its present, which took `b` µs.
    return FirstFullDamage(damage, screen_area, paint->t - paint->b);
}

const std::vector<float>& TrackMono(const std::string& path)
{
    static std::map<std::string, std::vector<float>> decoded;
    auto& mono = decoded[path];
    if (mono.empty()) {
        auto decoder = OpenMp3(path);
        std::vector<std::int16_t> stereo;
        std::vector<std::int16_t> block(4096 * 2);
        while (std::size_t got = decoder->Read(block.data(), 4096))
            stereo.insert(stereo.end(), block.begin(), block.begin() + std::ptrdiff_t(got * 2));
        mono = MonoMix(stereo);
    }
    return mono;
}

AvCheck CheckAv(const MonitorRecording& recording, const std::vector<ScreenDamage>& damage, std::int64_t screen_area,
    const TraceLog& trace, std::span<const AvCue> cues, const std::vector<float>& track)
{
    AvCheck check;
    check.cues.resize(cues.size());
    check.clock = CaptureClock(recording);
    std::vector<float> heard = MonoMix(recording.stereo);
    auto heard_first = FirstSound(heard, kSoundThreshold);
    if (heard_first) {
        // From the reads after it: the sink rewinds when the program's
        // stream starts.
        auto at = std::int64_t(*heard_first);
        if (auto local = CaptureClock(recording, at, at + kClockSpan))
            check.first_sound_us = local->Value(double(at));
    }
    // The recording's frame less the track's, where the music starts: the
    // program leaves out the part of the track that the show is past when
    // its sound starts.
    std::optional<std::int64_t> expected;
    if (heard_first) {
        Following start = FollowSignal(track, heard, *heard_first, std::size_t(kRate), kStartWithin);
        if (start.first_lag) {
            expected = -*start.first_lag;
            check.first_heard_track = std::int64_t(*heard_first) + *start.first_lag;
        }
    }
    for (std::size_t i = 0; i < cues.size(); ++i) {
        AvCueCheck& cue = check.cues[i];
        if (const ScreenDamage* shown = CueDamage(damage, screen_area, trace, cues[i].timer))
            cue.shown_us = double(shown->arrival_us);
        if (!expected)
            continue;
        std::int64_t at = cues[i].interval_ms * kRate / 1000;
        if (at < kStretchBefore)
            continue;
        auto found = AlignStretch(track, heard, std::size_t(at - kStretchBefore), std::size_t(kStretchLength),
            *expected - kLagRange, *expected + kLagRange);
        if (!found)
            continue;
        cue.frame = at + found->lag;
        cue.score = found->score;
        if (auto local = CaptureClock(recording, *cue.frame - kClockSpan, *cue.frame + kClockSpan))
            cue.heard_us = local->Value(double(*cue.frame));
    }
    return check;
}
