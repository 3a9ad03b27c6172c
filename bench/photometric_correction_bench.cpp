// Lens-picture correction (vignetting, purple fringe) at the camera's picture
// size and the single-exposure finishing of an 8000 x 4000 panorama.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/purple_fringe.h"
#include "photometric/tone_curves.h"
#include "photometric/vignetting.h"

namespace {

namespace fs = std::filesystem;

// Width and height match the benchmark pictures. The radius is written into the lens record
// together with them.
constexpr int kLensWidth = 4000, kLensHeight = 3000, kLensRadius = 1900;

// A lens picture: smooth brightness with texture and a few bright spots.
cv::Mat lensPicture(int width, int height, int seed) {
    cv::Mat picture(height, width, CV_8UC3);
    // Noise lies in 0..59 (the upper bound is exclusive). The gradient below adds 60 + 100x/width
    // + 40y/height, at most 60+99+39 = 198. Vec3b += saturates, so in the far corner 198 + 59
    // clips to 255.
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 60);
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] += cv::Vec3b::all(static_cast<uchar>(60 + 100 * x / width + 40 * y / height));
    }
    for (int i = 0; i < 8; ++i)
        cv::circle(picture, cv::Point(width * (i + 1) / 9, height / 3), width / 60, cv::Scalar::all(255), cv::FILLED);
    return picture;
}

// Lens tables of camera 0 for the benchmark's picture size, built once.
class LensTables {
public:
    LensTables() {
        // PW_TEST_TMP, when set, replaces the system temp folder as the base.
        const char* base = std::getenv("PW_TEST_TMP");
        std::string pattern =
            ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "vignbenchXXXXXX").string();
        // If mkdtemp fails, dir_ stays empty: initialise() then returns false and the destructor
        // removes nothing.
        if (mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern + "/";
        unsigned char record[36] = {};
        // Writes v as four little-endian bytes at byte offset at. Bytes not written stay zero.
        const auto put = [&](int at, int32_t v) {
            for (int i = 0; i < 4; ++i) record[at + i] = static_cast<unsigned char>(uint32_t(v) >> (8 * i));
        };
        put(0, kLensWidth);
        put(4, kLensHeight);
        put(24, kLensWidth / 2);
        put(28, kLensHeight / 2);
        put(32, kLensRadius);
        // The record is written as fc_yh_0.fc, the file for camera 0.
        std::ofstream(dir_ + "fc_yh_0.fc", std::ios::binary)
            .write(reinterpret_cast<const char*>(record), sizeof record);
    }
    ~LensTables() {
        V4_release_AnjiaoResource_crf();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // This can be called repeatedly; the four-picture benchmark calls it once per iteration.
    bool initialise() { return !dir_.empty() && V4_Anjiao_init_all_camera_CRF(dir_.c_str(), true, 1, 2); }

private:
    std::string dir_;
};

void correct(cv::Mat& picture) {
    // The IplImage header points into the Mat's data, so the correction writes straight into
    // picture.
    IplImage header = cvIplImage(picture);
    V4_anjiao_correct_fast_Ipl(&header, 0);
}

void BM_VignettingInitialisation(benchmark::State& state) {
    LensTables tables;
    for (auto _ : state)
        if (!tables.initialise()) state.SkipWithError("initialisation failed");
}
BENCHMARK(BM_VignettingInitialisation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VignettingCorrectOnePicture(benchmark::State& state) {
    LensTables tables;
    // When initialisation fails, SkipWithError before the loop makes the range-for run no
    // iterations.
    if (!tables.initialise()) state.SkipWithError("initialisation failed");
    cv::Mat picture = lensPicture(kLensWidth, kLensHeight, 1);
    for (auto _ : state) {
        correct(picture);
        benchmark::DoNotOptimize(picture.data);
    }
}
BENCHMARK(BM_VignettingCorrectOnePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stitch's road: tables built once per shot, four pictures corrected on
// four loader threads at once.
void BM_VignettingShotOfFourPictures(benchmark::State& state) {
    LensTables tables;
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(lensPicture(kLensWidth, kLensHeight, i));
    for (auto _ : state) {
        // Building and releasing the tables inside the loop puts the whole shot's cost in each
        // timed iteration.
        if (!tables.initialise()) state.SkipWithError("initialisation failed");
        std::vector<std::thread> loaders;
        // Each thread holds a reference into pictures. The vector is not resized while the threads
        // run.
        for (cv::Mat& picture : pictures) loaders.emplace_back([&picture] { correct(picture); });
        for (std::thread& loader : loaders) loader.join();
        // The release comes after every join, so no thread is still correcting when the tables go.
        V4_release_AnjiaoResource_crf();
    }
}
BENCHMARK(BM_VignettingShotOfFourPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PurpleFringeOnePicture(benchmark::State& state) {
    const cv::Mat original = lensPicture(kLensWidth, kLensHeight, 2);
    cv::Mat picture;
    for (auto _ : state) {
        state.PauseTiming();
        original.copyTo(picture);
        state.ResumeTiming();
        vemoRemovePurpleFringing(picture, 20);
    }
}
BENCHMARK(BM_PurpleFringeOnePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// Single-exposure finishing: the contrast curve of every single-exposure
// panorama.
void BM_SingleExposureFinishing8000x4000(benchmark::State& state) {
    const cv::Mat original = lensPicture(8000, 4000, 3);
    cv::Mat panorama;
    for (auto _ : state) {
        // The finishing writes into panorama's buffer, so the copy restores the original outside
        // the timing.
        state.PauseTiming();
        original.copyTo(panorama);
        state.ResumeTiming();
        // The row stride in bytes goes in separately from the column count.
        HouQiProcess_LC200(panorama.data, static_cast<int>(panorama.step), panorama.cols, panorama.rows);
    }
}
BENCHMARK(BM_SingleExposureFinishing8000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
