// Gyro levelling of a full 8000 x 4000 panorama (image form), and the
// finishing of a panorama file with the camera's metadata.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imagecore/gyro_correct_api.h"
#include "metadata/pano_metadata.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

void BM_GyroCorrect8000x4000(benchmark::State& state) {
    // The input is a random 8000 x 4000 picture, and dst is allocated once here so that allocation
    // stays outside the loop.
    cv::Mat src(4000, 8000, CV_8UC3);
    cv::randu(src, 0, 256);
    cv::Mat dst(src.size(), src.type());
    const double euler[3] = {0, 7.5, -4.0}, logo[2] = {3000, 2000};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GyroCorrect(src, dst, euler, RotSeq_ZYX, 3.0, logo, RotSeq_ZYX));
        // ClobberMemory keeps the writes to dst from being optimised away.
        benchmark::ClobberMemory();
    }
    // Counts pixels: 32,000,000 per iteration.
    state.SetItemsProcessed(state.iterations() * src.total());
}
BENCHMARK(BM_GyroCorrect8000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FinishPanorama8000x4000(benchmark::State& state) {
    pwtest::TempDir dir;
    tagMarkerNote* record = pwtest::writeSplitCameraFile(dir.folder(), pwtest::sampleCameraFileSpec(4));
    const cv::Mat panorama = pwtest::smoothPanorama(8000, 4000);
    for (auto _ : state) {
        // mosaic.jpg is rewritten before each call with the clock paused, so each call starts from
        // the same file and only the metadata step is timed.
        state.PauseTiming();
        cv::imwrite(dir.file("mosaic.jpg"), panorama);
        state.ResumeTiming();
        benchmark::DoNotOptimize(MosaicPostProcessExifInfo(dir.path().c_str(), "mosaic.jpg", dir.path().c_str(),
                                                           "HE.jpg", record, 8000, 4000, nullptr));
    }
    // Frees the record that writeSplitCameraFile returned, after the last iteration.
    vmFreeMakerNoteParam(&record);
}
// Runs three iterations only.
BENCHMARK(BM_FinishPanorama8000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
