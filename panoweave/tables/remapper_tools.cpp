// Chart analysis tools for a hardware remapper (see chart_tools_api.h).
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "metadata/work_folder.h"
#include "tables/chart_files.h"
#include "tables/chart_tools_api.h"
#include "tables/interface_heads.h"

namespace {

static_assert(sizeof(_ZhengXiangEntry) == 5, "forward chart entry is 5 bytes");

constexpr uint16_t kNoReader = 0xFFFF;
// Chart coordinates are 16-bit and read as signed: no source column or row
// beyond this is reachable, so no tool needs a larger source picture.
constexpr int32_t kSourceSideLimit = 32768;
// Output coordinates of a forward chart are 16-bit with 0xFFFF for none.
constexpr int32_t kMaxOutputSide = 65535;

// A nearest chart read from a chart folder, freed when it goes.
class LoadedChart {
public:
    LoadedChart(const char* dir, int index) : code_(read_pfinalChart(&chart_, dir, index)) {}
    ~LoadedChart() { FreefinalChart(&chart_, 1); }
    LoadedChart(const LoadedChart&) = delete;
    LoadedChart& operator=(const LoadedChart&) = delete;

    // The reader's code, or kChartHeaderMissing for a source picture no
    // tool can hold.
    int code() const {
        if (code_ != 0) return code_;
        return chart_.width_origin <= kSourceSideLimit && chart_.height_origin <= kSourceSideLimit
                   ? 0
                   : kChartHeaderMissing;
    }
    const _FinalChart_t& chart() const { return chart_; }

private:
    _FinalChart_t chart_{};
    int code_;
};

// Calls visit(column, row, x, y) for every output pixel (row by row) whose
// source lies inside the chart's source picture.
template <class Visit>
void forEachReader(const _FinalChart_t& chart, Visit visit) {
    const uint16_t* entry = chart.entries;
    for (int32_t row = 0; row < chart.height_out; ++row) {
        for (int32_t column = 0; column < chart.width_out; ++column, entry += 2) {
            const int x = static_cast<int16_t>(entry[0]);
            const int y = static_cast<int16_t>(entry[1]);
            if (x >= 0 && y >= 0 && x < chart.width_origin && y < chart.height_origin) visit(column, row, x, y);
        }
    }
}

size_t sourcePixels(const _FinalChart_t& chart) {
    return static_cast<size_t>(chart.width_origin) * static_cast<size_t>(chart.height_origin);
}

// The neighbour bit of a later reader at offset (dx, dy) from the first
// one; 0 for any offset other than the eight neighbours.
uint8_t neighbourBit(int dx, int dy) {
    static const uint8_t kBits[3][3] = {
        // dx = -1, 0, 1
        {0x20, 0x40, 0x80},  // dy = -1
        {0x10, 0x00, 0x01},  // dy = 0
        {0x08, 0x04, 0x02},  // dy = 1
    };
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return 0;
    return kBits[dy + 1][dx + 1];
}

// The forward chart's entries; empty when they cannot be made.
std::vector<_ZhengXiangEntry> forwardEntries(const _FinalChart_t& chart) {
    if (chart.entries == nullptr || chart.width_origin <= 0 || chart.height_origin <= 0 || chart.width_out <= 0 ||
        chart.height_out <= 0 || chart.width_out > kMaxOutputSide || chart.height_out > kMaxOutputSide)
        return {};
    std::vector<_ZhengXiangEntry> entries(sourcePixels(chart), _ZhengXiangEntry{kNoReader, kNoReader, 0});
    forEachReader(chart, [&](int column, int row, int x, int y) {
        _ZhengXiangEntry& e = entries[static_cast<size_t>(y) * chart.width_origin + x];
        if (e.column == kNoReader) {
            e.column = static_cast<uint16_t>(column);
            e.row = static_cast<uint16_t>(row);
        } else {
            e.flags |= neighbourBit(column - e.column, row - e.row);
        }
    });
    return entries;
}

// Writes the reader counts as an 8-bit grey BMP, counts above 255 as 255.
void writeReaderCounts(const char* dir, const std::vector<int32_t>& counts, const _FinalChart_t& chart) {
    cv::Mat picture(chart.height_origin, chart.width_origin, CV_8UC1);
    std::transform(counts.begin(), counts.end(), picture.ptr<uint8_t>(),
                   [](int32_t count) { return static_cast<uint8_t>(std::min(count, 255)); });
    std::vector<uchar> bmp;
    if (cv::imencode(".bmp", picture, bmp))
        replaceChartSetFile(WorkFolder(dir).chartReaderCounts(), bmp.data(), bmp.size());
}

}  // namespace

