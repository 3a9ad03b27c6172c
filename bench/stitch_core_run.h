// The 8K stitch core on one exposure set of the real-size shot, with the
// time of every stage and the peak memory of the call: the body of the
// stitch-core benchmark, also run beside the stitches compared with it.
#ifndef PANOWEAVE_BENCH_STITCH_CORE_RUN_H
#define PANOWEAVE_BENCH_STITCH_CORE_RUN_H

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <map>
#include <string>

#include "bench/real_size_shot.h"
#include "pipeline8k/stitching.h"

namespace benchshot {

// Runs the core with multiband on for state.range(0) != 0, off otherwise,
// and prints the stages under the title.
inline void runStitchCoreBench(benchmark::State& state, const std::string& title) {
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
    printStages((title + (multiband ? " (multiband on)" : " (multiband off)")).c_str(), stageSeconds,
                static_cast<double>(state.iterations()), peakKiB);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}

}  // namespace benchshot

#endif  // PANOWEAVE_BENCH_STITCH_CORE_RUN_H
