// Half-sphere tools: band charts of a warped rig, a band of an index chart,
// the polar view (see chart_tools_api.h and half_sphere_charts.h).
#include "tables/half_sphere_charts.h"

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "imagecore/spline.h"
#include "tables/chart_files.h"
#include "tables/chart_tools_api.h"

namespace {

// Warp position of a pixel without source: fails every range test of the union.
constexpr float kFarOut = 1e35f;

/* The stitch-dialog writers of the band charts and the shared-area columns.
 * This system has no stitch dialog: they write nothing. */
void write_chartDlg_InStitchCPP(const _FinalChart_t* /*chart*/, const char* /*dir*/, int /*index*/, bool /*flag*/) {}
void writeAliginment_vector(const char* /*dir*/, const std::vector<int>& /*columns*/) {}

// Every camera counted by corners needs a mask and both maps: an 8-bit single-channel mask, and
// 32-bit float maps of the mask's size. bandChart reads the maps with at<float> at mask positions,
// so this check keeps those reads in bounds. Masks or maps beyond the count of corners are not
// checked.
bool warpLayoutUsable(const HalfSphereBandRequest& r) {
    const size_t cameras = r.corners.size();
    if (r.masks.size() < cameras || r.xmaps.size() < cameras || r.ymaps.size() < cameras) return false;
    for (size_t k = 0; k < cameras; ++k) {
        const cv::Mat &mask = r.masks[k], &xmap = r.xmaps[k], &ymap = r.ymaps[k];
        if (mask.type() != CV_8UC1 || xmap.type() != CV_32FC1 || ymap.type() != CV_32FC1 ||
            xmap.size() != mask.size() || ymap.size() != mask.size())
            return false;
    }
    return true;
}

// Pairs may be null only when there are no entries, and the band must hold at least one row. The
// band is not checked against the panorama: rows outside a camera are skipped in bandChart.
bool requestUsable(const HalfSphereBandRequest& r) {
    return r.entryCount >= 0 && r.entryCount <= kMaxHalfSpherePairEntries &&
           (r.pairs != nullptr || r.entryCount == 0) && r.chart != nullptr && r.chart->map != nullptr &&
           r.firstRow <= r.lastRow && warpLayoutUsable(r);
}

// trunc(single-precision sum / count); 0 for an empty list.
int meanColumn(const std::vector<float>& xs) {
    if (xs.empty()) return 0;
    float sum = 0;
    for (float x : xs) sum += x;
    return static_cast<int>(sum / static_cast<float>(xs.size()));
}

// Each pair gets fresh lists because the collectors only append. With an odd entryCount the last
// entry has no partner and stays 0. For example, with 5 entries, pairs 0 and 1 fill columns 0 to 3
// and column 4 stays 0. A pair with no shared pixel also gives 0 from meanColumn.
std::vector<int> sharedAreaColumns(const HalfSphereBandRequest& r) {
    std::vector<int> columns(static_cast<size_t>(r.entryCount), 0);
    for (int pair = 0; pair < r.entryCount / 2; ++pair) {
        std::vector<float> xa, ya, xb, yb;
        Return_x_yInMaskCordinateWith2ImageIndex(xa, ya, xb, yb, pair, r.pairs, r.corners, r.masks, r.roi, r.xmaps,
                                                 r.ymaps);
        // xa holds camera a's local x positions (the mask-coordinate variant), so this is the mean
        // column of the shared area in a's warped picture.
        columns[2 * pair] = meanColumn(xa);
        columns[2 * pair + 1] = meanColumn(xb);
    }
    return columns;
}

// Camera k's nearest chart of the band; a record with a null table when there is no room.
_FinalChart_t bandChart(const HalfSphereBandRequest& r, int k) {
    const cv::Mat &mask = r.masks[k], &xmap = r.xmaps[k], &ymap = r.ymaps[k];
    // The row count is 64-bit so that extreme firstRow and lastRow values cannot overflow int.
    const int64_t rows = int64_t{r.lastRow} - r.firstRow + 1;
    _FinalChart_t out{r.chart->srcWidth, r.chart->srcHeight, mask.cols, static_cast<int32_t>(rows), nullptr};
    // The chart is as wide as camera k's own warped picture (mask.cols), not the panorama, and one
    // row high per band row.
    const uint64_t cells = rows <= INT32_MAX ? chartTableBytes(mask.cols, out.height_out, 1) : 0;
    out.entries = static_cast<uint16_t*>(allocateChartTable(cells * kNearestEntryBytes));
    if (out.entries == nullptr) return out;
    std::vector<float> warp;
    try {
        // Every pair starts at kFarOut. A band row outside the camera, or a pixel with a zero mask
        // byte, keeps it, and the union then gives it (0xFFFF, 0xFFFF).
        warp.assign(static_cast<size_t>(cells) * 2, kFarOut);
    } catch (const std::bad_alloc&) {
        FreefinalChart(&out, 1);
        return out;
    }
    // A roi-relative band row firstRow + j lies at local row firstRow + j - dy. For example,
    // corner.y 120, roi.y 100 and firstRow 30 give dy 20, so band row 0 reads local row 10.
    const int64_t dy = int64_t{r.corners[k].y} - r.roi.y;
    for (int j = 0; j < out.height_out; ++j) {
        const int64_t local = r.firstRow + j - dy;
        if (local < 0 || local > mask.rows - 1) continue;
        const int row = static_cast<int>(local);
        // Row j of the pair list starts at j x cols x 2 floats.
        float* pairs = warp.data() + static_cast<size_t>(j) * mask.cols * 2;
        for (int c = 0; c < mask.cols; ++c) {
            if (mask.at<uchar>(row, c) == 0) continue;
            pairs[2 * c] = xmap.at<float>(row, c);
            pairs[2 * c + 1] = ymap.at<float>(row, c);
        }
    }
    // The union does not touch the header, so the float chart's source size and the band size set
    // above stay in out.
    UnionTheFinalMat(r.chart, warp.data(), &out);
    return out;
}

bool indexChartUsable(const _FinalChartImgIndex_t* chart) {
    return chart != nullptr && chart->coordinates != nullptr && chart->cameras != nullptr && chart->width >= 1 &&
           chart->height >= 1;
}

// Swaps rows a and b of a plane of rowBytes bytes a row.
void swapRows(unsigned char* plane, size_t rowBytes, int a, int b) {
    // a and b must differ, or the ranges overlap. FlipChart5Cam only passes j < height - 1 - j.
    std::swap_ranges(plane + a * rowBytes, plane + (a + 1) * rowBytes, plane + b * rowBytes);
}

void copyRows(const unsigned char* from, unsigned char* to, size_t rowBytes, int firstRow, int rows) {
    // Rows firstRow .. firstRow + rows - 1 of the source are contiguous, so one copy moves the
    // whole band.
    std::memcpy(to, from + static_cast<size_t>(firstRow) * rowBytes, static_cast<size_t>(rows) * rowBytes);
}

}  // namespace

