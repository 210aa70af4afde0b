#pragma once
// Figures of repeated measurements, shared by the benchmarks.

#include <algorithm>
#include <vector>

// The median of values, the mean of the middle two for an even count; -1 for
// none.
inline double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
