#include "support/align.h"

#include <algorithm>
#include <cmath>

namespace {

// Box means of `factor` samples from `begin` on, `count` of them.
std::vector<double> Decimated(std::span<const float> samples, std::size_t begin, std::size_t count, int factor)
{
    std::vector<double> out(count);
    for (std::size_t k = 0; k < count; ++k) {
        double sum = 0;
        for (int j = 0; j < factor; ++j)
            sum += samples[begin + k * std::size_t(factor) + std::size_t(j)];
        out[k] = sum / factor;
    }
    return out;
}

double Energy(std::span<const double> samples)
{
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    return sum;
}

// Normalised correlation of a and b[at, at + a.size()).
template <typename A, typename B> double Correlation(std::span<A> a, double a_energy, std::span<B> b, std::size_t at)
{
    double dot = 0, energy = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double y = b[at + i];
        dot += double(a[i]) * y;
        energy += y * y;
    }
    return energy > 0 ? dot / std::sqrt(a_energy * energy) : 0;
}

std::optional<double> Median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::optional<LineFit> LeastSquares(std::span<const Point> points, const std::vector<bool>& kept)
{
    double n = 0, sx = 0, sy = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (kept[i]) {
            n += 1;
            sx += points[i].x;
            sy += points[i].y;
        }
    }
    if (n < 2)
        return std::nullopt;
    LineFit fit;
    fit.x0 = sx / n;
    double my = sy / n, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (kept[i]) {
            double dx = points[i].x - fit.x0;
            sxx += dx * dx;
            sxy += dx * (points[i].y - my);
        }
    }
    if (sxx <= 0)
        return std::nullopt;
    fit.slope = sxy / sxx;
    fit.at = my;
    fit.used = std::size_t(n);
    return fit;
}

// The windows FollowSignal follows in, which RecordingFrameOf reads from:
// 46 ms at 44.1 kHz, short enough to tell breaks a window apart.
constexpr std::size_t kFollowWindow = 2048;

} // namespace

std::vector<float> MonoMix(std::span<const std::int16_t> stereo)
{
    std::vector<float> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = (float(stereo[2 * i]) + float(stereo[2 * i + 1])) / 2.0f;
    return mono;
}

std::optional<std::size_t> FirstSound(std::span<const float> samples, float threshold)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) >= threshold)
            return i;
    }
    return std::nullopt;
}

std::optional<Alignment> AlignStretch(std::span<const float> signal, std::span<const float> recording, std::size_t from,
    std::size_t length, std::int64_t lowest, std::int64_t highest, int coarse, std::size_t candidates)
{
    if (coarse < 1 || length < std::size_t(coarse) * 16 || from + length > signal.size() || lowest > highest)
        return std::nullopt;
    // Lags at which the whole stretch lies inside the recording.
    auto start = std::int64_t(from);
    lowest = std::max(lowest, -start);
    highest = std::min(highest, std::int64_t(recording.size()) - std::int64_t(length) - start);
    if (lowest > highest)
        return std::nullopt;
    std::span<const float> stretch = signal.subspan(from, length);
    double stretch_energy = 0;
    for (float s : stretch)
        stretch_energy += double(s) * s;
    if (stretch_energy <= 0)
        return std::nullopt;

    // Coarse: both decimated, the stretch from a multiple of the factor so
    // that a coarse step of the recording is one lag of `coarse` samples.
    auto step = std::int64_t(coarse);
    std::int64_t coarse_from = start - start % step;
    std::size_t count = length / std::size_t(coarse) - 1;
    std::vector<double> small = Decimated(signal, std::size_t(coarse_from), count, coarse);
    double small_energy = Energy(small);
    // Recording blocks; coarse_from + lowest is above -step.
    std::int64_t first = (coarse_from + lowest + step - 1) / step;
    std::int64_t last = (coarse_from + highest) / step;
    last = std::min(last, std::int64_t(recording.size()) / step - std::int64_t(count));
    std::vector<std::pair<double, std::int64_t>> peaks;
    if (small_energy > 0 && first <= last) {
        std::vector<double> blocks
            = Decimated(recording, std::size_t(first * step), std::size_t(last - first) + count, coarse);
        std::vector<double> scores(std::size_t(last - first + 1));
        for (std::size_t k = 0; k < scores.size(); ++k)
            scores[k] = Correlation(std::span<const double>(small), small_energy, std::span<const double>(blocks), k);
        for (std::size_t k = 0; k < scores.size(); ++k) {
            bool left = k == 0 || scores[k] >= scores[k - 1];
            bool right = k + 1 == scores.size() || scores[k] >= scores[k + 1];
            if (left && right)
                peaks.emplace_back(scores[k], (first + std::int64_t(k)) * step - coarse_from);
        }
        std::sort(peaks.begin(), peaks.end(), [](auto& a, auto& b) { return a.first > b.first; });
        if (peaks.size() > candidates)
            peaks.resize(candidates);
    }
    if (peaks.empty())
        peaks.emplace_back(0.0, (lowest + highest) / 2);

    // Fine: every lag within two coarse steps of each of the best peaks.
    std::optional<Alignment> best;
    for (const auto& [score, around] : peaks) {
        std::int64_t low = std::max(lowest, around - 2 * step);
        std::int64_t high = std::min(highest, around + 2 * step);
        for (std::int64_t lag = low; lag <= high; ++lag) {
            double fine = Correlation(stretch, stretch_energy, recording, std::size_t(start + lag));
            if (!best || fine > best->score)
                best = Alignment { lag, fine };
        }
    }
    return best;
}

