// Blends of the older stitchers at their real sizes: the two-level band blend
// of one seam of the strip panorama (48 x 1080 YUV band, masks built per
// call as the band blend does), the optimal-seam join of the same band, and
// the float Laplacian blend of two 2000 x 1000 pictures (the class form, and
// the 8-bit half-and-half front end).
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "bench_pictures.h"
#include "blending/float_blend_api.h"
#include "blending/float_laplacian_blend.h"
#include "blending/frame_pyramid_blend.h"
#include "blending/frame_seam_blend.h"
#include "imagecore/iplimage_frame_conv.h"
#include "testsupport/frame_planes.h"

namespace {

constexpr int kBandColumns = 48, kBandRows = 1080;
constexpr int kFloatColumns = 2000, kFloatRows = 1000, kFloatLevels = 5;

pwtest::FramePtr bandFrame(uint64_t seed) {
    cv::Mat bgr = texture(kBandRows, kBandColumns, seed);
    pwtest::FramePtr frame(allocframe(kBandColumns, kBandRows, 1));
    IplImage header = cvIplImage(bgr);
    IplImage2Frame(frame.get(), &header, 0);
    return frame;
}

void BM_GaussMultiFrequencyBlend(benchmark::State& state) {
    const pwtest::FramePtr a = bandFrame(1), b = bandFrame(2);
    pwtest::FramePtr out(allocframe(kBandColumns, kBandRows, 1));
    std::vector<int> seams(kBandRows);
    for (int y = 0; y < kBandRows; ++y) seams[y] = 20 + (y / 40) % 8;
    for (auto _ : state) {
        if (GaussMultiFrequencyBlend(a.get(), b.get(), seams.data(), out.get()) != 0)
            state.SkipWithError("blend failed");
        benchmark::DoNotOptimize(out->Y[0]);
    }
}
BENCHMARK(BM_GaussMultiFrequencyBlend)->Unit(benchmark::kMillisecond);

void BM_OptimalSeamImage(benchmark::State& state) {
    const pwtest::FramePtr a = bandFrame(3), b = bandFrame(4);
    for (auto _ : state) {
        pwtest::FramePtr joined(OptimalSeamImage(a.get(), b.get(), nullptr));
        if (!joined) state.SkipWithError("join failed");
    }
}
BENCHMARK(BM_OptimalSeamImage)->Unit(benchmark::kMillisecond);

void BM_LaplacianBlendFloat(benchmark::State& state) {
    cv::Mat left, right;
    texture(kFloatRows, kFloatColumns, 5).convertTo(left, CV_32F, 1.0 / 255);
    texture(kFloatRows, kFloatColumns, 6).convertTo(right, CV_32F, 1.0 / 255);
    const cv::Mat_<float> mask = halfAndHalfMask(kFloatRows, kFloatColumns);
    for (auto _ : state) {
        const cv::Mat_<cv::Vec3f> out = LaplacianBlend_useCLASS(left, right, mask, kFloatLevels);
        if (out.empty()) state.SkipWithError("blend failed");
    }
}
BENCHMARK(BM_LaplacianBlendFloat)->Unit(benchmark::kMillisecond);

void BM_HalfAndHalfBytes(benchmark::State& state) {
    cv::Mat a = texture(kFloatRows, kFloatColumns, 7), b = texture(kFloatRows, kFloatColumns, 8), out;
    for (auto _ : state) {
        DuoFenBianlvRongHe_2_cInterface(a, b, out, kFloatLevels);
        if (out.empty()) state.SkipWithError("blend failed");
    }
}
BENCHMARK(BM_HalfAndHalfBytes)->Unit(benchmark::kMillisecond);

}  // namespace
