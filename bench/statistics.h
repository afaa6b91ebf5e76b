// Order statistics of benchmark samples, shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The middle sample (the mean of the two middle ones for an even count); NaN for none.
inline double median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The sample nearest to rank p (0 to 1) of the sorted samples; NaN for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}
