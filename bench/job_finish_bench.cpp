// What a stitch job does after the last exposure set at the real size: the
// contrast curve of a one-set panorama, writing "mosaic.jpg" and giving it
// the camera file's metadata (8000 x 4000).
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>

#include "pipeline8k/finishing.h"
#include "pipeline8k/work_files.h"
#include "photometric/tone_curves.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

const cv::Mat& panorama() {
    // Built once on the first call and shared by all three benchmarks.
    static const cv::Mat picture = pwtest::smoothPanorama(8000, 4000);
    return picture;
}

void BM_ContrastCurve(benchmark::State& state) {
    // A private copy is needed because the curve runs in place, so each iteration takes the
    // previous output as its input.
    cv::Mat picture = panorama().clone();
    for (auto _ : state) HouQiProcess_LC200(picture.data, static_cast<int>(picture.step), picture.cols, picture.rows);
}
BENCHMARK(BM_ContrastCurve)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteMosaic(benchmark::State& state) {
    pwtest::TempDir dir;
    const std::string path = dir.file("mosaic.jpg");
    // Writes the same path on each iteration, overwriting the file.
    for (auto _ : state) benchmark::DoNotOptimize(writePictureFile(path.c_str(), panorama()));
}
BENCHMARK(BM_WriteMosaic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MosaicMetadata(benchmark::State& state) {
    pwtest::TempDir dir;
    // Sets the global g_pMarkerNote before timing; vmFreeMakerNoteParam_w9k releases it after the
    // loop.
    g_pMarkerNote = pwtest::writeSplitCameraFile(dir.folder(), pwtest::sampleCameraFileSpec(4, 320, 240));
    GetsdkVersion_NTSDK(nullptr);
    const std::string path = dir.file("mosaic.jpg");
    for (auto _ : state) {
        // The picture is rewritten untimed before each call, so every call starts from a fresh
        // mosaic.jpg.
        state.PauseTiming();
        writePictureFile(path.c_str(), panorama());
        state.ResumeTiming();
        if (MosaicPostProcessExifInfo_he(dir.folder().c_str(), 8000, 4000) != 0) state.SkipWithError("metadata failed");
    }
    vmFreeMakerNoteParam_w9k();
}
BENCHMARK(BM_MosaicMetadata)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
