// The per-exposure stitch core on one exposure set at the camera's size
// (four 4032 x 3024 lens pictures, 8000 x 4000 panorama), with the time of
// every stage taken from the progress callback and the peak memory of the
// call.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <map>
#include <string>

#include "bench/real_size_shot.h"
#include "pipeline8k/stitching.h"

namespace {

using namespace benchshot;

void BM_StitchCoreOneExposureSet(benchmark::State& state) {
    RealSizeFolder& work = realSizeFolder();
    const std::string names[4] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};
    const std::string folder = work.dir.folder();
    const bool multiband = state.range(0) != 0;
    std::map<int, double> stageSeconds;  // by the progress value that ends the stage
    long peakKiB = 0;
    for (auto _ : state) {
        cv::Mat out;
        LensPositions positions{};
        const int result = measuredCall(
            [&] {
                return server_make_caliHandle(out, FLOW_COMPUTE, names, WorkFolder(folder.c_str()), positions,
                                              markProgress, multiband, kVignettingV4);
            },
            stageSeconds, peakKiB);
        if (result != kStitchOk) state.SkipWithError("stitch failed");
    }
    printStages(multiband ? "stitch core stages (multiband on)" : "stitch core stages (multiband off)", stageSeconds,
                static_cast<double>(state.iterations()), peakKiB);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}
BENCHMARK(BM_StitchCoreOneExposureSet)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
