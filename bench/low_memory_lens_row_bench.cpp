// The low-memory lens-row road beside the in-memory optical-flow road at
// 7680 x 3840 (the synthetic four-lens ring: charts of 2720 x 3840, lens
// pictures with a 2-pixel border), in the same run. Both start from the
// lens pictures in array-image temp files and the charts in a chart folder;
// the in-memory road reads them all first. Prints the time and the peak
// resident memory of each.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <map>
#include <memory>

#include "bench/real_size_shot.h"
#include "imagecore/array_image.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/chart_files.h"
#include "tables/stitch_handles.h"
#include "testsupport/synthetic_rig.h"
#include "tests/pipeline360/lens_row_record_fixture.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace benchshot;

// The band widths at the real size: half width of a seam's blend band and
// its margin (the lens-row fixture's are for the small test rings).
constexpr int kRealSizeHalfWidth = 32;
constexpr int kRealSizeMargin = 16;

// The ring's pictures in the temp folder, its charts in the chart folder and
// a record holding the charts' heads and seams.
struct RealSizeRing {
    pwtest::TempDir temp, charts;
    _interface_rgb_bilinear record{};

    RealSizeRing() {
        pwtest::RigOptions o;
        o.bandWidth = 1920;
        o.overlap = 800;
        o.height = 3840;
        const pwtest::SyntheticRig rig = pwtest::makeSyntheticRig(o);
        RigRecord inMemory(rig);
        OfferAFolderForProgramUse_LIMITMEMORYcore(temp.folder().c_str());
        caliChartSavePathGlobal_stitch(charts.folder().c_str());
        record = *inMemory.record();
        for (int i = 0; i < rig.head.count; ++i) {
            write_chartXishuDlg(&record.charts[i], charts.folder().c_str(), i);
            record.charts[i].entries = nullptr;
            const cv::Mat& picture = rig.lensPictures[i];
            const _ArrayImage image{picture.cols, picture.rows, picture.data};
            WriteArrayImage_core_LIMITMEMORY(&image, i);
        }
    }
};

RealSizeRing& ring() {
    static RealSizeRing r;
    return r;
}

void BM_LowMemoryLensRow(benchmark::State& state) {
    RealSizeRing& r = ring();
    std::map<int, double> stageSeconds;
    long peakKiB = 0;
    for (auto _ : state) {
        const int result = measuredCall(
            [&] {
                int error = 0;
                unsigned char* pano = do360Stitching_BaseOpticalFlow_LIMITMEMORY_core_Fase(
                    &r.record, kRealSizeHalfWidth, kRealSizeMargin, &error, markProgress, 0, nullptr);
                std::free(pano);
                return pano != nullptr ? 0 : error;
            },
            stageSeconds, peakKiB);
        if (result != 0) state.SkipWithError("low-memory road failed");
    }
    printStages("low-memory lens-row road", stageSeconds, static_cast<double>(state.iterations()), peakKiB);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}
BENCHMARK(BM_LowMemoryLensRow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every lens picture and chart read into memory, then the in-memory road.
int inMemoryRoad(RealSizeRing& r) {
    const int lenses = r.record.head.count;
    _ArrayImage images[kMaxChartCameras] = {};
    unsigned char* pictures[kMaxChartCameras] = {};
    int strides[kMaxChartCameras] = {};
    int code = 0;
    for (int i = 0; i < lenses && code == 0; ++i) {
        code = ReadArrayImage_core_LIMITMEMORY(&images[i], i);
        if (code == 0) code = read_pfinalChart(&r.record.charts[i], _8kMosaicHandlePath_stitch, i, 1);
        pictures[i] = images[i].data;
        strides[i] = images[i].width * 3;
    }
    if (code == 0) {
        cv::Mat out = cv::Mat::zeros(r.record.head.height, r.record.head.width, CV_8UC3);
        markProgress(34);
        Proc_A360_OpticalF_Bil(&r.record, pictures, strides, out.data, static_cast<int>(out.step), 0,
                               kRealSizeHalfWidth, kRealSizeMargin, nullptr, 0, 0, 1, nullptr);
        markProgress(70);
    }
    for (int i = 0; i < lenses; ++i) {
        ReleaseArrayImage_core(&images[i]);
        FreefinalChart(&r.record.charts[i], 1);
        r.record.charts[i].entries = nullptr;
    }
    return code;
}

void BM_InMemoryFlowLensRow(benchmark::State& state) {
    RealSizeRing& r = ring();
    std::map<int, double> stageSeconds;
    long peakKiB = 0;
    for (auto _ : state) {
        if (measuredCall([&] { return inMemoryRoad(r); }, stageSeconds, peakKiB) != 0)
            state.SkipWithError("in-memory road failed");
    }
    printStages("in-memory optical-flow lens-row road", stageSeconds, static_cast<double>(state.iterations()), peakKiB);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}
BENCHMARK(BM_InMemoryFlowLensRow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
