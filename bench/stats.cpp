#include "bench/stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

std::optional<double> Stats::Mean(const std::vector<double>& values)
{
    if (values.empty())
        return std::nullopt;
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

std::optional<double> Stats::Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    double position = q * double(values.size() - 1);
    auto below = std::size_t(std::floor(position));
    auto above = std::min(below + 1, values.size() - 1);
    double weight = position - double(below);
    return values[below] + (values[above] - values[below]) * weight;
}
