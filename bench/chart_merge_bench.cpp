// The threaded chart operations at real sizes, single-thread against
// threaded: the second merging step on an 8000 x 4000 table, and the output
// resize of a four-camera chart set from a 7680- to an 8000-column
// panorama.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "tables/chart_files.h"
#include "tables/chart_merging.h"
#include "tables/chart_resize.h"

namespace {

constexpr int kW = 8000, kH = 4000;

// The first step's float map (8000 x 4000 into a 6000 x 4000 picture) and
// the perspective table's float positions into it, made once; each run
// gets a fresh copy of the float table, which the second step frees.
struct MergeInputs {
    _Step1_t step1{6000, 4000, kW, kH, nullptr, nullptr, nullptr};
    std::vector<float> positions;

    MergeInputs() : positions(static_cast<size_t>(kW) * kH * 2) {
        step1.floats = static_cast<float*>(std::calloc(static_cast<size_t>(kW) * kH, 2 * sizeof(float)));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t k = (static_cast<size_t>(y) * kW + x) * 2;
                step1.floats[k] = static_cast<float>(3 + x * 0.74 + 20 * std::sin(y / 700.0));
                step1.floats[k + 1] = static_cast<float>(2 + y * 0.99 + 10 * std::cos(x / 900.0));
                positions[k] = static_cast<float>(x * 0.998 + 3 * std::sin(y / 500.0) + 1.5);
                positions[k + 1] = static_cast<float>(y * 0.997 + 1.2);
            }
    }
    ~MergeInputs() { close_Step1(&step1); }

    perspectiveTrans_t freshElement() const {
        perspectiveTrans_t pt{};
        pt.outWidth = kW;
        pt.outHeight = kH;
        pt.floatCoordinates = static_cast<float*>(allocateChartTable(chartTableBytes(kW, kH, 8)));
        std::memcpy(pt.floatCoordinates, positions.data(), positions.size() * sizeof(float));
        return pt;
    }
};

MergeInputs& mergeInputs() {
    static MergeInputs in;
    return in;
}

void BM_SecondMergingStep(benchmark::State& state) {
    MergeInputs& in = mergeInputs();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        perspectiveTrans_t pt = in.freshElement();
        state.ResumeTiming();
        threads == 0 ? HeBing_Step2_SpeedUp(&in.step1, &pt) : HeBing_Step2_SpeedUp_MultiCore(&in.step1, &pt, threads);
        state.PauseTiming();
        releasePerspectiveTrans(&pt);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

// Four cameras' bilinear charts of a 7680-column panorama (1920 + 480
// columns each, 3840 rows) into a 6000 x 4000 lens picture, and their
// 8000-column forms (2500 x 4000).
struct ResizeInputs {
    static constexpr int kCameras = 4, kSrcW = 2400, kSrcH = 3840, kDstW = 2500, kDstH = 4000;
    std::array<_FinalChartXiShuAndZuoBiao_t, kCameras> src{}, dst{};

    ResizeInputs() {
        for (int k = 0; k < kCameras; ++k) {
            src[k] = {6000, 4000, kSrcW, kSrcH,
                      static_cast<_Int16_2_uint8*>(allocateChartTable(chartTableBytes(kSrcW, kSrcH, 6)))};
            dst[k] = {6000, 4000, kDstW, kDstH,
                      static_cast<_Int16_2_uint8*>(allocateChartTable(chartTableBytes(kDstW, kDstH, 6)))};
            for (int r = 0; r < kSrcH; ++r)
                for (int c = 0; c < kSrcW; ++c) {
                    const double x = 100 + c * 2.2 + 40 * std::sin(r / 600.0 + k), y = 50 + r * 1.02;
                    src[k].entries[static_cast<size_t>(r) * kSrcW + c] =
                        ReldInt16_2_uint8_t(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                            PutInterger2Byte(static_cast<int>((x - std::floor(x)) * 15), (r * 7) % 15));
                }
        }
    }
    ~ResizeInputs() {
        FreefinalChart(src.data(), kCameras);
        FreefinalChart(dst.data(), kCameras);
    }
};

ResizeInputs& resizeInputs() {
    static ResizeInputs in;
    return in;
}

void BM_OutputResizeOfAFourCameraSet(benchmark::State& state) {
    ResizeInputs& in = resizeInputs();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int k = 0; k < ResizeInputs::kCameras; ++k)
            threads == 0 ? ResizeBilinearChart_outRe(&in.src[k], &in.dst[k])
                         : ResizeBilinearChart_outRe_MultiCore(&in.src[k], &in.dst[k], threads);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ResizeInputs::kCameras * int64_t{ResizeInputs::kDstW} *
                            ResizeInputs::kDstH);
}

// Argument: band threads, 0 for the single-thread form.
void timedRuns(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(4)->Arg(8);
    wallTimeWithFastestRun(b);
}

BENCHMARK(BM_SecondMergingStep)->Apply(timedRuns);
BENCHMARK(BM_OutputResizeOfAFourCameraSet)->Apply(timedRuns);

}  // namespace
