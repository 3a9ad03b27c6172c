// The real-time YUV cylinder mosaic at its working size: four 1920 x 1080
// camera pictures into a 3840-column cylinder strip, 1080 rows, through
// cylinder charts read from a chart folder, with and without gain
// matching. Prints frames per second.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <memory>
#include <vector>

#include "stitchers/realtime_mosaic.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr int kCameras = 4, kSrcW = 1920, kSrcH = 1080, kPanoW = 3840, kPanoH = 1080;
constexpr int kOverlap = 64;
constexpr int kBandW = (kPanoW - kOverlap) / kCameras;  // 944
constexpr int kChartW = kBandW + kOverlap;

// Chart column c of a camera looks along the cylinder at the angle of its
// offset from the chart's middle; a pinhole camera of focal length R (the
// cylinder's radius in pixels) sees it at x = R tan(angle), its rows
// stretched by 1 / cos(angle).
pwtest::TestChart cylinderChart() {
    pwtest::TestChart chart = pwtest::emptyTestChart(kSrcW, kSrcH, kChartW, kPanoH);
    const double radius = kPanoW / (2 * 3.14159265358979);
    for (int c = 0; c < kChartW; ++c) {
        const double angle = (c - kChartW / 2.0) / radius;
        const int x = static_cast<int>(kSrcW / 2 + radius * std::tan(angle));
        for (int r = 0; r < kPanoH; ++r) {
            const int y = static_cast<int>(kSrcH / 2 + (r - kPanoH / 2) / std::cos(angle));
            if (x >= 0 && x < kSrcW && y >= 0 && y < kSrcH) chart.at(r, c) = {x, y, 0, 0};
        }
    }
    return chart;
}

struct Mosaic {
    pwtest::TempDir dir;
    std::unique_ptr<interFaceCyc_> handle = std::make_unique<interFaceCyc_>();
    std::vector<frame_t*> pictures;

    Mosaic() {
        const pwtest::ChartFolderBuilder builder(dir.folder());
        const pwtest::TestChart chart = cylinderChart();
        for (int i = 0; i < kCameras; ++i) builder.chart(pwtest::TestChartForm::kNearest, i, chart);
        pwtest::TestCylinderHead head{kCameras, kPanoW, kPanoH, {}};
        for (int i = 0; i + 1 < kCameras; ++i) head.seams.push_back({kBandW + kOverlap / 2, kOverlap / 2});
        builder.cylinderHead(head);
        OpenCylinderRTMosaic(handle.get(), dir.folder().c_str());
        cv::RNG rng(5);
        for (int i = 0; i < kCameras; ++i) {
            frame_t* f = allocframe(kSrcW, kSrcH, 1);
            cv::Mat planes(kSrcH * 3 / 2, kSrcW, CV_8U, f->Y);
            rng.fill(planes, cv::RNG::UNIFORM, 16, 236);
            pictures.push_back(f);
        }
    }
    ~Mosaic() {
        CloseCylinderRTMosaic(handle.get());
        for (frame_t* f : pictures) freeframe(f);
    }
};

void BM_RealTimeYuvMosaic(benchmark::State& state) {
    static Mosaic mosaic;
    if (mosaic.handle->panoFrame == nullptr) {
        state.SkipWithError("the mosaic did not open");
        return;
    }
    const bool match = state.range(0) != 0;
    for (auto _ : state) {
        ProcessCylinderRTMosaic(mosaic.handle.get(), mosaic.pictures.data(), match, false, false);
        benchmark::DoNotOptimize(mosaic.handle->panoFrame->Y[0]);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RealTimeYuvMosaic)->Arg(0)->Arg(1)->ArgName("match")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
