// What a verification reports of a set of color differences.
#ifndef ZIZAVAZ_TOOLS_VERIFY_VERIFY_STATS_H
#define ZIZAVAZ_TOOLS_VERIFY_VERIFY_STATS_H

#include <cstddef>
#include <vector>

struct DeltaStats {
    double mean = 0;
    double stddev = 0;  // the population's: the root mean square deviation from the mean
    double p95 = 0;     // the nearest rank: the smallest value at least 95 % of the values do not exceed
    double max = 0;
};

// The statistics of `values`, which is not empty.
DeltaStats StatsOf(const std::vector<double>& values);

// The indices of `values` from the largest down (equal values in their
// order), at most `count`.
std::vector<size_t> Worst(const std::vector<double>& values, size_t count);

#endif
