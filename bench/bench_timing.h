// Timing options shared by the benchmarks that compare forms of one
// operation on a machine busy with other work.
#ifndef PANOWEAVE_BENCH_BENCH_TIMING_H
#define PANOWEAVE_BENCH_BENCH_TIMING_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

/* Milliseconds of wall time, and with repetitions a "min" statistic: the
 * fastest run is the one least disturbed by other work on the machine. */
inline void wallTimeWithFastestRun(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

#endif
