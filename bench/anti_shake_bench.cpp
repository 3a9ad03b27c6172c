// Anti-shake levelling of an 8000 x 4000 panorama with four stripes, against
// cv::remap of the same panorama through maps of the same levelling that
// were converted to fixed point beforehand (OpenCV's pool held to four
// threads as well). Both run back to back in every iteration, alternating
// which goes first, so the load of a shared machine weighs on both alike;
// the counters give their median times and the median of the per-iteration
// ratios (target: the levelling at most 2 times the remap).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <vector>

#include "imagecore/debug_view.h"
#include "pipeline360/anti_shake.h"
#include "pipeline360/pipeline360_api.h"

namespace {

constexpr int kWidth = 8000, kHeight = 4000, kThreads = 4;
const double kAngles[3] = {0, -78, 9};

cv::Mat panorama() {
    cv::Mat small(500, 1000, CV_8UC3);
    cv::randu(small, 0, 256);
    cv::Mat full;
    cv::resize(small, full, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
    return full;
}

// The float map of the same levelling (without the heading turn), built once.
cv::Mat levellingMap() {
    double M[3][3];
    antiShakeRotation(kAngles, 1, M);
    cv::Mat map(kHeight, kWidth, CV_32FC2);
    cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& rows) {
        const double pi = 3.14159;
        for (int i = rows.start; i < rows.end; ++i) {
            const double lat = pi / 2 - pi / (kHeight - 1) * i;
            for (int j = 0; j < kWidth; ++j) {
                const double lon = pi - 2 * pi / (kWidth - 1) * j;
                const double v[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
                double t[3];
                for (int k = 0; k < 3; ++k) t[k] = M[k][0] * v[0] + M[k][1] * v[1] + M[k][2] * v[2];
                const double lat2 = std::asin(std::clamp(t[2], -1.0, 1.0));
                const double lon2 = std::atan2(t[1], t[0]);
                map.at<cv::Vec2f>(i, j) = {static_cast<float>((pi - lon2) * (kWidth - 1) / (2 * pi)),
                                           static_cast<float>((pi / 2 - lat2) * (kHeight - 1) / pi)};
            }
        }
    });
    return map;
}

struct Levelling {
    Levelling() : src(panorama()), levelled(src.size(), src.type()), remapped(src.size(), src.type()) {
        cv::convertMaps(levellingMap(), cv::noArray(), xy, fraction, CV_16SC2);
    }
    void level() {
        const __SMatUChar in{src.data, static_cast<int32_t>(src.step), src.cols, src.rows, 3};
        __SMatUChar out{levelled.data, static_cast<int32_t>(levelled.step), levelled.cols, levelled.rows, 3};
        kaAntiShakeThreadBig(&in, &out, kAngles, 0, 1, kAntiShakeBilinear, kThreads, "1");
    }
    void remap() { cv::remap(src, remapped, xy, fraction, cv::INTER_LINEAR, cv::BORDER_WRAP); }

    cv::Mat src, levelled, remapped, xy, fraction;
};

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Wall and processor time (all threads of the process) of one run.
struct Timing {
    double wall, processor;
};

template <class Run>
Timing timed(Run run) {
    timespec cpu0, cpu1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    const auto wall0 = std::chrono::steady_clock::now();
    run();
    const auto wall1 = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    return {std::chrono::duration<double>(wall1 - wall0).count(),
            static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + 1e-9 * static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec)};
}

void BM_AntiShakeAgainstRemap8000x4000(benchmark::State& state) {
    Levelling set;
    const int poolThreads = cv::getNumThreads();
    cv::setNumThreads(kThreads);
    std::vector<double> levelling, remap, ratio, levellingCpu, remapCpu;
    for (auto _ : state) {
        Timing l, r;
        if (levelling.size() % 2 == 0) {
            l = timed([&] { set.level(); });
            r = timed([&] { set.remap(); });
        } else {
            r = timed([&] { set.remap(); });
            l = timed([&] { set.level(); });
        }
        levelling.push_back(l.wall);
        remap.push_back(r.wall);
        ratio.push_back(l.wall / r.wall);
        levellingCpu.push_back(l.processor);
        remapCpu.push_back(r.processor);
        state.SetIterationTime(l.wall + r.wall);
    }
    cv::setNumThreads(poolThreads);
    state.counters["levelling_ms"] = 1000 * median(levelling);
    state.counters["remap_ms"] = 1000 * median(remap);
    state.counters["ratio"] = median(ratio);
    // Processor time of all threads: the work done, less disturbed by a busy machine.
    state.counters["levelling_cpu_ms"] = 1000 * median(levellingCpu);
    state.counters["remap_cpu_ms"] = 1000 * median(remapCpu);
}
BENCHMARK(BM_AntiShakeAgainstRemap8000x4000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

}  // namespace
