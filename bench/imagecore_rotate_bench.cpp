// Core picture tools at the real sizes: quarter turns of lens pictures,
// arbitrary rotation, YUV to BGR conversion, the zenith patch chart and the
// nadir logo blend on an 8000 x 4000 panorama.
#include <benchmark/benchmark.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/nadir_logo.h"
#include "imagecore/rotate.h"
#include "imagecore/zenith_patch.h"

namespace {

constexpr int kLensWidth = 4032, kLensHeight = 3024;

cv::Mat lensPicture() {
    cv::Mat picture(kLensHeight, kLensWidth, CV_8UC3);
    // Uniform random bytes over the whole range 0 to 255.
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    return picture;
}

void BM_QuarterTurnAnticlockwise(benchmark::State& state) {
    const cv::Mat original = lensPicture();
    cv::Mat picture = original.clone();
    for (auto _ : state) {
        // Turns the picture in place, so each iteration turns the previous result and the size
        // alternates between 4032 x 3024 and 3024 x 4032.
        myRotateAntiClockWise90(picture);
        benchmark::DoNotOptimize(picture.data);
    }
}
BENCHMARK(BM_QuarterTurnAnticlockwise)->Unit(benchmark::kMillisecond);

void BM_ReldRotate45(benchmark::State& state) {
    const cv::Mat original = lensPicture();
    for (auto _ : state) {
        // The header shares original's pixels, and cvCloneImage gives _ReldRotate its own copy on
        // each iteration.
        IplImage header = cvIplImage(original);
        IplImage* copy = cvCloneImage(&header);
        IplImage* turned = _ReldRotate(copy, 45.0);
        // Frees the rotated result.
        cvReleaseImage(&turned);
    }
}
BENCHMARK(BM_ReldRotate45)->Unit(benchmark::kMillisecond);

void BM_FrameToBgr(benchmark::State& state) {
    frame_t* frame = allocframe(kLensWidth, kLensHeight, 1);
    cv::Mat bgr(kLensHeight, kLensWidth, CV_8UC3);
    // The header wraps bgr's buffer, so Frame2IplImage writes into bgr.
    IplImage header = cvIplImage(bgr);
    for (auto _ : state) benchmark::DoNotOptimize(Frame2IplImage(&header, frame));
    // The frame is freed once, after the loop.
    freeframe(frame);
}
BENCHMARK(BM_FrameToBgr)->Unit(benchmark::kMillisecond);

void BM_ZenithPatchChart(benchmark::State& state) {
    // Lens chart height 4000: focal 1000, patch 1156 x 1156, half field of view 97 degrees.
    const double coeffs[6] = {0.62, 0.01, -0.004, 0.0, 0.0, 0.0};
    fisheyeC_t fc;
    // Zeroed first, so every field not set below is 0.
    std::memset(&fc, 0, sizeof fc);
    fc.srcWidth = kLensWidth;
    fc.srcHeight = kLensHeight;
    fc.width = fc.height = 1156;
    fc.centerX = kLensWidth / 2;
    fc.centerY = kLensHeight / 2;
    fc.radius = 1500;
    fc.pitch = 0.1;
    for (auto _ : state) {
        // Each iteration builds the map afresh and releases floatMap with std::free, so maps do
        // not pile up over iterations.
        OpenDingFromOriginImage_1Cam(&fc, 0, coeffs, 97, 1000);
        XiuFuDingMapCam_1(&fc);
        std::free(fc.floatMap);
    }
}
BENCHMARK(BM_ZenithPatchChart)->Unit(benchmark::kMillisecond);

void BM_NadirLogoBlend(benchmark::State& state) {
    // Uses TMPDIR when it is set, and /tmp otherwise.
    const std::string strip =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/imagecore_bench_strip.png";
    // An 800 x 8000 four-channel strip, written as PNG so that the fourth channel is kept.
    cv::Mat logo(800, 8000, CV_8UC4);
    cv::randu(logo, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::imwrite(strip, logo);
    // The same panorama is blended into on every iteration.
    cv::Mat panorama(4000, 8000, CV_8UC3, cv::Scalar::all(90));
    for (auto _ : state) {
        benchmark::DoNotOptimize(AddLogo2Img(panorama.data, panorama.cols, panorama.rows,
                                             static_cast<int>(panorama.step[0]), strip.c_str()));
    }
    // Removes the strip file after the last iteration.
    std::remove(strip.c_str());
}
BENCHMARK(BM_NadirLogoBlend)->Unit(benchmark::kMillisecond);

}  // namespace
