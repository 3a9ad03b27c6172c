// The sphere-band remap map at the real geometry: building it, and carrying
// the four lens pictures of one exposure set onto the band, against a plain
// cv::remap through maps converted beforehand.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <algorithm>
#include <chrono>
#include <vector>

#include "imagecore/sphere_remap.h"
#include "testsupport/lens_renderer.h"

namespace {

// Band of 4000 rows and 4311 columns (194 degrees at 8000 columns per turn);
// lens pictures of 4000 x 3000 as stored, 3000 x 4000 once turned.
fisheyeC_t realLens() {
    fisheyeC_t lens{};
    lens.srcWidth = 3000;
    lens.srcHeight = 4000;
    lens.width = 4311;
    lens.height = 4000;
    lens.centerX = 1500;
    lens.centerY = 2000;
    lens.radius = 1984;
    lens.yaw = 0.004;
    lens.pitch = -0.003;
    lens.roll = 0.006;
    return lens;
}

pwtest::LenPara& lenPara() {
    static pwtest::LenPara para = pwtest::makeLenPara(195);
    return para;
}

cv::Mat buildMap() {
    fisheyeC_t lens = realLens();
    cv::Mat map;
    openFisheyeC_Non180_Forremap(&lens, lenPara().data(), 97, &map, kRemapBuild);
    return map;
}

std::array<cv::Mat, 4>& lensPictures() {
    static std::array<cv::Mat, 4> pictures = [] {
        std::array<cv::Mat, 4> p;
        cv::RNG rng(5);
        for (cv::Mat& m : p) {
            cv::Mat small(500, 375, CV_8UC3);
            rng.fill(small, cv::RNG::UNIFORM, 0, 255);
            cv::resize(small, m, cv::Size(3000, 4000), 0, 0, cv::INTER_CUBIC);
        }
        return p;
    }();
    return pictures;
}

void BM_BuildRemapMap(benchmark::State& state) {
    for (auto _ : state) {
        cv::Mat map = buildMap();
        benchmark::DoNotOptimize(map.data);
    }
}
BENCHMARK(BM_BuildRemapMap)->Unit(benchmark::kMillisecond)->UseRealTime();

// One set's band map (float, and converted to fixed point beforehand for the
// plain reference), its four lens pictures and their bands.
struct RemapSet {
    RemapSet() : map(buildMap()), pictures(lensPictures()) {
        cv::convertMaps(map, cv::noArray(), xy, fraction, CV_16SC2);
    }
    // The library's way: the band map as built, the pictures remapped stripe by stripe.
    void library() { LensBandRemap(map).remapAll(pictures.data(), bands.data(), 4); }
    // Plain cv::remap through maps converted before the timing.
    void plainPrecomputed() {
        for (int k = 0; k < 4; ++k)
            cv::remap(pictures[k], bands[k], xy, fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    // Plain cv::remap straight through the float map.
    void plainFloat() {
        for (int k = 0; k < 4; ++k)
            cv::remap(pictures[k], bands[k], map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar::all(0));
    }

    cv::Mat map, xy, fraction;
    const std::array<cv::Mat, 4>& pictures;
    std::array<cv::Mat, 4> bands;
};

template <void (RemapSet::*Way)()>
void BM_RemapFourLensPictures(benchmark::State& state) {
    RemapSet set;
    for (auto _ : state) {
        (set.*Way)();
        benchmark::DoNotOptimize(set.bands[3].data);
    }
}
BENCHMARK_TEMPLATE(BM_RemapFourLensPictures, &RemapSet::library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RemapFourLensPictures, &RemapSet::plainPrecomputed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RemapFourLensPictures, &RemapSet::plainFloat)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both ways back to back in every iteration (alternating which goes first),
// so that the load of a shared machine weighs on both alike; reports their
// median times and the median of the per-iteration ratios (target: the
// library's way at most 1.5 times the plain one).
void BM_RemapRatioLibraryToPlain(benchmark::State& state) {
    RemapSet set;
    using Clock = std::chrono::steady_clock;
    auto timed = [&set](void (RemapSet::*way)()) {
        const auto t = Clock::now();
        (set.*way)();
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    auto timeLibrary = [&] { return timed(&RemapSet::library); };
    auto timePlain = [&] { return timed(&RemapSet::plainPrecomputed); };
    std::vector<double> library, plain, ratio;
    for (auto _ : state) {
        double l, p;
        if (library.size() % 2 == 0) {
            l = timeLibrary();
            p = timePlain();
        } else {
            p = timePlain();
            l = timeLibrary();
        }
        library.push_back(l);
        plain.push_back(p);
        ratio.push_back(l / p);
        state.SetIterationTime(l + p);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["library_ms"] = 1000 * median(library);
    state.counters["plain_ms"] = 1000 * median(plain);
    state.counters["ratio"] = median(ratio);
}
BENCHMARK(BM_RemapRatioLibraryToPlain)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5);

}  // namespace
