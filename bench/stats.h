#pragma once

#include <optional>
#include <vector>

// Summaries of a sample; empty when there is nothing to summarise.
struct Stats {
    static std::optional<double> Mean(const std::vector<double>& values);
    // Linear interpolation between the closest ranks, q from 0 to 1.
    static std::optional<double> Quantile(std::vector<double> values, double q);
    static std::optional<double> Median(const std::vector<double>& values) { return Quantile(values, 0.5); }
    static std::optional<double> P99(const std::vector<double>& values) { return Quantile(values, 0.99); }
    static std::optional<double> Max(const std::vector<double>& values) { return Quantile(values, 1.0); }
};
