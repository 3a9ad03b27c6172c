// The plain form of a ring rebuild's work on the real-size work folder,
// shared by the benchmarks that compare a chart rebuild against it: lens
// 0's float map, four bilinear remaps of that map at the chart size, and
// the four charts' bytes written to files.
#ifndef PANOWEAVE_BENCH_RING_CHART_REFERENCE_H
#define PANOWEAVE_BENCH_RING_CHART_REFERENCE_H

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "tables/param_files.h"
#include "testsupport/camera_file_builder.h"

namespace benchshot {

constexpr int kRingLenses = 4;

// "LenPara.para" of the folder: forward and inverse coefficients, field angle.
inline std::array<double, 13> lensParameters(const std::string& folder) {
    std::array<double, 13> para{};
    const pwtest::Bytes bytes = pwtest::readFileBytes(folder + "LenPara.para");
    std::memcpy(para.data(), bytes.data(), std::min(bytes.size(), sizeof para));
    return para;
}

/* The reference, prepared from a folder whose first ring chart exists (its
 * header gives the chart size); run() does the timed work once. */
class RingChartReference {
public:
    explicit RingChartReference(const std::string& folder) : folder_(folder), para_(lensParameters(folder)) {
        CCalibration_r reader;
        reader.calibration_5VR_readParameters(folder.c_str(), &lens_, 1, true);
        _FinalChartXiShuAndZuoBiao_t chart{};
        read_pfinalChart(&chart, folder.c_str(), 0, 0);  // header only
        const cv::Size chartSize(chart.width_out > 0 ? chart.width_out : lens_.width, lens_.height);
        // Chart pixels into the lens map, spread over its width.
        grid_.create(chartSize, CV_32FC2);
        const float step = static_cast<float>(lens_.width - 1) / std::max(1, chartSize.width - 1);
        for (int y = 0; y < grid_.rows; ++y)
            for (int x = 0; x < grid_.cols; ++x) grid_.at<cv::Vec2f>(y, x) = cv::Vec2f(x * step, static_cast<float>(y));
        chartBytes_.resize(static_cast<size_t>(chartSize.area()) * kBilinearEntryBytes);
    }

    void run() {
        fisheyeC_t work = lens_;
        work.map = nullptr;
        work.coeffTable = nullptr;
        work.floatMap = nullptr;
        openFisheyeC_Non180(&work, 1, para_.data(), static_cast<int>(para_[12]) / 2);
        const cv::Mat map(lens_.height, lens_.width, CV_32FC2, work.floatMap);
        for (int i = 0; i < kRingLenses; ++i) {
            cv::Mat remapped;
            cv::remap(map, remapped, grid_, cv::noArray(), cv::INTER_LINEAR);
            benchmark::DoNotOptimize(remapped.data);
            writeBytes((folder_ + "reference_" + std::to_string(i) + ".raw").c_str(), chartBytes_.data(),
                       chartBytes_.size());
        }
        closeFisheyeC(&work);
    }

    // The bytes of the four charts the reference writes.
    size_t writtenBytes() const { return kRingLenses * chartBytes_.size(); }

private:
    std::string folder_;
    std::array<double, 13> para_;
    fisheyeC_t lens_{};
    cv::Mat grid_;
    std::vector<uint8_t> chartBytes_;
};

}  // namespace benchshot

#endif
