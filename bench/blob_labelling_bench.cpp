// Blob labelling of the picking windows at a large size: the two-pass
// labelling with the largest blob and its centroid on a 4000 x 3000 mask of
// seeded blobs, and OpenCV's connected components with statistics (also
// 4-connected) on the same mask in the same run, as the yardstick.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "bench_timing.h"
#include "calibration/calibration_api.h"

namespace {

// Smoothed seeded noise cut at its middle: blobs of many sizes and shapes,
// about half the pixels foreground.
const cv::Mat& seededMask() {
    static const cv::Mat mask = [] {
        cv::Mat noise(3000, 4000, CV_8UC1);
        cv::RNG(36).fill(noise, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), 3.0);
        cv::Mat binary;
        cv::threshold(noise, binary, 127, 255, cv::THRESH_BINARY);
        return binary;
    }();
    return mask;
}

void BM_TwoPassWithLargestBlob(benchmark::State& state) {
    const cv::Mat& mask = seededMask();
    cv::Mat labels;
    for (auto _ : state) {
        Two_PassNew(mask, labels);
        int cx = 0, cy = 0, best = 0;
        BlobMaxAreaCenter_x_y(labels, cx, cy, &best);
        benchmark::DoNotOptimize(cx + cy + best);
    }
}

// Argument: OpenCV's worker threads, 0 for its default (its parallel
// labelling); 1 compares with the single-threaded labelling above.
void BM_OpenCvComponentsWithStats(benchmark::State& state) {
    const cv::Mat& mask = seededMask();
    const int previousThreads = cv::getNumThreads();
    if (state.range(0) > 0) cv::setNumThreads(static_cast<int>(state.range(0)));
    cv::Mat labels, stats, centroids;
    for (auto _ : state) {
        const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);
        benchmark::DoNotOptimize(count);
    }
    cv::setNumThreads(previousThreads);
}

void timedRuns(benchmark::internal::Benchmark* b) {
    wallTimeWithFastestRun(b);
    b->Repetitions(5);
}

BENCHMARK(BM_TwoPassWithLargestBlob)->Apply(timedRuns);
BENCHMARK(BM_OpenCvComponentsWithStats)->Arg(0)->Arg(1)->Apply(timedRuns);

}  // namespace
