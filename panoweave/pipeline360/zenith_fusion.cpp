/* Zenith (top) fusion of the four-lens rig (pipeline360_api.h): the two top
 * lenses are remapped into two square top views and joined into the zenith
 * record's plane picture by optical flow across its centre line; the top
 * strip made from that plane is then joined to the panorama's top rows by
 * optical flow across a horizontal band. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/imgproc.hpp>

#include "blending/flow_store.h"
#include "blending/older_flow.h"
#include "imagecore/array_image.h"
#include "imagecore/debug_folders.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/memory.h"
#include "imagecore/rotate.h"
#include "imagecore/stitching_settings.h"
#include "metadata/whole_file.h"
#include "metadata/work_paths.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/worker_failures.h"
#include "pipeline360/zenith_fusion.h"
#include "tables/chart_colour_remap.h"
#include "tables/stitch_handles.h"

namespace {

constexpr int kPlaneFlowSlot = 12;
constexpr int kStripFlowSlot = 11;

// Debug file names under the fusion debug folder. The Chinese words are GBK
// bytes: "(顶部1)对齐整形" and "(顶部2)对齐整形" (top, pass 1 and 2,
// alignment) and "(融合结果)" (fused result).
constexpr const char* kViewZeroName = "%sDing00.jpg";
constexpr const char* kViewOneName = "%sDing01.jpg";
constexpr const char* kPlaneName = "%sDingbuHe.jpg";
constexpr const char* kPlaneAlignmentName =
    "%s(\xB6\xA5\xB2\xBF"
    "1)\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt";
constexpr const char* kStripLeftName = "%sGL_left.jpg";
constexpr const char* kStripRightName = "%sGL_righ.jpg";
constexpr const char* kStripResultName = "%s%d(\xC8\xDA\xBA\xCF\xBD\xE1\xB9\xFB).jpg";
constexpr const char* kStripAlignmentName =
    "%s(\xB6\xA5\xB2\xBF"
    "2)\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt";

bool debugWanted() { return ReldDPAnalyze != 0; }

std::string debugPath(const char* pattern) {
    char path[kWorkPathSize];
    const int length = std::snprintf(path, sizeof path, pattern, kFusionDebugFolder, kStripFlowSlot);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return {};
    return path;
}

// Debug files are a help, not a result: one that cannot be written is skipped.
void writeDebugPicture(const char* pattern, const cv::Mat& picture) {
    const std::string path = debugPath(pattern);
    if (!path.empty()) writeImageFile(path, picture);
}

void writeAlignmentText(const char* pattern, int shift, int overlap) {
    const std::string path = debugPath(pattern);
    char text[96];
    const int length = std::snprintf(text, sizeof text, "shift:  %d \r\nchonghequyu:  %d", shift, overlap);
    if (!path.empty() && length > 0) pw_writeWholeFile(path.c_str(), text, static_cast<size_t>(length));
}

// Resets a flow slot when it goes out of scope, so every return path frees it.
class FlowSlotLease {
public:
    explicit FlowSlotLease(int slot) : slot_(slot) { init_mem_single(slot_); }
    ~FlowSlotLease() { init_mem_single(slot_); }
    FlowSlotLease(const FlowSlotLease&) = delete;
    FlowSlotLease& operator=(const FlowSlotLease&) = delete;

private:
    int slot_;
};

// Plane geometry of pass 1: o = 2h, a = R - h - s, b = o + 2s.
struct PlaneBand {
    int overlap;
    int shift;
    int left;
    int band;
};

bool chartHasOutput(const _FinalChartXiShuAndZuoBiao_t& chart) {
    return chart.entries != nullptr && chart.width_out > 0 && chart.height_out > 0;
}

// The record describes a plane the pass can fill: two top lenses, top charts
// of one size, a plane picture of 2R columns at least as tall as the views,
// and a band that fits inside the plane.
// Two top lenses whose charts have one output size.
bool twoMatchingTopCharts(const _ForDingBu2MuPinjie& rec) {
    const _FinalChartXiShuAndZuoBiao_t& c0 = rec.topCharts[0];
    const _FinalChartXiShuAndZuoBiao_t& c1 = rec.topCharts[1];
    return rec.cameraCount == kZenithTopCharts && c0.width_out == c1.width_out && c0.height_out == c1.height_out;
}

bool planeBandOf(const _ForDingBu2MuPinjie& rec, PlaneBand& geometry) {
    if (!twoMatchingTopCharts(rec) || rec.planeImage == nullptr) return false;
    const _FinalChartXiShuAndZuoBiao_t& c0 = rec.topCharts[0];
    if (!chartHasOutput(c0) || !chartHasOutput(rec.topCharts[1])) return false;
    const cv::Mat& plane = *rec.planeImage;
    const int64_t planeWidth = 2 * static_cast<int64_t>(rec.planeHalfSize);
    if (plane.type() != CV_8UC3 || rec.planeHalfSize < 1 || plane.cols < planeWidth) return false;
    if (plane.rows < c0.height_out || c0.width_out < planeWidth) return false;
    geometry.overlap = 2 * rec.seamHalfBand;
    geometry.shift = rec.seamMargin;
    geometry.left = rec.planeHalfSize - rec.seamHalfBand - rec.seamMargin;
    geometry.band = geometry.overlap + 2 * geometry.shift;
    return rec.seamHalfBand > 0 && rec.seamMargin > 0 && geometry.left >= 0;
}

cv::Mat remapTopView(_ForDingBu2MuPinjie& rec, unsigned char* picture, int stride, int lens) {
    _FinalChartXiShuAndZuoBiao_t& chart = rec.topCharts[lens];
    cv::Mat view = cv::Mat::zeros(chart.height_out, chart.width_out, CV_8UC3);
    const ReldRect rect = cvReld_Rect(0, 0, chart.width_out, chart.height_out);
    Get_Part_Img_Multi_bilinear_multiCore_2019(&chart, picture, stride, rect, view.data, static_cast<int>(view.step),
                                               rect, 1.0f, 1.0f, 1.0f, lens, 4);
    return view;
}

void drawPlaneDebugLines(cv::Mat& plane, const PlaneBand& geometry) {
    const int centre = plane.cols / 2;
    const int half = geometry.overlap / 2;
    const int bottom = plane.rows - 1;
    const cv::Scalar black(0, 0, 0);
    cv::line(plane, {centre, 0}, {centre, bottom}, cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
    for (int column : {centre - half, centre + half, centre - half - geometry.shift, centre + half + geometry.shift})
        cv::line(plane, {column, 0}, {column, bottom}, black, 1, cv::LINE_AA);
}

void fusePlane(unsigned char** pictures, int* strides, _ForDingBu2MuPinjie& rec, int flowMode, const char* folder) {
    PlaneBand g{};
    if (pictures == nullptr || strides == nullptr || !planeBandOf(rec, g)) return;
    if (pictures[0] == nullptr || pictures[1] == nullptr) return;
    const FlowSlotLease lease(kPlaneFlowSlot);
    const cv::Mat v0 = remapTopView(rec, pictures[0], strides[0], 0);
    const cv::Mat v1 = remapTopView(rec, pictures[1], strides[1], 1);
    if (debugWanted()) {
        writeDebugPicture(kViewZeroName, v0);
        writeDebugPicture(kViewOneName, v1);
    }
    const cv::Mat a = v0.colRange(g.left, g.left + g.overlap + g.shift).clone();
    const cv::Mat b = v1.colRange(g.left + g.shift, g.left + g.shift + g.overlap + g.shift).clone();
    cv::Mat fused, flowX, flowY;
    const int code = kaOpticalFlowWarp_top(kPlaneFlowSlot, a, b, g.shift, g.overlap, fused, flowX, flowY, 0,
                                           static_cast<OlderFlowMode>(flowMode), folder);
    throwIfWarpFailed(kPlaneFlowSlot, code);
    if (fused.type() != CV_8UC3 || fused.rows != v0.rows || fused.cols != g.band) return;
    cv::Mat plane = rec.planeImage->rowRange(0, v0.rows);
    v0.colRange(0, g.left).copyTo(plane.colRange(0, g.left));
    fused.copyTo(plane.colRange(g.left, g.left + g.band));
    const int right = 2 * g.left + g.band;
    v1.colRange(g.left + g.band, right).copyTo(plane.colRange(g.left + g.band, right));
    if (!debugWanted()) return;
    cv::Mat whole = rec.planeImage->colRange(0, right);
    drawPlaneDebugLines(whole, g);
    writeDebugPicture(kPlaneName, whole);
    writeAlignmentText(kPlaneAlignmentName, g.shift, g.overlap);
}

// Geometry of pass 2 over the rotated strip of W columns.
struct StripBand {
    int width;    // W: the strip's rows in the panorama
    int overlap;  // 2e
    int shift;    // s2
    int kept;     // d
};

int roundUpToFour(int value) { return (value + 3) & ~3; }

bool stripBandOf(const _ForDingBu2MuPinjie& rec, int stripRows, StripBand& g) {
    const int span = rec.angleSpan2;
    if (!twoMatchingTopCharts(rec) || span < 4 || stripRows < 1) return false;
    const int e = roundUpToFour(static_cast<int>((static_cast<int64_t>(span / 4) * stripRows / span) / 2));
    g.width = stripRows;
    g.overlap = 2 * e;
    const double byRule = (stripRows - g.overlap) * 0.6;
    g.shift = roundUpToFour(g.overlap <= byRule ? g.overlap : static_cast<int>(byRule));
    g.kept = stripRows - g.overlap - g.shift;
    return e > 0 && g.shift > 0 && g.kept >= 0;
}

// The strip fits the panorama: same width, the band's W + s2 rows inside.
bool stripFitsPanorama(const cv::Mat& strip, const StripBand& g, int panoRows, int panoCols) {
    return strip.type() == CV_8UC3 && strip.cols <= panoCols && strip.cols > 0 &&
           static_cast<int64_t>(g.width) + g.shift <= panoRows;
}

// The panorama rows that the strip's band meets, turned into the strip's frame.
cv::Mat panoramaBand(const cv::Mat& pano, const StripBand& g, int columns) {
    const int first = g.shift + g.kept;
    cv::Mat band = pano(cv::Rect(0, first, columns, g.shift + g.overlap)).clone();
    myRotateAntiClockWise90(band);
    return band;
}

struct StripDebug {
    bool wanted;
};

// Steps shared by both pass-2 roads: fuses the rotated strip with the
// panorama band and returns the (W + s2) x strip-width replacement of the
// panorama's top, or an empty picture when the warp refuses (a warp that
// stopped on a failure throws).
cv::Mat fuseStripWithBand(const cv::Mat& strip, const cv::Mat& bandRotated, const StripBand& g, int flowMode,
                          const char* folder, StripDebug debug) {
    cv::Mat t = strip.clone();
    myRotateAntiClockWise90(t);
    cv::Mat z = cv::Mat::zeros(t.rows, g.kept + 2 * g.shift + g.overlap, CV_8UC3);
    t.colRange(0, g.kept).copyTo(z.colRange(0, g.kept));
    const cv::Mat left = t.colRange(g.kept, g.kept + g.shift + g.overlap).clone();
    t.release();
    if (debug.wanted) {
        writeDebugPicture(kStripLeftName, left);
        writeDebugPicture(kStripRightName, bandRotated);
    }
    cv::Mat fused, flowX, flowY;
    {
        const FlowSlotLease lease(kStripFlowSlot);
        const int code = kaOpticalFlowWarp_top(kStripFlowSlot, left, bandRotated, g.shift, g.overlap, fused, flowX,
                                               flowY, 0, static_cast<OlderFlowMode>(flowMode), folder);
        throwIfWarpFailed(kStripFlowSlot, code);
    }
    if (fused.type() != CV_8UC3 || fused.rows != z.rows || fused.cols > z.cols - g.kept) return {};
    fused.copyTo(z(cv::Rect(g.kept, 0, fused.cols, fused.rows)));
    matRotateClockWise90(z);
    if (debug.wanted) {
        cv::line(z, {0, z.rows - 3}, {z.cols - 1, z.rows - 3}, cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
        writeDebugPicture(kStripResultName, z);
        writeAlignmentText(kStripAlignmentName, g.shift, g.overlap);
    }
    return z;
}

void copyTop(const cv::Mat& top, cv::Mat& pano) { top.copyTo(pano(cv::Rect(0, 0, top.cols, top.rows))); }

// The temp panorama wrapped as a picture; the deleter frees the buffer.
using PanoramaBuffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

PanoramaBuffer readTempPanorama(int rows, int cols) {
    return PanoramaBuffer(ReadFinalImage_LIMITMEMORY(cols, rows), &std::free);
}

cv::Mat wrapPanorama(unsigned char* data, int rows, int cols) {
    return cv::Mat(rows, cols, CV_8UC3, data, static_cast<size_t>(cols) * 3);
}

unsigned char* fuseStripLimitMemory(const cv::Mat& strip, int panoRows, int panoCols, const _ForDingBu2MuPinjie& rec,
                                    int flowMode, const char* folder) {
    StripBand g{};
    if (!stripBandOf(rec, strip.rows, g) || !stripFitsPanorama(strip, g, panoRows, panoCols)) return nullptr;
    cv::Mat band;
    {
        PanoramaBuffer first = readTempPanorama(panoRows, panoCols);
        if (!first) return nullptr;
        band = panoramaBand(wrapPanorama(first.get(), panoRows, panoCols), g, strip.cols);
    }
    const cv::Mat top = fuseStripWithBand(strip, band, g, flowMode, folder, StripDebug{false});
    if (top.empty()) return nullptr;
    PanoramaBuffer second = readTempPanorama(panoRows, panoCols);
    if (!second) return nullptr;
    cv::Mat pano = wrapPanorama(second.get(), panoRows, panoCols);
    copyTop(top, pano);
    return second.release();
}

}  // namespace

bool zenithPlaneUsable(const _ForDingBu2MuPinjie& rec) {
    PlaneBand geometry{};
    return planeBandOf(rec, geometry);
}

cv::Mat zenithCapFromPlane(const _ForDingBu2MuPinjie& top) {
    cv::Mat cap = cv::Mat::zeros(top.mapHeight, top.mapWidth, CV_8UC3);
    if (top.sphereMapX == nullptr || top.sphereMapY == nullptr || top.planeImage == nullptr) return cap;
    const cv::Mat mapX(top.mapHeight, top.mapWidth, CV_32FC1, top.sphereMapX);
    const cv::Mat mapY(top.mapHeight, top.mapWidth, CV_32FC1, top.sphereMapY);
    cv::remap(*top.planeImage, cap, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return cap;
}

void ForK4DingBuFusion(unsigned char** pictures, int* strides, _ForDingBu2MuPinjie* rec, int flowMode, char* folder) {
    guardedWork([&] {
        if (rec != nullptr) fusePlane(pictures, strides, *rec, flowMode, folder);
    });
}

void ForK4DingBuFusionWithBigImg(const cv::Mat& topStrip, cv::Mat& pano, _ForDingBu2MuPinjie* rec) {
    guardedWork([&] {
        StripBand g{};
        if (rec == nullptr || pano.type() != CV_8UC3 || !stripBandOf(*rec, topStrip.rows, g)) return;
        if (!stripFitsPanorama(topStrip, g, pano.rows, pano.cols)) return;
        const cv::Mat band = panoramaBand(pano, g, topStrip.cols);
        const cv::Mat top = fuseStripWithBand(topStrip, band, g, OLDFLOW_COMPUTE, nullptr, StripDebug{debugWanted()});
        if (!top.empty()) copyTop(top, pano);
    });
}

unsigned char* ForK4DingBuFusionWithBigImg_LIMITMEMORY(const cv::Mat& topStrip, int panoRows, int panoCols,
                                                       _ForDingBu2MuPinjie* rec, int flowMode, char* folder) {
    unsigned char* result = nullptr;
    guardedWork([&] {
        if (rec != nullptr) result = fuseStripLimitMemory(topStrip, panoRows, panoCols, *rec, flowMode, folder);
    });
    return result;
}

void Ave_shift_chonghe_sameAsOpticalFlow(cv::Mat& A, cv::Mat& B, int shift, int overlap, cv::Mat& out) {
    guardedVoid([&] {
        const int width = shift + overlap;
        if (shift < 0 || overlap < 0 || A.rows != B.rows || A.type() != B.type()) return;
        if (A.cols < width || B.cols < width) return;
        cv::Mat joined = cv::Mat::zeros(A.rows, overlap + 2 * shift, A.type());
        A.colRange(0, shift).copyTo(joined.colRange(0, shift));
        cv::Mat middle = joined.colRange(shift, width);
        cv::addWeighted(A.colRange(shift, width), 0.5, B.colRange(0, overlap), 0.5, 0.0, middle);
        B.colRange(overlap, width).copyTo(joined.colRange(width, width + shift));
        out = joined;
    });
}