int FPGA_Get_Max_Write(const char* dir, int index) {
    const LoadedChart loaded(dir, index);
    if (loaded.code() != 0) return loaded.code();
    const _FinalChart_t& chart = loaded.chart();
    try {
        std::vector<int32_t> counts(sourcePixels(chart), 0);
        int32_t most = 0;
        forEachReader(chart, [&](int, int, int x, int y) {
            most = std::max(most, ++counts[static_cast<size_t>(y) * chart.width_origin + x]);
        });
        writeReaderCounts(dir, counts, chart);
        return most;
    } catch (const std::exception&) {
        return kChartHeaderMissing;
    }
}

int FPGA_Get_Max_Diff(const char* dir, int index, int which) {
    const LoadedChart loaded(dir, index);
    if (loaded.code() != 0) return loaded.code();
    int most = 0;
    forEachReader(loaded.chart(), [&](int column, int row, int x, int y) {
        most = std::max(most, which == 1 ? std::abs(x - column) : std::abs(y - row));
    });
    return most;
}

void FPGA_MakeZhengXiangYS_Chart(const _FinalChart_t* chart, _FinalChart_ZhengXiang_t* fwd) {
    if (fwd == nullptr) return;
    fwd->entries = nullptr;
    if (chart == nullptr) return;
    fwd->width_origin = chart->width_origin;
    fwd->height_origin = chart->height_origin;
    fwd->width_out = chart->width_out;
    fwd->height_out = chart->height_out;
    try {
        const std::vector<_ZhengXiangEntry> entries = forwardEntries(*chart);
        if (entries.empty()) return;
        const size_t bytes = entries.size() * sizeof(_ZhengXiangEntry);
        fwd->entries = static_cast<_ZhengXiangEntry*>(std::malloc(bytes));
        if (fwd->entries != nullptr) std::memcpy(fwd->entries, entries.data(), bytes);
    } catch (const std::bad_alloc&) {
    }
}

IplImage* CreateImageZhengXiangYS(const char* imagePath, const char* dir, int index) {
    if (imagePath == nullptr) return nullptr;
    const LoadedChart loaded(dir, index);
    if (loaded.code() != 0) return nullptr;
    const _FinalChart_t& chart = loaded.chart();
    IplImage* rendered = nullptr;
    try {
        const cv::Mat picture = cv::imread(imagePath, cv::IMREAD_COLOR);
        if (picture.cols != chart.width_origin || picture.rows != chart.height_origin) return nullptr;
        const std::vector<_ZhengXiangEntry> entries = forwardEntries(chart);
        if (entries.empty()) return nullptr;
        rendered = cvCreateImage(cvSize(chart.width_out, chart.height_out), IPL_DEPTH_8U, 3);
        cv::Mat output = cv::cvarrToMat(rendered);
        output.setTo(cv::Scalar::all(0));
        for (int r = 0; r < picture.rows; ++r) {
            const _ZhengXiangEntry* e = &entries[static_cast<size_t>(r) * picture.cols];
            for (int c = 0; c < picture.cols; ++c, ++e)
                if (e->column != kNoReader) output.at<cv::Vec3b>(e->row, e->column) = picture.at<cv::Vec3b>(r, c);
        }
        return rendered;
    } catch (const std::exception&) {
        if (rendered != nullptr) cvReleaseImage(&rendered);
        return nullptr;
    }
}
