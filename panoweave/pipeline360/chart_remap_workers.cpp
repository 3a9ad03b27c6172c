/*
 * Carries out the chart remaps behind the header's workers. Each entry calls remapThroughChart for
 * one picture, or remapEach for pictures 0..n-1, stopping at the first failed read.
 * remapThroughChart reads the lens or top chart of that index and fills a zeroed output in
 * parallel row ranges through FisheyeInterpInvoker. It then frees the chart's table and swaps the
 * output in for the picture.
 */
#include "pipeline360/chart_remap_workers.h"

#include "imagecore/memory.h"
#include "tables/chart_files.h"

namespace {

constexpr int kFractionSteps = 15;
// For any fx, fy in 0..15 the four weights below add to 225; e.g. fx=3, fy=0 gives w00=180 and
// w10=45, so v/225 is a weighted mean of the four pixels.
constexpr int kWeightSum = kFractionSteps * kFractionSteps;

// Which chart family a worker reads.
enum class ChartFamily { kLens, kTop };

int readChart(ChartFamily family, _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index) {
    return family == ChartFamily::kLens ? read_pfinalChart(chart, folder, index, 1)
                                        : read_DB_pfinalChart(chart, folder, index);
}

/* Replaces picture by its remap through chart index of the family: 0, or
 * the reader's code with the picture untouched. The chart's table is freed
 * on every path (a failed read may leave one attached). */
int remapThroughChart(ChartFamily family, int index, cv::Mat& picture, const char* folder) {
    _FinalChartXiShuAndZuoBiao_t chart{};
    const int code = readChart(family, &chart, folder, index);
    if (code != 0) {
        mem_free(chart.entries);
        return code;
    }
    cv::Mat output;
    try {
        // A picture that is not 8-bit BGR skips the interpolation, so it is replaced by this black
        // chart-sized image and 0 is still returned.
        output = cv::Mat::zeros(chart.height_out, chart.width_out, CV_8UC3);
        if (picture.type() == CV_8UC3)
            cv::parallel_for_(cv::Range(0, output.rows), FisheyeInterpInvoker(&chart, &picture, &output));
    } catch (...) {
        // Frees the table before rethrowing, so a failed allocation or a throwing loop does not
        // keep the chart.
        mem_free(chart.entries);
        throw;
    }
    mem_free(chart.entries);
    picture = output;
    return 0;
}

int remapEach(ChartFamily family, int n, cv::Mat* images, const char* folder) {
    for (int i = 0; i < n; ++i) {
        const int code = remapThroughChart(family, i, images[i], folder);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace

FisheyeInterpInvoker::FisheyeInterpInvoker(_FinalChartXiShuAndZuoBiao_t* chart, cv::Mat* src, cv::Mat* dst)
    : chart_(chart), src_(src), dst_(dst) {}

void FisheyeInterpInvoker::operator()(const cv::Range& rows) const {
    const cv::Mat& src = *src_;
    const int width = chart_->width_out;
    const int lastColumn = src.cols - 1;
    const int lastRow = src.rows - 1;
    for (int y = rows.start; y < rows.end; ++y) {
        // Records are row-major, width_out per row; the size_t product keeps y*width from
        // overflowing int.
        const _Int16_2_uint8* record = chart_->entries + static_cast<size_t>(y) * static_cast<size_t>(width);
        auto* out = dst_->ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x, ++record) {
            const int sx = record->x;
            const int sy = record->y;
            // A skipped record leaves its pixel at the zero Mat::zeros wrote.
            if (sx < 0 || sx > lastColumn || sy < 0 || sy > lastRow) continue;
            int fx, fy;
            GetIntergerFromByte(&fx, &fy, record->weight);
            // On the last column or row the neighbour clamps to the pixel itself, so no read goes
            // past the picture.
            const int x1 = sx < lastColumn ? sx + 1 : sx;
            const int y1 = sy < lastRow ? sy + 1 : sy;
            const cv::Vec3b* top = src.ptr<cv::Vec3b>(sy);
            const cv::Vec3b* bottom = src.ptr<cv::Vec3b>(y1);
            const int w00 = (kFractionSteps - fx) * (kFractionSteps - fy);
            const int w10 = fx * (kFractionSteps - fy);
            const int w01 = (kFractionSteps - fx) * fy;
            const int w11 = fx * fy;
            for (int c = 0; c < 3; ++c) {
                const int v = top[sx][c] * w00 + top[x1][c] * w10 + bottom[sx][c] * w01 + bottom[x1][c] * w11;
                out[x][c] = static_cast<uint8_t>(v / kWeightSum);
            }
        }
    }
}

int Fisheye2JinWei_Horital(int n, cv::Mat* images, const char* folder) {
    return remapEach(ChartFamily::kLens, n, images, folder);
}

int FisheyeToSpherical_Chart_Thread(int i, cv::Mat* images, const char* folder) {
    return remapThroughChart(ChartFamily::kLens, i, images[i], folder);
}

int TopFisheyeToPlane(int n, cv::Mat* images, const char* folder) {
    return remapEach(ChartFamily::kTop, n, images, folder);
}

int TopFisheyeToPlane_Thread(int i, cv::Mat* image, const char* folder) {
    const int code = remapThroughChart(ChartFamily::kTop, i, *image, folder);
    if (code != 0) image->release();
    return code;
}
