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
// coarse lag. None when the stretch or all of its lags lie outside either
// signal, or the stretch is silent.
std::optional<Alignment> AlignStretch(std::span<const float> signal, std::span<const float> recording, std::size_t from,
    std::size_t length, std::int64_t lowest, std::int64_t highest, int coarse = 8);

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
