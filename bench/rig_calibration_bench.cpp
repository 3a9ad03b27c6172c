// The stored-match ring calibration of the four-lens shot at the camera's
// size (bilinear charts of an 8000-column panorama), against a reference of
// the same work done plainly: lens 0's float map, four bilinear remaps of
// that map at the chart size, and the four charts' bytes written to files.
// Target: the calibration within twice the reference.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "bench_timing.h"
#include "real_size_shot.h"
#include "ring_chart_reference.h"
#include "tables/calibration_r.h"

namespace {

void BM_RingCalibrationStoredMatch(benchmark::State& state) {
    benchshot::RealSizeFolder& shot = benchshot::realSizeFolder();
    std::string folder = shot.dir.folder();
    std::array<double, 13> para = benchshot::lensParameters(folder);
    for (auto _ : state) {
        CCalibration_r calib;
        const int code = calib.Calibration_360_VR_2TouVersion(
            0, true, para.data(), para.data() + 6, static_cast<int>(para[12]), nullptr, true, nullptr,
            benchshot::kRingLenses, &folder[0], &folder[0], 0, false, true);
        if (code != 0) state.SkipWithError("calibration failed");
    }
}

void BM_RingCalibrationReference(benchmark::State& state) {
    benchshot::RingChartReference reference(benchshot::realSizeFolder().dir.folder());
    for (auto _ : state) reference.run();
}

BENCHMARK(BM_RingCalibrationStoredMatch)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RingCalibrationReference)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);

}  // namespace
