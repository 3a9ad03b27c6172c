// Image circles at the sizes the lens tools use: detection in a 1920 x 1920
// grey frame and the gradient-search refinement of a circle of radius 800
// (41 x 41 x 41 candidates of 364 samples at an angle step of 1 degree).
#include <benchmark/benchmark.h>

#include "imagecore/circle_api.h"
#include "testsupport/disc_picture.h"

namespace {

void BM_GetBoundsCircle1920(benchmark::State& state) {
    cv::Mat gray = pwtest::discGray(pwtest::DiscSpec{});
    for (auto _ : state) {
        Circle_d circle{};
        Circle_i rounded{};
        benchmark::DoNotOptimize(GetBoundsCircle(&circle, &rounded, gray.data, gray.cols, gray.rows));
    }
}
BENCHMARK(BM_GetBoundsCircle1920)->Unit(benchmark::kMillisecond);

// Argument: angle step in tenths of a degree.
void BM_VemoCircleDetect1920(benchmark::State& state) {
    cv::Mat picture = pwtest::discColour(pwtest::DiscSpec{});
    const float step = float(state.range(0)) / 10;
    for (auto _ : state) {
        int x = 0, y = 0, r = 0;
        vemoCircleDetect(picture, 989, 931, 824, step, x, y, r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_VemoCircleDetect1920)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
