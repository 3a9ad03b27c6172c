// The four-picture stitch of the older SDK at 8000 x 4000 (the synthetic
// four-lens rig with its zenith made at that size: lens strips of 2808 x
// 4008 camera pixels, each with a 2560-row block of the zenith plane below
// it) beside the 8K road's stitch core on its real-size folder, in the same
// run: stage times from progress and peak resident memory of both.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <map>
#include <string>

#include "bench/real_size_rig.h"
#include "bench/stitch_core_run.h"
#include "pipeline360/four_picture_stitch.h"

namespace {

using namespace benchshot;

// The rig at the panorama's size, its chart folder, its stored lens
// pictures and an open handle.
struct RealSizeRig {
    pwtest::TempDir charts, work;
    Stitching360 handle{};
    RealSizeRig() {
        const pwtest::SyntheticRig rig = makeRealSizeZenithRig(charts.folder());
        pwtest::writeStoredLensPictures(rig, work.folder(), {"0.jpg", "1.jpg", "2.jpg", "3.jpg"});
    }
    ~RealSizeRig() { close360Stitching_BiLinear(&handle); }
};

RealSizeRig& realSizeRig() {
    static RealSizeRig rig;
    return rig;
}

void BM_FourPictureStitch(benchmark::State& state) {
    RealSizeRig& rig = realSizeRig();
    const char* names[4] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};
    FourPictureStitchOptions options;
    options.multiband = state.range(0) != 0;
    std::map<int, double> stageSeconds;
    long peakKiB = 0;
    for (auto _ : state) {
        if (open360Stitching_BiLinear(&rig.handle, rig.charts.folder().c_str(), 1, 1) != 0)
            state.SkipWithError("open failed");
        cv::Mat out;
        const int result = measuredCall(
            [&] {
                return stitchFourPictures(markProgress, &rig.handle, names, rig.work.folder().c_str(),
                                          rig.work.folder().c_str(), options, out);
            },
            stageSeconds, peakKiB);
        if (result != 0) state.SkipWithError("stitch failed");
    }
    printStages(options.multiband ? "four-picture stitch (multiband on)" : "four-picture stitch (multiband off)",
                stageSeconds, static_cast<double>(state.iterations()), peakKiB);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}
BENCHMARK(BM_FourPictureStitch)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StitchCoreBeside(benchmark::State& state) { runStitchCoreBench(state, "8K stitch core"); }
BENCHMARK(BM_StitchCoreBeside)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
