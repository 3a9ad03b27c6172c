// The YUV scaler and the panorama views at real sizes: halving a 1920 x 1080
// picture (plane and whole 4:2:0 picture, with OpenCV's bicubic resize of the
// same plane beside it), the pyramid blender's mask halving at panorama strip
// size, and 90 x 60 degree views cut from an 8000 x 4000 panorama.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <vector>

#include "imagecore/pano_view.h"
#include "imagecore/yuv_scaler.h"

namespace {

// Opens a bicubic scaler from w x h to half size, with integer division, so 1921 x 1081 becomes
// 960 x 540; the caller owns the handle and must pass it to close_scaler.
scaler_h* openHalving(int w, int h) {
    scaler_param p;
    init_parameters(&p, w, h, w / 2, h / 2, nullptr, kScalerBicubic);
    return open_scaler(&p);
}

cv::Mat randomPlane(int w, int h, int type = CV_8UC1) {
    cv::Mat m(h, w, type);
    // The upper bound 256 is exclusive, so every channel gets uniform bytes 0 to 255.
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
}

void BM_ScalePlaneHalving(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const cv::Mat src = randomPlane(w, h);
    cv::Mat dst(h / 2, w / 2, CV_8UC1);
    scaler_h* scaler = openHalving(w, h);
    for (auto _ : state) scaling_plane(dst.data, src.data, scaler);
    close_scaler(scaler);
}
BENCHMARK(BM_ScalePlaneHalving)->Args({1920, 1080})->Args({2000, 4000})->Unit(benchmark::kMillisecond);

void BM_OpenCvCubicHalving(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const cv::Mat src = randomPlane(w, h);
    cv::Mat dst;
    for (auto _ : state) cv::resize(src, dst, cv::Size(w / 2, h / 2), 0, 0, cv::INTER_CUBIC);
}
BENCHMARK(BM_OpenCvCubicHalving)->Args({1920, 1080})->Args({2000, 4000})->Unit(benchmark::kMillisecond);

void BM_ScaleYuvHalving(benchmark::State& state) {
    const int w = 1920, h = 1080;
    // One buffer of h * 3 / 2 rows holds the 4:2:0 picture: 1080 luma rows, then the U and V
    // quarter planes back to back, so V starts at w * h * 5 / 4.
    const cv::Mat src = randomPlane(w, h * 3 / 2);
    cv::Mat dst(h * 3 / 4, w / 2, CV_8UC1);
    const yuvframe in{src.data, src.data + w * h, src.data + w * h * 5 / 4};
    // The offsets are the source's divided by four for the half-size picture: with 1920 x 1080, U
    // starts at 518400 and V at 648000.
    yuvframe out{dst.data, dst.data + w * h / 4, dst.data + w * h * 5 / 16};
    scaler_h* scaler = openHalving(w, h);
    for (auto _ : state) scaling(&in, &out, scaler);
    close_scaler(scaler);
}
BENCHMARK(BM_ScaleYuvHalving)->Unit(benchmark::kMillisecond);

void BM_OpenScalerHalving(benchmark::State& state) {
    // Times only opening and closing the handle, with no scaling.
    for (auto _ : state) close_scaler(openHalving(1920, 1080));
}
BENCHMARK(BM_OpenScalerHalving)->Unit(benchmark::kMicrosecond);

// The view keeps pano's data pointer, so pano must outlive it; fields not set here, such as the
// output size, stay zero.
_ViewDirection viewOf(cv::Mat& pano) {
    _ViewDirection v{};
    v.hFovDeg = 90;
    v.vFovDeg = 60;
    v.zoom = 1;
    v.panoData = pano.data;
    v.panoStep = static_cast<int>(pano.step);
    v.panoWidth = pano.cols;
    v.panoHeight = pano.rows;
    v.yaw = 0.8;
    v.pitch = 0.3;
    return v;
}

void BM_PanoramaView(benchmark::State& state) {
    cv::Mat pano = randomPlane(8000, 4000, CV_8UC3);
    for (auto _ : state) {
        // A new view each pass, so every call starts from viewOf's fields rather than from the
        // previous call's output.
        _ViewDirection v = viewOf(pano);
        GetImageWithViewDirection(&v);
        benchmark::DoNotOptimize(v.outData);
    }
}
BENCHMARK(BM_PanoramaView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PanoramaViewBilinear1080p(benchmark::State& state) {
    cv::Mat pano = randomPlane(8000, 4000, CV_8UC3);
    for (auto _ : state) {
        _ViewDirection v = viewOf(pano);
        v.outWidth = 1920;
        v.outHeight = 1080;
        GetImageWithViewDirection_model_2(&v);
        // The output buffer from each call is freed inside the timed loop, so its release counts
        // in the time.
        std::free(v.outData);
    }
}
BENCHMARK(BM_PanoramaViewBilinear1080p)->Unit(benchmark::kMillisecond);

}  // namespace
