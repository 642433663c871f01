#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Finding where a stretch of a known signal lies in a recording of it, and
// the clock of a recording from the moments its reads came in.

// The mean of the two channels of interleaved 16-bit stereo.
std::vector<float> MonoMix(std::span<const std::int16_t> stereo);

// The first sample whose magnitude reaches `threshold`, if any.
std::optional<std::size_t> FirstSound(std::span<const float> samples, float threshold);

struct Alignment {
    std::int64_t lag { 0 }; // the recording's index of the signal's sample i is i + lag
    double score { 0 }; // normalised correlation at that lag, 1 for an exact copy
};

// The lag in [lowest, highest] at which signal[from, from + length) best
// matches the recording, by normalised cross-correlation: first on both
// signals decimated by `coarse`, then at the full rate around the best
// `candidates` coarse lags. None when the stretch or all of its lags lie
// outside either signal, or the stretch is silent.
std::optional<Alignment> AlignStretch(std::span<const float> signal, std::span<const float> recording, std::size_t from,
    std::size_t length, std::int64_t lowest, std::int64_t highest, int coarse = 8, std::size_t candidates = 3);

// Where a recording of a known signal stops following it and goes on at
// another place of it: the recording's frame `at`, and by how much the
// signal's place moved there, in frames. Positive: part of the signal was
// left out; negative: the recording waited, silence or a stall put in.
struct Break {
    std::int64_t at { 0 };
    std::int64_t frames { 0 };
};

struct Following {
    // The signal's frame less the recording's at the first window found;
    // none when no window was found.
    std::optional<std::int64_t> first_lag;
    std::vector<Break> breaks;
    std::size_t windows { 0 }; // of the recording looked at
    std::size_t followed { 0 }; // found in the signal
    // Each window found: its first recording frame, and the signal's frame
    // less the recording's there.
    std::vector<std::pair<std::int64_t, std::int64_t>> found;

    // The recording's frame of that frame of the signal, by the window
    // found nearest to it; none when it lies beyond those found by more
    // than a window.
    std::optional<std::int64_t> RecordingFrameOf(std::int64_t signal_frame) const;
};

// Follows the recording from frame `from` for `length` frames window by
// window: the first window found is looked for in the signal's first
// `start_within` frames, each later one near where the last was (a copy,
// also resampled, scores above 0.9; a silent window or one cut by a break
// is passed over). A move of the signal's place by more than `tolerance`
// frames between two windows found is a break.
Following FollowSignal(std::span<const float> signal, std::span<const float> recording, std::size_t from,
    std::size_t length, std::size_t start_within, std::int64_t tolerance = 16);

// A straight line y = at + slope * (x - x0), fitted to points by least
// squares after the points that lie far off the rest have been dropped.
struct LineFit {
    double x0 { 0 };
    double at { 0 };
    double slope { 0 };
    std::size_t used { 0 }; // points kept
    double spread { 0 }; // median absolute residual of the kept points
    double Value(double x) const { return at + slope * (x - x0); }
};

struct Point {
    double x { 0 };
    double y { 0 };
};

// Starts from the line of slope `nominal` through the median point, which
// stands however far off a minority of the points lies; then keeps the
// points within `keep` median absolute residuals (at least `floor`) of the
// line and fits it to them by least squares, a few times over. None with
// fewer than two distinct x kept.
std::optional<LineFit> FitLineRobust(std::span<const Point> points, double nominal, double keep, double floor);
