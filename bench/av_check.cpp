#include "bench/av_check.h"

#include "media/mp3_decoder.h"

#include <map>

namespace {

constexpr std::int64_t kRate = MonitorRecording::kRate;
// Where the music starts, in either signal: far above the noise of a
// silent stretch, far below the track's level.
constexpr float kSoundThreshold = 256.0f;
// The stretch either side of a cue's frame that puts it to the frame, and
// how far from the followed place: the track's place moves by a frame in
// 512 at most while the program glides it.
constexpr std::int64_t kStretch = 2048;
constexpr std::int64_t kNear = 64;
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
    // The track followed through the recording: the program leaves out the
    // part of it that the show is past when its sound starts, and moves it
    // by single frames in its first seconds.
    Following& path = check.path;
    if (heard_first) {
        path = FollowSignal(track, heard, *heard_first, heard.size() - *heard_first, kStartWithin);
        if (path.first_lag)
            check.first_heard_track = std::int64_t(*heard_first) + *path.first_lag;
    }
    for (std::size_t i = 0; i < cues.size(); ++i) {
        AvCueCheck& cue = check.cues[i];
        if (const ScreenDamage* shown = CueDamage(damage, screen_area, trace, cues[i].timer))
            cue.shown_us = double(shown->arrival_us);
        std::int64_t at = cues[i].interval_ms * kRate / 1000;
        auto located = at >= kStretch ? path.RecordingFrameOf(at) : std::nullopt;
        if (!located)
            continue;
        // To the frame, on the stretch around it.
        std::int64_t lag = *located - at;
        auto found = AlignStretch(
            track, heard, std::size_t(at - kStretch), std::size_t(2 * kStretch), lag - kNear, lag + kNear);
        if (!found)
            continue;
        cue.frame = at + found->lag;
        cue.score = found->score;
        if (auto local = CaptureClock(recording, *cue.frame - kClockSpan, *cue.frame + kClockSpan))
            cue.heard_us = local->Value(double(*cue.frame));
    }
    return check;
}
