// Seam warps and multiband joins at the sizes of one exposure set of the 8K
// stitch: four lens seams of 4000 rows and the zenith seam on five threads,
// the zenith join (mode 0), the polar seam of two 8000 x 320 bands with the
// centred flow band, and the polar join (668 and 3492 columns by 8000 rows,
// width 160, mode 1). Target: all of them together under 1 s. The big
// benchmarks warm up first, so they report a process that has stitched
// before; the first stitch of a process pays its fresh memory on top.
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "bench_pictures.h"
#include "blending/OpticalFlowWarp.h"
#include "blending/multiband_blend.h"

namespace {

// Lens seams: band b = 60, margin c = 60 (a smallest half-overlap of 300).
constexpr int kLensRows = 4000, kLensMargin = 60, kLensBand = 60;
// Zenith seam of a 1156-pixel zenith plane: margin Q = 308, band 2P = 328.
constexpr int kZenithRows = 1156, kZenithMargin = 308, kZenithBand = 328, kZenithKeep = 106;
// Polar seam: the bands turned to 8000 rows; margin O = 160, band B = 160.
constexpr int kPolarRows = 8000, kPolarMargin = 160, kPolarBand = 160;
constexpr int kCapColumns = 668, kPanoramaColumns = 3492;

struct SeamInput {
    cv::Mat left, right;
    int margin, band;
    bool useBand;
};

// The two pictures of a seam, the right one's content shifted by 2 columns.
SeamInput seamInput(int rows, int margin, int band, bool useBand, uint64_t seed) {
    const cv::Mat scene = texture(rows, 2 * margin + band + 2, seed);
    return {scene.colRange(0, margin + band).clone(), scene.colRange(margin + 2, 2 * margin + band + 2).clone(), margin,
            band, useBand};
}

struct ExposureSet {
    std::vector<SeamInput> threadedSeams;  // four lens seams, then the zenith seam
    SeamInput polarSeam;
    cv::Mat polarA, polarB;

    ExposureSet() : polarSeam(seamInput(kPolarRows, kPolarMargin, kPolarBand, true, 9)) {
        for (int i = 0; i < 4; ++i) threadedSeams.push_back(seamInput(kLensRows, kLensMargin, kLensBand, false, i + 1));
        threadedSeams.push_back(seamInput(kZenithRows, kZenithMargin, kZenithBand, true, 5));
        polarA = texture(kPolarRows, kCapColumns, 11);
        polarB = texture(kPolarRows, kPanoramaColumns, 12);
    }
};

const ExposureSet& exposureSet() {
    static const ExposureSet set;
    return set;
}

struct SeamResult {
    cv::Mat out, leftHalf, rightHalf;
};

// One seam warp on copies of its inputs; lens seams blend linearly, the
// zenith and polar seams hand back their halves for the multiband joins.
void warpSeam(const SeamInput& in, int slot, FlowMode flowMode, SeamResult& result) {
    cv::Mat left = in.left.clone(), right = in.right.clone();
    OpticalFlowWarp_simple(&left, &right, in.margin, in.band, &result.out, in.useBand, slot, flowMode, nullptr, false,
                           !in.useBand, &result.leftHalf, &result.rightHalf);
}

void zenithJoin(const SeamResult& zenith) {
    const cv::Mat keep0 = texture(kZenithRows, kZenithKeep, 21), keep1 = texture(kZenithRows, kZenithKeep, 22);
    cv::Mat a, b, out;
    cv::hconcat(keep0, zenith.leftHalf, a);
    cv::hconcat(zenith.rightHalf, keep1, b);
    vemoMultibandBlend(a, b, out, cv::Point(a.cols - kZenithBand, 0), kZenithBand, 0);
}

void polarJoin(const ExposureSet& set) {
    cv::Mat a = set.polarA, b = set.polarB, out;
    vemoMultibandBlend(a, b, out, cv::Point(kCapColumns - kPolarBand, 0), kPolarBand, 1);
}

// The stitch's pattern for one exposure set.
void seamsAndJoins(FlowMode flowMode) {
    const ExposureSet& set = exposureSet();
    std::vector<SeamResult> results(5);
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&, i] { warpSeam(set.threadedSeams[i], i, flowMode, results[i]); });
    for (std::thread& t : threads) t.join();
    zenithJoin(results[4]);
    SeamResult polar;
    warpSeam(set.polarSeam, 5, flowMode, polar);
    polarJoin(set);
}

void BM_ExposureSetFirst(benchmark::State& state) {
    exposureSet();  // built outside the timing
    for (auto _ : state) seamsAndJoins(FLOW_COMPUTE_AND_SAVE);
    ReleaseGL_resources(nullptr);
}
BENCHMARK(BM_ExposureSetFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(2.0);

void BM_ExposureSetLater(benchmark::State& state) {
    seamsAndJoins(FLOW_COMPUTE_AND_SAVE);
    for (auto _ : state) seamsAndJoins(FLOW_READ_SAVED);
    ReleaseGL_resources(nullptr);
}
BENCHMARK(BM_ExposureSetLater)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0);

void BM_PolarSeam(benchmark::State& state) {
    const FlowMode flowMode = static_cast<FlowMode>(state.range(0));
    SeamResult result;
    if (flowMode == FLOW_READ_SAVED) warpSeam(exposureSet().polarSeam, 5, FLOW_COMPUTE_AND_SAVE, result);
    for (auto _ : state) warpSeam(exposureSet().polarSeam, 5, flowMode, result);
    ReleaseGL_resources(nullptr);
}
BENCHMARK(BM_PolarSeam)
    ->Arg(FLOW_COMPUTE_AND_SAVE)
    ->Arg(FLOW_READ_SAVED)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(1.0);

void BM_FourLensSeamsOnThreads(benchmark::State& state) {
    const ExposureSet& set = exposureSet();
    for (auto _ : state) {
        std::vector<SeamResult> results(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] { warpSeam(set.threadedSeams[i], i, FLOW_COMPUTE, results[i]); });
        for (std::thread& t : threads) t.join();
    }
}
BENCHMARK(BM_FourLensSeamsOnThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LensSeam(benchmark::State& state) {
    SeamResult result;
    for (auto _ : state) warpSeam(exposureSet().threadedSeams[0], 0, FLOW_COMPUTE, result);
}
BENCHMARK(BM_LensSeam)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PolarJoin(benchmark::State& state) {
    for (auto _ : state) polarJoin(exposureSet());
}
BENCHMARK(BM_PolarJoin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0);

void BM_ZenithJoin(benchmark::State& state) {
    SeamResult zenith;
    warpSeam(exposureSet().threadedSeams[4], 4, FLOW_COMPUTE, zenith);
    for (auto _ : state) zenithJoin(zenith);
}
BENCHMARK(BM_ZenithJoin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
