// Remapping four 4000 x 3000 lens pictures through four bilinear charts into
// an 8000 x 4000 panorama, with colour tables and without, against OpenCV's
// remap through fixed-point maps converted beforehand, on the same inputs.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "bench_timing.h"
#include "tables/chart_colour_remap.h"
#include "tables/chart_files.h"

namespace {

// Each camera fills its own band of kPanoW / kCameras = 2000 columns, so the four bands tile the
// 8000-column panorama with no overlap.
constexpr int kCameras = 4, kSrcW = 4000, kSrcH = 3000, kPanoW = 8000, kPanoH = 4000;
constexpr int kBandW = kPanoW / kCameras;

// Inputs built once: the pictures, the charts and OpenCV's maps of the same
// positions (x + xfrac / 15, y + yfrac / 15).
struct Inputs {
    std::array<cv::Mat, kCameras> pictures;
    // Value-initialised, so every chart starts zeroed until makeChart assigns it in the
    // constructor.
    std::array<_FinalChartXiShuAndZuoBiao_t, kCameras> charts{};
    std::array<cv::Mat, kCameras> fixedXY, fixedFractions;
    // One panorama is shared by all three benchmarks, and each run overwrites every band of it.
    cv::Mat panorama{kPanoH, kPanoW, CV_8UC3, cv::Scalar::all(0)};

    Inputs() {
        // A fixed seed of 3 means every run remaps the same pictures.
        cv::RNG rng(3);
        for (int k = 0; k < kCameras; ++k) {
            // Noise is drawn at one eighth size (500 x 375) and enlarged bicubically to 4000 x
            // 3000, which gives a smooth texture rather than per-pixel noise.
            cv::Mat small(kSrcH / 8, kSrcW / 8, CV_8UC3);
            rng.fill(small, cv::RNG::UNIFORM, 0, 256);
            cv::resize(small, pictures[k], cv::Size(kSrcW, kSrcH), 0, 0, cv::INTER_CUBIC);
            makeChart(k);
        }
    }
    // Releases the tables of all kCameras charts that makeChart allocated.
    ~Inputs() { FreefinalChart(charts.data(), kCameras); }

    void makeChart(int k) {
        _FinalChartXiShuAndZuoBiao_t& chart = charts[k];
        chart = {kSrcW, kSrcH, kBandW, kPanoH,
                 static_cast<_Int16_2_uint8*>(allocateChartTable(chartTableBytes(kBandW, kPanoH, 6)))};
        cv::Mat mapX(kPanoH, kBandW, CV_32F), mapY(kPanoH, kBandW, CV_32F);
        for (int r = 0; r < kPanoH; ++r)
            for (int c = 0; c < kBandW; ++c) {
                // Source positions stay inside the picture: sx runs from about 150 at column 0 to
                // at most 3648.3 at column 1999, and sy from about 70 at row 0 to at most 2929.3
                // at row 3999.
                const double sx = 200 + c * 1.7 + 50 * std::sin(r / 400.0 + k);
                const double sy = 100 + r * 0.7 + 30 * std::cos(c / 300.0 - k);
                const int x = static_cast<int>(sx), y = static_cast<int>(sy);
                // Fractions are truncated to fifteenths, 0 to 14. For example sx = 200.5 gives x =
                // 200 and xf = 7, and the OpenCV map below then holds 200 + 7/15, the same
                // quantised position the chart holds.
                const int xf = static_cast<int>((sx - x) * 15), yf = static_cast<int>((sy - y) * 15);
                // The table is row-major, so the entry for row r and column c is at r * 2000 + c.
                chart.entries[static_cast<size_t>(r) * kBandW + c] =
                    ReldInt16_2_uint8_t(x, y, PutInterger2Byte(xf, yf));
                mapX.at<float>(r, c) = x + xf / 15.f;
                mapY.at<float>(r, c) = y + yf / 15.f;
            }
        // Converted once here, so the OpenCV benchmark times only the fixed-point remap and not
        // the map conversion.
        cv::convertMaps(mapX, mapY, fixedXY[k], fixedFractions[k], CV_16SC2);
    }
};

// Built on first use, before any timing loop starts, and shared by all three benchmarks; its
// destructor runs at exit.
Inputs& inputs() {
    static Inputs in;
    return in;
}

// The benchmark's argument: OpenCV's worker threads (0: its default).
struct OpenCvThreads {
    // Member initialisers run before the constructor body, so this records the count before any
    // change, and the destructor restores it for the next benchmark.
    int before = cv::getNumThreads();
    explicit OpenCvThreads(const benchmark::State& state) {
        // An argument of 0 leaves OpenCV's own thread count in place.
        if (state.range(0) > 0) cv::setNumThreads(static_cast<int>(state.range(0)));
    }
    ~OpenCvThreads() { cv::setNumThreads(before); }
};

void remapThroughCharts(benchmark::State& state, float g0, float g1, float g2) {
    Inputs& in = inputs();
    OpenCvThreads threads(state);
    // Both globals are set before timing and stay set after this function returns.
    g_bilinear_chazhi_fangfa = 1;
    YanseNewWay_2Tou_360_biLinear = 0;
    for (auto _ : state) {
        // Camera k reads its whole 2000 x 4000 chart and is given k * kBandW in its destination
        // rectangle, e.g. 6000 for the last camera.
        for (int k = 0; k < kCameras; ++k)
            Get_Part_Img_Multi_bilinear_multiCore_2019(
                &in.charts[k], in.pictures[k].data, static_cast<int>(in.pictures[k].step),
                ReldRect{0, 0, kBandW, kPanoH}, in.panorama.data, static_cast<int>(in.panorama.step),
                ReldRect{0, k * kBandW, 0, 0}, g0, g1, g2, k % 2, 4);
        benchmark::ClobberMemory();
    }
    // Counts output pixels: 8000 x 4000 = 32,000,000 per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t{kPanoW} * kPanoH);
}

void BM_ChartRemapWithColourTables(benchmark::State& state) { remapThroughCharts(state, 0.97f, 1.02f, 1.05f); }
// The two chart benchmarks differ only in the three factors; 1, 1, 1 is the case without colour.
void BM_ChartRemapWithoutColour(benchmark::State& state) { remapThroughCharts(state, 1, 1, 1); }

void BM_OpenCvRemapFixedPointMaps(benchmark::State& state) {
    Inputs& in = inputs();
    OpenCvThreads threads(state);
    for (auto _ : state) {
        for (int k = 0; k < kCameras; ++k) {
            // colRange is a view, and remap's output already has the map's size and type, so remap
            // writes straight into the panorama without reallocating.
            cv::Mat band = in.panorama.colRange(k * kBandW, (k + 1) * kBandW);
            cv::remap(in.pictures[k], band, in.fixedXY[k], in.fixedFractions[k], cv::INTER_LINEAR);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kPanoW} * kPanoH);
}

// Argument: OpenCV's threads (0: all, 1: one).
void timedRuns(benchmark::internal::Benchmark* b) {
    // Each benchmark runs twice: once with OpenCV's default thread count and once with one thread.
    b->Arg(0)->Arg(1);
    wallTimeWithFastestRun(b);
}

BENCHMARK(BM_OpenCvRemapFixedPointMaps)->Apply(timedRuns);
BENCHMARK(BM_ChartRemapWithColourTables)->Apply(timedRuns);
BENCHMARK(BM_ChartRemapWithoutColour)->Apply(timedRuns);

}  // namespace
