/* Row bands of the threaded chart operations. A chart of height rows is cut
 * into n bands of b rows each, b = height / n rounded up to an even number;
 * the last band takes the rest. n is clamped into 1 .. min(8, height), and
 * a band that would start past the last row is dropped, so every row lies in
 * exactly one band and no band is empty. */
#ifndef PANOWEAVE_TABLES_CHART_BANDS_H
#define PANOWEAVE_TABLES_CHART_BANDS_H

#include <functional>
#include <vector>

// Most bands a threaded chart operation runs.
constexpr int kMaxChartBands = 8;

struct ChartBand {
    int firstRow;
    int rows;
};

// The bands of a chart of height rows for a request of n threads; none for
// a height below 1.
std::vector<ChartBand> chartBands(int height, int n);

/* Runs band(i) for every band i, each on a thread of its own (inline when a
 * thread cannot be started), and joins them all. band returns false when it
 * failed; an exception it throws counts as a failure. Returns the indices of
 * the failed bands. */
std::vector<int> runChartBands(int bandCount, const std::function<bool(int)>& band);

/* Runs row(r) for every r in 0 .. rows - 1, the bands of chartBands(rows,
 * kMaxChartBands) each on a thread of its own; row must only write what
 * belongs to its row. False when a band failed. */
bool forEachChartRow(int rows, const std::function<void(int)>& row);

/* A thread entry's body: runs band(job), and marks the job failed (its
 * failed field 1) when that throws. Returns null. */
template <class Job>
void* runBandJob(void* job, void (*band)(Job*)) {
    auto* j = static_cast<Job*>(job);
    try {
        band(j);
    } catch (...) {
        if (j != nullptr) j->failed = 1;
    }
    return nullptr;
}

#endif
