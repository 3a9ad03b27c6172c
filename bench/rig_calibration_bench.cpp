// The stored-match ring calibration of the four-lens shot at the camera's
// size (bilinear charts of an 8000-column panorama), against a reference of
// the same work done plainly: lens 0's float map, four bilinear remaps of
// that map at the chart size, and the four charts' bytes written to files.
// Target: the calibration within twice the reference.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "real_size_shot.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "tables/param_files.h"

namespace {

constexpr int kLenses = 4;

std::array<double, 13> lensParameters(const std::string& folder) {
    std::array<double, 13> para{};
    const pwtest::Bytes bytes = pwtest::readFileBytes(folder + "LenPara.para");
    std::memcpy(para.data(), bytes.data(), std::min(bytes.size(), sizeof para));
    return para;
}

void BM_RingCalibrationStoredMatch(benchmark::State& state) {
    benchshot::RealSizeFolder& shot = benchshot::realSizeFolder();
    std::string folder = shot.dir.folder();
    std::array<double, 13> para = lensParameters(folder);
    for (auto _ : state) {
        CCalibration_r calib;
        const int code = calib.Calibration_360_VR_2TouVersion(0, true, para.data(), para.data() + 6,
                                                              static_cast<int>(para[12]), nullptr, true, nullptr,
                                                              kLenses, &folder[0], &folder[0], 0, false, true);
        if (code != 0) state.SkipWithError("calibration failed");
    }
}

void BM_RingCalibrationReference(benchmark::State& state) {
    benchshot::RealSizeFolder& shot = benchshot::realSizeFolder();
    const std::string folder = shot.dir.folder();
    std::array<double, 13> para = lensParameters(folder);
    CCalibration_r reader;
    fisheyeC_t lens{};
    reader.calibration_5VR_readParameters(folder.c_str(), &lens, 1, true);
    // The chart size of the calibration: its first chart's header.
    _FinalChartXiShuAndZuoBiao_t chart{};
    read_pfinalChart(&chart, folder.c_str(), 0, 0);  // header only
    const cv::Size chartSize(chart.width_out > 0 ? chart.width_out : lens.width, lens.height);
    // Chart pixels into the lens map, spread over its width.
    cv::Mat grid(chartSize, CV_32FC2);
    const float step = static_cast<float>(lens.width - 1) / std::max(1, chartSize.width - 1);
    for (int y = 0; y < grid.rows; ++y)
        for (int x = 0; x < grid.cols; ++x) grid.at<cv::Vec2f>(y, x) = cv::Vec2f(x * step, static_cast<float>(y));
    std::vector<uint8_t> chartBytes(static_cast<size_t>(chartSize.area()) * kBilinearEntryBytes);
    for (auto _ : state) {
        fisheyeC_t work = lens;
        work.map = nullptr;
        work.coeffTable = nullptr;
        work.floatMap = nullptr;
        openFisheyeC_Non180(&work, 1, para.data(), static_cast<int>(para[12]) / 2);
        const cv::Mat map(lens.height, lens.width, CV_32FC2, work.floatMap);
        for (int i = 0; i < kLenses; ++i) {
            cv::Mat remapped;
            cv::remap(map, remapped, grid, cv::noArray(), cv::INTER_LINEAR);
            benchmark::DoNotOptimize(remapped.data);
            writeBytes((folder + "reference_" + std::to_string(i) + ".raw").c_str(), chartBytes.data(),
                       chartBytes.size());
        }
        closeFisheyeC(&work);
    }
}

BENCHMARK(BM_RingCalibrationStoredMatch)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RingCalibrationReference)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);

}  // namespace
