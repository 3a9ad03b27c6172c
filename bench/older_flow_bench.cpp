// The older flow road at real sizes. Band warps of the six-picture stitch at
// its full size (12000 x 6000 panorama, flow scale 0.4): a ring seam, the
// overlap of two side-by-side pictures over the height of their ring
// (6000 x 1000, band 240 columns), and a cap seam, the overlap of the top
// picture with the ring across the whole width (1000 x 12000, band 300
// rows). Target on the 8-core machine: each under 1.5 s. And one seam of the
// chart road (3840 rows, own parts 400, overlap 200, flow scale 0.5), with
// the flow computed from a kept state.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "bench_pictures.h"
#include "blending/band_warps_12k.h"
#include "blending/older_flow.h"

namespace {

// A band-warp pair of one scene, the second picture 3 pixels further along
// the crossing axis, full validity, and the band in the middle.
struct BandInputs {
    cv::Mat first, second, firstMask, secondMask, seamMask;
};

BandInputs bandInputs(int rows, int cols, bool sideBySide, int band) {
    const cv::Mat scene = texture(rows + 3, cols + 3, 7);
    BandInputs in;
    in.first = scene(cv::Rect(0, 0, cols, rows)).clone();
    in.second = scene(sideBySide ? cv::Rect(3, 0, cols, rows) : cv::Rect(0, 3, cols, rows)).clone();
    in.firstMask = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(255));
    in.secondMask = in.firstMask.clone();
    in.seamMask = cv::Mat::zeros(rows, cols, CV_8UC1);
    if (sideBySide)
        in.seamMask.colRange((cols - band) / 2, (cols + band) / 2).setTo(255);
    else
        in.seamMask.rowRange((rows - band) / 2, (rows + band) / 2).setTo(255);
    return in;
}

void runBandWarp(benchmark::State& state, const BandInputs& source, bool sideBySide) {
    const float previousScale = g_downscaleFactor;
    Set_g_downscaleFactor(0.4f);
    for (auto _ : state) {
        state.PauseTiming();
        BandInputs in{source.first.clone(), source.second.clone(), source.firstMask.clone(), source.secondMask.clone(),
                      source.seamMask.clone()};
        cv::Mat out;
        state.ResumeTiming();
        const int result = sideBySide ? OpticalFlowWarp_Hori(0, &in.first, &in.second, &in.firstMask, &in.secondMask,
                                                             &in.seamMask, &out, 1)
                                      : OpticalFlowWarp_Vert(BAND_SEAM_FROM_BOTTOM, &in.first, &in.second,
                                                             &in.firstMask, &in.secondMask, &in.seamMask, &out, 1);
        if (result != 0) state.SkipWithError("band warp failed");
        benchmark::DoNotOptimize(out.data);
    }
    Set_g_downscaleFactor(previousScale);
}

void BM_BandWarpHorizontal(benchmark::State& state) {
    static const BandInputs source = bandInputs(6000, 1000, true, 240);
    runBandWarp(state, source, true);
}
BENCHMARK(BM_BandWarpHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0);

void BM_BandWarpVertical(benchmark::State& state) {
    static const BandInputs source = bandInputs(1000, 12000, false, 300);
    runBandWarp(state, source, false);
}
BENCHMARK(BM_BandWarpVertical)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0);

// A chart-road seam warped again with its state kept, as the pipeline warps
// the same seam for the next panorama.
void BM_ChartRoadSeam(benchmark::State& state) {
    const int rows = 3840, w2 = 400, w3 = 200;
    const cv::Mat scene = texture(rows, 2 * w2 + w3 + 2, 9);
    const cv::Mat left = scene.colRange(0, w2 + w3).clone(), right = scene.colRange(w2 + 2, 2 * w2 + w3 + 2).clone();
    cv::Mat out, leftWarped, rightWarped;
    for (auto _ : state) {
        kaOpticalFlowWarp_Base_useAllGL(0, left, right, w2, w3, out, leftWarped, rightWarped, 0, 1, 1, OLDFLOW_COMPUTE,
                                        nullptr);
        benchmark::DoNotOptimize(out.data);
    }
    init_mem_single(0);
}
BENCHMARK(BM_ChartRoadSeam)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(1.0);

}  // namespace
