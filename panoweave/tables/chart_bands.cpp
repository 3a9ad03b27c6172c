// Row bands of the threaded chart operations (see chart_bands.h).
#include "tables/chart_bands.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "imagecore/forked_job.h"

// Worked example: height 10, n 3 gives b 3, rounded up to 4, so the bands are 0 (4 rows), 4 (4
// rows), and 8 (the last, 2 rows).
std::vector<ChartBand> chartBands(int height, int n) {
    std::vector<ChartBand> bands;
    if (height < 1) return bands;
    n = std::min(std::max(n, 1), std::min(kMaxChartBands, height));
    int b = height / n;
    // Adds 1 only when b is odd, rounding it up to even.
    b += b % 2;
    // A band whose first row would reach height is never made, so fewer than n bands can come
    // back.
    for (int i = 0, first = 0; i < n && first < height; ++i, first += b) {
        const int rows = i == n - 1 ? height - first : std::min(b, height - first);
        bands.push_back({first, rows});
    }
    return bands;
}

std::vector<int> runChartBands(int bandCount, const std::function<bool(int)>& band) {
    // One atomic flag per band, since the jobs write their flags concurrently.
    std::vector<std::atomic<bool>> failed(static_cast<size_t>(std::max(bandCount, 0)));
    {
        std::vector<std::unique_ptr<ForkedJob>> jobs;
        for (int i = 0; i < bandCount; ++i) {
            jobs.push_back(std::make_unique<ForkedJob>());
            jobs.back()->start([&band, &failed, i] { failed[i] = !band(i); });
        }
        // Every job is joined before the scope ends, because the lambdas hold references to band
        // and failed.
        for (size_t i = 0; i < jobs.size(); ++i) {
            jobs[i]->join();
            if (jobs[i]->error()) failed[i] = true;
        }
    }
    std::vector<int> failedBands;
    for (int i = 0; i < bandCount; ++i)
        if (failed[i]) failedBands.push_back(i);
    return failedBands;
}

bool forEachChartRow(int rows, const std::function<void(int)>& row) {
    const std::vector<ChartBand> bands = chartBands(rows, kMaxChartBands);
    return runChartBands(static_cast<int>(bands.size()),
                         [&bands, &row](int i) {
                             // The band body always returns true, so only a job error makes
                             // forEachChartRow return false.
                             for (int r = bands[i].firstRow; r < bands[i].firstRow + bands[i].rows; ++r) row(r);
                             return true;
                         })
        .empty();
}
