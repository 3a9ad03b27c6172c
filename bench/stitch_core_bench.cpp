// The per-exposure stitch core on one exposure set at the camera's size
// (four 4032 x 3024 lens pictures, 8000 x 4000 panorama), with the time of
// every stage taken from the progress callback and the peak memory of the
// call.
#include <benchmark/benchmark.h>

#include "bench/stitch_core_run.h"

namespace {

using namespace benchshot;

void BM_StitchCoreOneExposureSet(benchmark::State& state) { runStitchCoreBench(state, "stitch core stages"); }
BENCHMARK(BM_StitchCoreOneExposureSet)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
