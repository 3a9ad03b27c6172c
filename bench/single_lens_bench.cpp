// Per-frame single-lens correction of a 3840 x 2160 NV12 frame against
// cv::remap of the same frame's planes through precomputed maps.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "stitchers/single_lens_correction.h"
#include "stitchers/stitchers_api.h"
#include "testsupport/temp_dir.h"

namespace {

// An NV12 frame of these sides takes kLong * kShort * 3 / 2 = 12441600 bytes: the luma plane, then
// the interleaved chroma plane.
constexpr int kLong = 3840, kShort = 2160;

struct Fixture {
    pwtest::TempDir dir;
    std::vector<uint8_t> frame, out;
    Fixture() : frame(kLong * kShort * 3 / 2), out(kLong * kShort * 3 / 2) {
        // Nine 32-bit values written raw, in host byte order, into the folder before
        // InitSingleEyeJZ is given that folder.
        const int32_t record[9] = {kShort, kLong, 0, 0, 0, 0, kShort / 2, kLong / 2, kShort / 2};
        std::ofstream(dir.file("fc_BackCamera1920_1080.fc"), std::ios::binary)
            .write(reinterpret_cast<const char*>(record), sizeof record);
        // 3240 rows of 3840 bytes cover the luma and chroma planes, so randu fills the whole
        // frame.
        cv::Mat planes(kShort * 3 / 2, kLong, CV_8U, frame.data());
        cv::randu(planes, 0, 256);
        std::string folder = dir.folder();
        int w, h;
        InitSingleEyeJZ(kLong, kShort, &w, &h, folder.data(), frame.data(), 0, kLong, kShort, 0, 120, 0.5);
    }
};

// A static, so the setup runs once and both benchmarks, at every argument, share its frame and
// output.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SingleLensFrame(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The argument, 1 or 4, is passed to the call as its last parameter.
        ios_wujiabian_chazhi(f.frame.data(), f.out.data(), static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(f.out.data());
    }
}
BENCHMARK(BM_SingleLensFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemapSameFrame(benchmark::State& state) {
    // Called first so the setup has filled the global map read below.
    Fixture& f = fixture();
    // The same source positions as fixed-point maps for the luma and the chroma plane.
    const std::vector<int16_t>& packed = g_Handle_fish2comm_xyz.packedMap;
    // Wraps the global map without copying it; the const_cast only fits Mat's constructor, and
    // remap reads the map.
    cv::Mat lumaMap(kShort, kLong, CV_16SC2, const_cast<int16_t*>(packed.data()));
    cv::Mat chromaMap(kShort / 2, kLong / 2, CV_16SC2);
    for (int r = 0; r < kShort / 2; ++r)
        for (int c = 0; c < kLong / 2; ++c) {
            const cv::Vec2s p = lumaMap.at<cv::Vec2s>(2 * r, 2 * c);
            // Each chroma entry takes the luma entry at twice its row and column and halves it,
            // truncating: a luma source of (1001, 500) becomes (500, 250).
            chromaMap.at<cv::Vec2s>(r, c) = cv::Vec2s(p[0] / 2, p[1] / 2);
        }
    const cv::Mat srcY(kShort, kLong, CV_8U, f.frame.data());
    const cv::Mat srcUV(kShort / 2, kLong / 2, CV_8UC2, f.frame.data() + kLong * kShort);
    cv::Mat dstY(kShort, kLong, CV_8U, f.out.data());
    cv::Mat dstUV(kShort / 2, kLong / 2, CV_8UC2, f.out.data() + kLong * kShort);
    // setNumThreads takes the argument; the -1 after the loop restores OpenCV's default.
    cv::setNumThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cv::remap(srcY, dstY, lumaMap, cv::noArray(), cv::INTER_NEAREST);
        cv::remap(srcUV, dstUV, chromaMap, cv::noArray(), cv::INTER_NEAREST);
        benchmark::DoNotOptimize(f.out.data());
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_RemapSameFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
