// Small owners and pictures for the chart-building tests: chart records
// that free their tables, YUV frames as OpenCV planes, band-limited
// pictures, and a guard of the process-wide chart-remap settings.
#ifndef PANOWEAVE_TESTS_TABLES_CHART_FIXTURES_H
#define PANOWEAVE_TESTS_TABLES_CHART_FIXTURES_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <memory>

#include "imagecore/frame.h"
#include "tables/chart_colour_remap.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "testsupport/frame_planes.h"

namespace charttest {

// A bilinear chart whose entries all start without source.
struct BilinearChart {
    _FinalChartXiShuAndZuoBiao_t chart{};

    BilinearChart(int srcWidth, int srcHeight, int width, int height) {
        chart = {srcWidth, srcHeight, width, height,
                 static_cast<_Int16_2_uint8*>(allocateChartTable(chartTableBytes(width, height, kBilinearEntryBytes)))};
        for (int k = 0; k < width * height; ++k) chart.entries[k] = {-1, -1, 0, 0};
    }
    ~BilinearChart() { FreefinalChart(&chart, 1); }
    BilinearChart(const BilinearChart&) = delete;
    BilinearChart& operator=(const BilinearChart&) = delete;

    _Int16_2_uint8& at(int row, int col) { return chart.entries[static_cast<size_t>(row) * chart.width_out + col]; }
    // Entry at the position (x, y) with 4-bit fractions.
    void set(int row, int col, int x, int y, int xfrac, int yfrac) {
        at(row, col) =
            ReldInt16_2_uint8_t(static_cast<int16_t>(x), static_cast<int16_t>(y), PutInterger2Byte(xfrac, yfrac));
    }
    bool sameEntries(const BilinearChart& o) const {
        return chart.width_out == o.chart.width_out && chart.height_out == o.chart.height_out &&
               std::memcmp(chart.entries, o.chart.entries,
                           static_cast<size_t>(chart.width_out) * chart.height_out * kBilinearEntryBytes) == 0;
    }
};

// A nearest chart whose entries all start without source.
struct NearestChart {
    _FinalChart_t chart{};

    NearestChart(int srcWidth, int srcHeight, int width, int height) {
        chart = {srcWidth, srcHeight, width, height,
                 static_cast<uint16_t*>(allocateChartTable(chartTableBytes(width, height, kNearestEntryBytes)))};
        std::memset(chart.entries, 0xFF, static_cast<size_t>(width) * height * kNearestEntryBytes);
    }
    ~NearestChart() { FreefinalChart(&chart, 1); }
    NearestChart(const NearestChart&) = delete;
    NearestChart& operator=(const NearestChart&) = delete;

    void set(int row, int col, int x, int y) {
        const size_t k = static_cast<size_t>(row) * chart.width_out + col;
        chart.entries[2 * k] = static_cast<uint16_t>(x);
        chart.entries[2 * k + 1] = static_cast<uint16_t>(y);
    }
    int x(int row, int col) const { return static_cast<int16_t>(chart.entries[2 * (row * chart.width_out + col)]); }
    int y(int row, int col) const { return static_cast<int16_t>(chart.entries[2 * (row * chart.width_out + col) + 1]); }
};

// An index chart whose entries all start without source, camera 0; or
// an empty record that an operation fills.
struct IndexChart {
    _FinalChartImgIndex_t chart{};

    IndexChart() = default;
    IndexChart(int srcWidth, int srcHeight, int width, int height, int cameras) {
        chart = {srcWidth,
                 srcHeight,
                 width,
                 height,
                 static_cast<int16_t*>(allocateChartTable(chartTableBytes(width, height, 4))),
                 static_cast<uint8_t*>(allocateChartTable(chartTableBytes(width, height, 1))),
                 cameras,
                 0};
        std::memset(chart.coordinates, 0xFF, static_cast<size_t>(width) * height * 4);
    }
    ~IndexChart() { delete_Ceng(&chart); }
    IndexChart(const IndexChart&) = delete;
    IndexChart& operator=(const IndexChart&) = delete;

    void set(int row, int col, int x, int y, int camera) {
        const size_t k = static_cast<size_t>(row) * chart.width + col;
        chart.coordinates[2 * k] = static_cast<int16_t>(x);
        chart.coordinates[2 * k + 1] = static_cast<int16_t>(y);
        chart.cameras[k] = static_cast<uint8_t>(camera);
    }
    int x(int row, int col) const { return chart.coordinates[2 * (row * chart.width + col)]; }
    int y(int row, int col) const { return chart.coordinates[2 * (row * chart.width + col) + 1]; }
    int camera(int row, int col) const { return chart.cameras[row * chart.width + col]; }
};

using pwtest::cbOf;
using pwtest::crOf;
using pwtest::FramePtr;
using pwtest::lumaOf;

// A seeded band-limited picture: noise of an eighth of the size, enlarged
// bicubically and blurred.
inline cv::Mat bandLimitedPicture(int width, int height, int type, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat small(std::max(height / 8, 2), std::max(width / 8, 2), type), picture;
    rng.fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::resize(small, picture, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.5);
    return picture;
}

// A frame filled from three planes (chroma of half the size).
inline FramePtr frameOf(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
    FramePtr f(allocframe(y.cols, y.rows, 0));
    y.copyTo(lumaOf(f.get()));
    u.copyTo(cbOf(f.get()));
    v.copyTo(crOf(f.get()));
    return f;
}

// Sets the chart-remap settings for one test and restores them after it.
class RemapSettings {
public:
    RemapSettings(int mode, int tableSetting)
        : mode_(g_bilinear_chazhi_fangfa), tables_(YanseNewWay_2Tou_360_biLinear) {
        std::memcpy(rows_, Global_YanseYS_2Tou_bilinear, sizeof rows_);
        g_bilinear_chazhi_fangfa = mode;
        YanseNewWay_2Tou_360_biLinear = tableSetting;
    }
    ~RemapSettings() {
        g_bilinear_chazhi_fangfa = mode_;
        YanseNewWay_2Tou_360_biLinear = tables_;
        std::memcpy(Global_YanseYS_2Tou_bilinear, rows_, sizeof rows_);
    }
    RemapSettings(const RemapSettings&) = delete;
    RemapSettings& operator=(const RemapSettings&) = delete;

private:
    int mode_, tables_;
    unsigned char rows_[kColourTableRows][256];
};

}  // namespace charttest

#endif
