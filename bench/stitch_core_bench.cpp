// The per-exposure stitch core on one exposure set at the camera's size
// (four 4032 x 3024 lens pictures, 8000 x 4000 panorama), with the time of
// every stage taken from the progress callback and the peak memory of the
// call.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "pipeline8k/stitching.h"
#include "tables/calibration_r.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A work folder with a rendered real-size shot, as the split and the
// calibration unpack leave it.
struct RealSizeFolder {
    pwtest::TempDir dir;
    RealSizeFolder() {
        pwtest::SceneOptions scene;
        scene.width = 8000;
        scene.height = 4000;
        const pwtest::FourLensShot shot = pwtest::makeFourLensShot(pwtest::makeEquirectScene(scene));
        pwtest::writeFileBytes(dir.file("littleChart.vm"), shot.littleChart);
        cppInterface::ShiFangXiaoBiaoGe(dir.folder().c_str(), true, 4);
        for (int k = 0; k < 4; ++k)
            pwtest::writeFileBytes(dir.file(std::to_string(k) + ".jpg"),
                                   pwtest::encodeJpeg(shot.storedPictures[k], 95));
    }
};

RealSizeFolder& realSizeFolder() {
    static RealSizeFolder folder;
    return folder;
}

// Progress values with the time they arrived.
std::vector<std::pair<int, Clock::time_point>> g_marks;
void markProgress(int percent) { g_marks.emplace_back(percent, Clock::now()); }

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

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
        g_marks.clear();
        resetPeakMemory();
        const long before = statusKiB("VmRSS");
        const Clock::time_point start = Clock::now();
        const int result = server_make_caliHandle(out, FLOW_COMPUTE, names, WorkFolder(folder.c_str()), positions,
                                                  markProgress, multiband, kVignettingV4);
        if (result != kStitchOk) state.SkipWithError("stitch failed");
        peakKiB = std::max(peakKiB, statusKiB("VmHWM") - before);
        Clock::time_point previous = start;
        for (const auto& [percent, at] : g_marks) {
            stageSeconds[percent] += std::chrono::duration<double>(at - previous).count();
            previous = at;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    std::printf("\nstitch core stages (multiband %s), mean ms up to each progress value:\n", multiband ? "on" : "off");
    for (const auto& [percent, seconds] : stageSeconds)
        std::printf("  -> %3d  %8.1f\n", percent, 1000 * seconds / runs);
    std::printf("peak memory above the caller's: %.0f MiB\n", peakKiB / 1024.0);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}
BENCHMARK(BM_StitchCoreOneExposureSet)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
