// medians.h - the Wine benchmarks' statistics: the median of per-repetition
// figures, the about 95% interval of that median from the order statistics,
// and the verdict on a target from the interval.
#ifndef ZEVR_BENCH_WINE_MEDIANS_H
#define ZEVR_BENCH_WINE_MEDIANS_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace zevr_bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// About 95% confidence bounds of the median, from the order statistics; for
// fewer than 9 values, their smallest and largest.
inline void median_interval(std::vector<double> values, double* low, double* high) {
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    long k = static_cast<long>(std::floor((n - 1.96 * std::sqrt(n)) / 2));  // 1-based
    if (k < 1) k = 1;
    *low = values[k - 1];
    *high = values[values.size() - k];
}

// Met when the whole interval is within the target, missed when all of it is
// beyond, and not resolved when the noise spans it.
inline const char* verdict(double low, double high, double target) {
    return high <= target ? "met" : low > target ? "MISSED" : "not resolved";
}

}  // namespace zevr_bench

#endif