// Frees the tables of every chart still held. Copying is deleted so that only one record frees
// them.
HalfSphereBand::~HalfSphereBand() { FreefinalChart(charts.data(), static_cast<int>(charts.size())); }

bool makeHalfSphereBand(const HalfSphereBandRequest& request, HalfSphereBand* band) {
    // The shared-area columns are made first, then one chart per camera, in corners order.
    if (band == nullptr || !requestUsable(request)) return false;
    band->columns = sharedAreaColumns(request);
    for (int k = 0; k < static_cast<int>(request.corners.size()); ++k) {
        band->charts.push_back(bandChart(request, k));
        if (band->charts.back().entries == nullptr) {
            // The charts made so far are freed and both vectors cleared, so the destructor does
            // not free them again.
            FreefinalChart(band->charts.data(), static_cast<int>(band->charts.size()));
            band->charts.clear();
            band->columns.clear();
            return false;
        }
    }
    return true;
}

// Returns -1 when the request is refused, else 0. sizes is not read, and the band's destructor
// frees the charts on return.
int Make180Chart(const unsigned char* pairs, int entryCount, const std::vector<cv::Point>& corners,
                 const std::vector<cv::Size>& /*sizes*/, const std::vector<cv::Mat>& masks, cv::Rect roi,
                 const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const commYSChart* chart,
                 int firstRow, int lastRow, const char* dir) {
    HalfSphereBand band;
    if (!makeHalfSphereBand({pairs, entryCount, corners, masks, roi, xmaps, ymaps, chart, firstRow, lastRow}, &band))
        return -1;
    writeAliginment_vector(dir, band.columns);
    for (size_t k = 0; k < band.charts.size(); ++k)
        write_chartDlg_InStitchCPP(&band.charts[k], dir, static_cast<int>(k), true);
    return 0;
}

