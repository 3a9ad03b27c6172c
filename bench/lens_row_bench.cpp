// The plain lens-row process at 7680 x 3840 with four lenses (a strip
// thread per lens, then a seam thread per seam) against OpenCV's remap of
// the same output through fixed-point maps converted beforehand.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_timing.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/chart_colour_remap.h"
#include "tables/stitch_handles.h"

namespace {

// Bands are 7680 / 4 = 1920 columns wide, and each chart adds a 128-column overlap of 64 columns
// on each side of its band.
constexpr int kLenses = 4, kPanoW = 7680, kPanoH = 3840, kBandW = kPanoW / kLenses, kOverlap = 128;
// Lens pictures are the chart plus a 4-pixel border all round, giving 2056 x 3848.
constexpr int kChartW = kBandW + kOverlap, kBorder = 4, kHalfWidth = 60, kMargin = 20;

/* A ring of translation charts: chart column c, row r shows lens pixel
 * (c + 4 + fx / 15, r + 4 + fy / 15) with fractions that vary over the
 * chart; every lens's seams lie in the middle of its overlaps. */
struct Inputs {
    std::array<cv::Mat, kLenses> pictures;
    std::array<std::vector<_Int16_2_uint8>, kLenses> entries;
    std::unique_ptr<_interface_rgb_bilinear> record = std::make_unique<_interface_rgb_bilinear>();
    std::array<unsigned char*, kLenses> picturePointers{};
    std::array<int, kLenses> strides{};
    std::array<cv::Mat, kLenses> fixedXY, fixedFractions;
    cv::Mat panorama{kPanoH, kPanoW, CV_8UC3, cv::Scalar::all(0)};

    Inputs() {
        // The seams start zeroed and are filled per lens in the loop.
        record->head = {kLenses, kPanoW, kPanoH, {}};
        cv::RNG rng(5);
        for (int k = 0; k < kLenses; ++k) {
            // With these constants, seams[k] is {1984, 64}.
            record->head.seams[k] = {kBandW + kOverlap / 2, kOverlap / 2};
            // Noise is drawn at one eighth size (257 x 481) and enlarged bicubically to 2056 x
            // 3848.
            cv::Mat small((kPanoH + 2 * kBorder) / 8, (kChartW + 2 * kBorder) / 8, CV_8UC3);
            rng.fill(small, cv::RNG::UNIFORM, 0, 256);
            cv::resize(small, pictures[k], cv::Size(kChartW + 2 * kBorder, kPanoH + 2 * kBorder), 0, 0,
                       cv::INTER_CUBIC);
            // Pointers and strides are gathered into arrays once, for the process call.
            picturePointers[k] = pictures[k].data;
            strides[k] = static_cast<int>(pictures[k].step);
            makeChart(k);
        }
        // Set only after all charts are in place.
        record->opened = 1;
    }

    void makeChart(int k) {
        // Each lens has 2048 x 3840 = 7,864,320 entries.
        entries[k].resize(static_cast<size_t>(kChartW) * kPanoH);
        // The weight byte holds x's fraction in its high nibble and y's in its low nibble. Column
        // 1, row 2 gives (7 + 2) % 16 = 9 and (6 + 1) % 16 = 7, i.e. 0x97.
        for (int r = 0; r < kPanoH; ++r)
            for (int c = 0; c < kChartW; ++c)
                entries[k][static_cast<size_t>(r) * kChartW + c] = {
                    static_cast<int16_t>(c + kBorder), static_cast<int16_t>(r + kBorder),
                    static_cast<uint8_t>(((c * 7 + r) % 16) << 4 | (r * 3 + c) % 16), 0};
        // The chart's source size is the whole bordered picture.
        record->charts[k] = {pictures[k].cols, pictures[k].rows, kChartW, kPanoH, entries[k].data()};
        // OpenCV's maps of each lens's share of the panorama.
        cv::Mat mapX(kPanoH, kBandW, CV_32F), mapY(kPanoH, kBandW, CV_32F);
        for (int r = 0; r < kPanoH; ++r)
            for (int c = 0; c < kBandW; ++c) {
                // Band column c takes chart column c + 64, so the OpenCV band covers chart columns
                // 64 to 1983.
                const _Int16_2_uint8& e = entries[k][static_cast<size_t>(r) * kChartW + c + kOverlap / 2];
                // Weight 0x97 gives x + 9/15 and y + 7/15, and a nibble of 15 reaches the next
                // whole pixel.
                mapX.at<float>(r, c) = e.x + (e.weight >> 4) / 15.f;
                mapY.at<float>(r, c) = e.y + (e.weight & 15) / 15.f;
            }
        // Converted once, so timing covers only the remap.
        cv::convertMaps(mapX, mapY, fixedXY[k], fixedFractions[k], CV_16SC2);
    }
};

Inputs& inputs() {
    // Built on first use, outside any timing loop.
    static Inputs in;
    return in;
}

void BM_LensRowProcess(benchmark::State& state) {
    Inputs& in = inputs();
    g_bilinear_chazhi_fangfa = 1;
    YanseNewWay_2Tou_360_biLinear = 0;
    for (auto _ : state) {
        // A single call per iteration handles all four lenses through the record, while the OpenCV
        // benchmark needs four remaps.
        Proc_A360_Mul_Bil_ReldRH(in.record.get(), in.picturePointers.data(), in.strides.data(), in.panorama.data,
                                 static_cast<int>(in.panorama.step), kHalfWidth, kMargin, nullptr, 0);
        benchmark::ClobberMemory();
    }
    // 7680 x 3840 = 29,491,200 output pixels per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t{kPanoW} * kPanoH);
}

void BM_OpenCvRemapOfTheSameOutput(benchmark::State& state) {
    Inputs& in = inputs();
    for (auto _ : state) {
        for (int k = 0; k < kLenses; ++k) {
            // colRange is a view, and remap's output already matches the map's size and type, so
            // remap writes straight into the panorama.
            cv::Mat band = in.panorama.colRange(k * kBandW, (k + 1) * kBandW);
            cv::remap(in.pictures[k], band, in.fixedXY[k], in.fixedFractions[k], cv::INTER_LINEAR);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kPanoW} * kPanoH);
}

// Five repetitions of each benchmark.
BENCHMARK(BM_OpenCvRemapOfTheSameOutput)->Apply(wallTimeWithFastestRun)->Repetitions(5);
BENCHMARK(BM_LensRowProcess)->Apply(wallTimeWithFastestRun)->Repetitions(5);

}  // namespace