Following FollowSignal(std::span<const float> signal, std::span<const float> recording, std::size_t from,
    std::size_t length, std::size_t start_within, std::int64_t tolerance)
{
    // Where the place is not known, or lost, longer stretches find it, as
    // music repeats itself over a window's length; the window must then be
    // found there too, in case the stretch held a break.
    constexpr std::size_t kWindow = kFollowWindow;
    constexpr std::size_t kStretches[] = { 16384, 8192, 4096 };
    constexpr double kFound = 0.9;
    constexpr std::size_t kCandidates = 16;
    // Searched nearest first, so that a repeat of the music further off is
    // not taken for the place; the widest is 3 s at 44.1 kHz either way.
    constexpr std::int64_t kNear = 64;
    constexpr std::int64_t kReaches[] = { 4096, 32768, 132300 };
    Following following;
    std::optional<std::int64_t> lag; // the signal's frame less the recording's
    std::size_t end = std::min(recording.size(), from + length);
    auto find = [&](std::size_t at, std::size_t stretch, std::int64_t lowest,
                    std::int64_t highest) -> std::optional<Alignment> {
        stretch = std::min(stretch, recording.size() - at);
        auto found = AlignStretch(recording, signal, at, stretch, lowest, highest, 8, kCandidates);
        if (found && found->score > kFound)
            return found;
        return std::nullopt;
    };
    auto refind = [&](std::size_t at, std::int64_t lowest, std::int64_t highest) -> std::optional<Alignment> {
        for (std::size_t stretch : kStretches) {
            auto found = find(at, stretch, lowest, highest);
            if (found) {
                if (auto window = find(at, kWindow, found->lag - kNear, found->lag + kNear))
                    return window;
            }
        }
        return std::nullopt;
    };
    for (std::size_t at = from; at + kWindow <= end; at += kWindow) {
        ++following.windows;
        std::optional<Alignment> found;
        if (!lag) {
            // The recording's stretch in the signal: its lag there is the
            // recording's lag against the signal, negated.
            found = refind(at, -std::int64_t(at),
                std::int64_t(std::min(start_within, signal.size())) - std::int64_t(at) - std::int64_t(kWindow));
        } else {
            found = find(at, kWindow, *lag - kNear, *lag + kNear);
            for (std::int64_t reach : kReaches) {
                if (!found)
                    found = refind(at, *lag - reach, *lag + reach);
            }
        }
        if (!found)
            continue;
        ++following.followed;
        following.found.emplace_back(std::int64_t(at), found->lag);
        if (!lag)
            following.first_lag = found->lag;
        else if (std::llabs(found->lag - *lag) > tolerance)
            following.breaks.push_back({ std::int64_t(at), found->lag - *lag });
        lag = found->lag;
    }
    return following;
}

std::optional<std::int64_t> Following::RecordingFrameOf(std::int64_t signal_frame) const
{
    constexpr auto kWindow = std::int64_t(kFollowWindow);
    std::optional<std::int64_t> best;
    std::int64_t distance = 0;
    for (const auto& [at, lag] : found) {
        std::int64_t frame = signal_frame - lag;
        std::int64_t away = frame < at ? at - frame : std::max<std::int64_t>(frame - at - kWindow, 0);
        if (!best || away < distance) {
            best = frame;
            distance = away;
        }
    }
    if (best && distance > kWindow)
        return std::nullopt;
    return best;
}

std::optional<LineFit> FitLineRobust(std::span<const Point> points, double nominal, double keep, double floor)
{
    if (points.empty())
        return std::nullopt;
    std::vector<double> offsets;
    for (const auto& p : points)
        offsets.push_back(p.y - nominal * p.x);
    LineFit fit;
    fit.at = *Median(offsets);
    fit.slope = nominal;
    std::optional<LineFit> found;
    std::vector<bool> kept;
    for (int round = 0; round < 5; ++round) {
        std::vector<double> residuals;
        for (const auto& p : points)
            residuals.push_back(std::fabs(p.y - fit.Value(p.x)));
        double limit = std::max(keep * *Median(residuals), floor);
        std::vector<bool> next(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            next[i] = residuals[i] <= limit;
        if (found && next == kept)
            break;
        auto refit = LeastSquares(points, next);
        if (!refit)
            break;
        kept = std::move(next);
        fit = *refit;
        found = fit;
    }
    if (found) {
        std::vector<double> residuals;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (kept[i])
                residuals.push_back(std::fabs(points[i].y - found->Value(points[i].x)));
        }
        found->spread = Median(residuals).value_or(0);
    }
    return found;
}