// Coordinates take width x 4 bytes a row (two int16 a pixel) and cameras width bytes. With height
// 5, rows 0↔4 and 1↔3 are swapped and row 2 stays.
void FlipChart5Cam(_FinalChartImgIndex_t* chart) {
    if (!indexChartUsable(chart)) return;
    const size_t width = static_cast<size_t>(chart->width);
    for (int j = 0; j < chart->height / 2; ++j) {
        swapRows(reinterpret_cast<unsigned char*>(chart->coordinates), width * 4, j, chart->height - 1 - j);
        swapRows(chart->cameras, width, j, chart->height - 1 - j);
    }
}

bool ClipTopBottomChart5CamAndFlip(const _FinalChartImgIndex_t* src, _FinalChartImgIndex_t* dst, bool flip,
                                   int firstRow, int lastRow) {
    // The band firstRow..lastRow is inclusive and must lie within the source's rows. For example,
    // height 10, firstRow 2 and lastRow 5 give 4 rows.
    if (!indexChartUsable(src) || dst == nullptr || firstRow < 0 || firstRow > lastRow || lastRow > src->height - 1)
        return false;
    const int rows = lastRow - firstRow + 1;
    const uint64_t cells = chartTableBytes(src->width, rows, 1);
    auto* coordinates = static_cast<unsigned char*>(allocateChartTable(cells * 4));
    auto* cameras = static_cast<unsigned char*>(allocateChartTable(cells));
    // When either allocation fails, both are released and dst is not written.
    if (coordinates == nullptr || cameras == nullptr) {
        mem_free(coordinates);
        mem_free(cameras);
        return false;
    }
    const size_t width = static_cast<size_t>(src->width);
    copyRows(reinterpret_cast<const unsigned char*>(src->coordinates), coordinates, width * 4, firstRow, rows);
    copyRows(src->cameras, cameras, width, firstRow, rows);
    *dst = {src->srcWidth, src->srcHeight,   src->width, rows, reinterpret_cast<int16_t*>(coordinates),
            cameras,       src->cameraCount, 0};
    if (flip) FlipChart5Cam(dst);
    return true;
}

IplImage* DoFisheyeThroughJINGWEIImage(const IplImage* src, int angle) {
    if (src == nullptr || src->nChannels != 3 || src->depth != IPL_DEPTH_8U || src->imageData == nullptr)
        return nullptr;
    const int W = src->width, H = src->height;
    // R = W / 2π is the disc radius, and D = 2·trunc(R). For example, W 1000 gives R ≈ 159.15, D
    // 318 and centre 159; a pixel is drawn only when its distance to the centre is below R.
    const double R = W / (2 * CV_PI);
    const int D = 2 * static_cast<int>(R);
    if (D < 2 || H < 1) return nullptr;
    // The caller owns the returned image and releases it with cvReleaseImage. Pixels not drawn
    // stay black from cvZero.
    IplImage* view = cvCreateImage(cvSize(D, D), IPL_DEPTH_8U, 3);
    cvZero(view);
    const int c = D / 2;
    const double tilt = angle / 180.0 * CV_PI;
    for (int i = 0; i < D; ++i) {
        auto* out = reinterpret_cast<unsigned char*>(view->imageData + static_cast<size_t>(i) * view->widthStep);
        for (int j = 0; j < D; ++j) {
            const double dx = j - c, dy = i - c, d2 = dx * dx + dy * dy;
            if (!(d2 < R * R)) continue;
            const double theta = std::min(std::max(2 * std::atan(std::min(std::sqrt(d2), R) / R), 0.0), CV_PI / 2);
            // At the centre theta is 0, so v ≤ 0 with tilt 0 and the pixel stays black. At r =
            // R·tan(π/8), theta = π/4, v ≈ 1.0996, and v / 2π ≈ 0.175, so with W 1000 this gives k
            // = 174.
            const double v = 1.4 * (theta - tilt);
            if (!(v > 0)) continue;
            const int k = static_cast<int>(std::min(std::max(v / (2 * CV_PI), 0.0), 1.0) * (W - 1));
            if (k > H - 1) continue;
            const double phi = GetFia(dx, dy);
            const int column = static_cast<int>(std::min(std::max(phi / (2 * CV_PI), 0.0), 1.0) * (W - 1));
            const auto* pixel = reinterpret_cast<const unsigned char*>(
                src->imageData + static_cast<size_t>(H - 1 - k) * src->widthStep + static_cast<size_t>(column) * 3);
            std::memcpy(out + static_cast<size_t>(j) * 3, pixel, 3);
        }
    }
    return view;
}
