// The photometric tools of the older exports at the real sizes: the exposure
// fusion of two 8000 x 4000 panorama exposures (weight maps in both border
// modes, the single-thread fusion and the band fusion over 1, 6 and 16
// threads), the enhancements of the older fusion export on its 8000 x 4000
// output, defect-point correction of a 4000 x 3000 camera picture, and the
// loading of six 4000 x 3000 JPEG pictures at once.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bench_pictures.h"
#include "photometric/defect_points.h"
#include "photometric/enhance_api.h"
#include "photometric/older_fusion.h"
#include "photometric/older_hdr_files.h"
#include "testsupport/hdr_synthetic_scene.h"

namespace {

namespace fs = std::filesystem;

// cv::Size takes width first, so both sizes are landscape, 8000 wide and 4000 tall; texture() is
// called with height first, to match.
const cv::Size kPanorama(8000, 4000);
const cv::Size kLensPicture(4000, 3000);

/* An under- and an over-exposure of the synthetic scene at panorama size. */
std::vector<cv::Mat>& panoramaExposures() {
    // The lambda runs once, on the first call. Both exposures come from the same radiance map
    // (seed 21), one stop under (-1) and one over (+1), so they show the same scene.
    static std::vector<cv::Mat> frames = [] {
        const cv::Mat logRadiance = hdrtest::radianceMap(kPanorama, 21);
        return std::vector<cv::Mat>{hdrtest::renderExposure(logRadiance, -1), hdrtest::renderExposure(logRadiance, 1)};
    }();
    return frames;
}

/* The 8-bit weight maps of the panorama exposures (panorama mode). */
std::vector<cv::Mat>& panoramaWeights() {
    // The first call also builds the exposures. Only the weights are kept and the detail maps are
    // dropped, so the fusion benchmarks time the fusion alone and not the weight maps.
    static std::vector<cv::Mat> maps = [] {
        std::vector<cv::Mat> weights, details;
        vemoBlurWeight_int(panoramaExposures(), weights, details, kWeightPanorama);
        return weights;
    }();
    return maps;
}

void BM_OlderFusionWeightMaps(benchmark::State& state) {
    // The mode comes from the registered Args: kWeightPlain or kWeightPanorama.
    const int mode = static_cast<int>(state.range(0));
    std::vector<cv::Mat>& exposures = panoramaExposures();
    for (auto _ : state) {
        // The vectors are fresh in every iteration, so each call starts from empty outputs.
        std::vector<cv::Mat> weights, details;
        vemoBlurWeight_int(exposures, weights, details, mode);
        benchmark::DoNotOptimize(weights.data());
    }
}
BENCHMARK(BM_OlderFusionWeightMaps)->Arg(kWeightPlain)->Arg(kWeightPanorama)->Unit(benchmark::kMillisecond);

void BM_OlderFusionSingleThread(benchmark::State& state) {
    std::vector<cv::Mat>& exposures = panoramaExposures();
    std::vector<cv::Mat>& weights = panoramaWeights();
    // out lives outside the loop, so only the first iteration hands the fusion an empty Mat.
    cv::Mat out;
    for (auto _ : state) {
        vemoHDRReld(exposures, weights, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OlderFusionSingleThread)->Unit(benchmark::kMillisecond);

void BM_OlderFusionBands(benchmark::State& state) {
    std::vector<cv::Mat>& exposures = panoramaExposures();
    std::vector<cv::Mat>& weights = panoramaWeights();
    cv::Mat out;
    for (auto _ : state) {
        // The thread count comes from the Args 1, 6 and 16. A nonzero return marks the run as
        // failed.
        if (vemoHDRReldMultiCore(exposures, weights, out, static_cast<int>(state.range(0)), 2) != 0)
            state.SkipWithError("band fusion failed");
        benchmark::DoNotOptimize(out.data);
    }
}
// UseRealTime, because the CPU time of the calling thread alone would miss the work done on the
// band threads.
BENCHMARK(BM_OlderFusionBands)->Arg(1)->Arg(6)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

const cv::Mat& panoramaPicture() {
    // The picture is built once (seed 5) and shared by the three enhancement benchmarks.
    static const cv::Mat picture = texture(kPanorama.height, kPanorama.width, 5);
    return picture;
}

void BM_OlderUnsharpMasking(benchmark::State& state) {
    cv::Mat dst;
    for (auto _ : state) {
        En_UnsharpMasking(panoramaPicture(), dst, 1, 20.0f, 0.5f);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_OlderUnsharpMasking)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OlderSaturateAdjust(benchmark::State& state) {
    // src is the benchmark's own copy of the shared picture.
    cv::Mat src = panoramaPicture().clone(), dst;
    for (auto _ : state) {
        En_SaturateAdjust(src, dst, 2, 0.1f);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_OlderSaturateAdjust)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OlderContrastAdjust(benchmark::State& state) {
    cv::Mat dst;
    for (auto _ : state) {
        En_ContrastAdjust(panoramaPicture(), dst, 1.0f, 0.0f, 1, 0.0f);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_OlderContrastAdjust)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OlderDefectPoints(benchmark::State& state) {
    const cv::Mat source = texture(kLensPicture.height, kLensPicture.width, 6);
    cv::Mat picture;
    for (auto _ : state) {
        // The copy is made outside the timing, so every timed correction starts from the untouched
        // source and not from the previous iteration's result.
        state.PauseTiming();
        source.copyTo(picture);
        state.ResumeTiming();
        vemoDefectPointCorrect(picture);
        benchmark::DoNotOptimize(picture.data);
    }
}
BENCHMARK(BM_OlderDefectPoints)->Unit(benchmark::kMillisecond);

/* Six JPEG lens pictures in a scratch folder, removed at exit. */
struct JpegFolder {
    JpegFolder() {
        // mkdtemp replaces XXXXXX inside the buffer, so it needs the string's writable characters.
        // The run aborts if no folder can be made.
        std::string pattern = (fs::temp_directory_path() / "older_photometric_bench_XXXXXX").string();
        if (!mkdtemp(&pattern[0])) std::abort();
        // The trailing slash is needed because file paths are built by plain concatenation.
        folder = pattern + "/";
        for (int k = 0; k < 6; ++k) {
            names.push_back(std::to_string(k) + ".jpg");
            cv::imwrite(folder + names.back(), texture(kLensPicture.height, kLensPicture.width, 10 + k));
        }
        // The pointers are taken only after names stops growing, since a push_back could move the
        // strings and leave earlier pointers dangling.
        for (std::string& name : names) namePointers.push_back(&name[0]);
    }
    ~JpegFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        fs::remove_all(folder, ec);
    }
    std::string folder;
    std::vector<std::string> names;
    std::vector<char*> namePointers;
};

void BM_OlderLoadSixPictures(benchmark::State& state) {
    // The folder is made and its JPEGs encoded before the loop, so the writing is not timed. It is
    // removed when the function returns.
    JpegFolder jpegs;
    for (auto _ : state) {
        // The six Mats are fresh in every iteration, so each load fills empty pictures.
        cv::Mat pictures[6];
        FastReadImgAndRotate(6, pictures, &jpegs.folder[0], jpegs.namePointers.data());
        benchmark::DoNotOptimize(pictures[5].data);
    }
}
BENCHMARK(BM_OlderLoadSixPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
