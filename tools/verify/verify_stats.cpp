#include "verify/verify_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

DeltaStats StatsOf(const std::vector<double>& values) {
    DeltaStats s;
    const auto n = static_cast<double>(values.size());
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
    double squares = 0;
    for (double v : values) squares += (v - s.mean) * (v - s.mean);
    s.stddev = std::sqrt(squares / n);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // The rank ceil(0.95 n), from 1; computed in integers so that 0.95 n
    // whole (n = 20, 100) is not pushed one rank up by rounding.
    const size_t rank = (values.size() * 95 + 99) / 100;
    s.p95 = sorted[std::max<size_t>(rank, 1) - 1];
    s.max = sorted.back();
    return s;
}

std::vector<size_t> Worst(const std::vector<double>& values, size_t count) {
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return values[x] > values[y]; });
    order.resize(std::min(count, order.size()));
    return order;
}
