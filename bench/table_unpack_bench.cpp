// The four-lens table unpack (cppInterface::jieya_k4tou_pinjie) of the
// camera-size shot (bilinear charts of an 8000-column panorama), against a
// reference of the same work done plainly: lens 0's float map, four bilinear
// remaps of that map at the chart size, and the four charts' bytes written.
// Targets: the unpack within twice the reference's time, and its peak
// resident memory (above the caller's) within three times the bytes of the
// charts it writes (the counter peak_per_chart_byte). Compare the rows of
// the fastest runs ("min").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "metadata/work_folder.h"
#include "real_size_shot.h"
#include "ring_chart_reference.h"
#include "tables/calibration_r.h"

namespace {

// The bytes of the charts and heads the unpack writes: the ring's and the
// zenith repair's.
double chartBytesWritten(const std::string& folder) {
    const WorkFolder work(folder.c_str());
    std::vector<WorkPath> paths = {work.chartSetHead(), work.topViewHead()};
    for (int i = 0; i < benchshot::kRingLenses; ++i) {
        paths.push_back(work.bilinearChartHeader(i));
        paths.push_back(work.bilinearChartData(i));
    }
    for (int i = 0; i < 2; ++i) {
        paths.push_back(work.topChartHeader(i));
        paths.push_back(work.topChartData(i));
    }
    double bytes = 0;
    std::error_code missing;
    for (const WorkPath& path : paths) {
        const auto size = std::filesystem::file_size(path.c_str(), missing);
        if (!missing) bytes += static_cast<double>(size);
    }
    return bytes;
}

// The real-size folder after one unpack, so that its chart size is known.
benchshot::RealSizeFolder& unpackedFolder() {
    static const bool unpacked = [] {
        std::string folder = benchshot::realSizeFolder().dir.folder();
        return cppInterface().jieya_k4tou_pinjie(true, &folder[0], nullptr) == 0;
    }();
    if (!unpacked) std::fprintf(stderr, "the first unpack failed\n");
    return benchshot::realSizeFolder();
}

template <class Call>
void measurePeak(benchmark::State& state, Call&& call, double writtenBytes) {
    std::map<int, double> unusedStages;
    long peakKiB = 0;
    for (auto _ : state)
        if (benchshot::measuredCall(call, unusedStages, peakKiB) != 0) state.SkipWithError("the call failed");
    const double peakBytes = 1024.0 * peakKiB;
    state.counters["peak_MiB"] = peakBytes / (1 << 20);
    state.counters["charts_MiB"] = writtenBytes / (1 << 20);
    state.counters["peak_per_chart_byte"] = peakBytes / writtenBytes;
}

void BM_TableUnpackFourLens(benchmark::State& state) {
    std::string folder = unpackedFolder().dir.folder();
    int progress = 0;
    measurePeak(
        state, [&] { return cppInterface().jieya_k4tou_pinjie(true, &folder[0], &progress); },
        chartBytesWritten(folder));
    if (progress != 100) state.SkipWithError("progress did not reach 100");
}

void BM_TableUnpackReference(benchmark::State& state) {
    benchshot::RingChartReference reference(unpackedFolder().dir.folder());
    measurePeak(
        state,
        [&] {
            reference.run();
            return 0;
        },
        static_cast<double>(reference.writtenBytes()));
}

BENCHMARK(BM_TableUnpackFourLens)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_TableUnpackReference)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);

}  // namespace
