// What the whole-stitch benchmarks share: the real-size work folder of the
// 8K road (a rendered 8000 x 4000 shot through four 4032 x 3024 lens
// pictures, calibration unpacked), stage times taken from the progress
// callback, and the peak resident memory of one call.
#ifndef PANOWEAVE_BENCH_REAL_SIZE_SHOT_H
#define PANOWEAVE_BENCH_REAL_SIZE_SHOT_H

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tables/calibration_r.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/temp_dir.h"

namespace benchshot {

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

inline RealSizeFolder& realSizeFolder() {
    static RealSizeFolder folder;
    return folder;
}

// Progress values with the time they arrived.
inline std::vector<std::pair<int, Clock::time_point>>& marks() {
    static std::vector<std::pair<int, Clock::time_point>> list;
    return list;
}
inline void markProgress(int percent) { marks().emplace_back(percent, Clock::now()); }

inline long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

/* Resets the peak resident size to the current one (Linux 4.0 and later),
 * after handing the heap's free pages back to the system so that a call
 * cannot reuse pages the caller holds resident without its peak showing it. */
inline void resetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

/* One measured call: its stage times (added into stageSeconds by the
 * progress value that ends each stage) and its peak memory above the
 * resident size before it (the largest so far kept in peakKiB). */
template <class Call>
int measuredCall(Call&& call, std::map<int, double>& stageSeconds, long& peakKiB) {
    marks().clear();
    resetPeakMemory();
    const long before = statusKiB("VmRSS");
    const Clock::time_point start = Clock::now();
    const int result = call();
    peakKiB = std::max(peakKiB, statusKiB("VmHWM") - before);
    Clock::time_point previous = start;
    for (const auto& [percent, at] : marks()) {
        stageSeconds[percent] += std::chrono::duration<double>(at - previous).count();
        previous = at;
    }
    return result;
}

inline void printStages(const char* title, const std::map<int, double>& stageSeconds, double runs, long peakKiB) {
    std::printf("\n%s, mean ms up to each progress value:\n", title);
    double total = 0;
    for (const auto& [percent, seconds] : stageSeconds) {
        std::printf("  -> %3d  %8.1f\n", percent, 1000 * seconds / runs);
        total += seconds;
    }
    std::printf("total %.1f ms; peak memory above the caller's: %.0f MiB\n", 1000 * total / runs, peakKiB / 1024.0);
}

}  // namespace benchshot

#endif
