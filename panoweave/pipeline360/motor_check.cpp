// The motor rotation check of a lens row turned by a servo: at every seam
// the two neighbouring lens bands should show the same scene; a band that
// lies too far left means the motor did not turn as far as it should.
#include "pipeline360/motor_check.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "calibration/calibration_api.h"
#include "imagecore/debug_folders.h"
#include "imagecore/iplimage_frame_conv.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/chart_colour_remap.h"
#include "tables/stitch_handles.h"

namespace {

char motorReport[kMotorReportBytes];

// Estimate window: matches less than 500 columns and 20 rows apart count,
// and one is enough.
constexpr double kMostColumnsApart = 500.0;
constexpr double kMostRowsApart = 20.0;
constexpr double kFewestMatchesExcluded = 0.5;
// The seam lines sit this many columns left of each seam.
constexpr int kSeamLineOffset = 10;

// Band names in the debug folder: "<seam>左(待融合).jpg" (left, "to be
// fused") and "<seam>右(待融合).jpg" (right), GBK bytes.
constexpr const char* kLeftBandSuffix = "\xD7\xF3(\xB4\xFD\xC8\xDA\xBA\xCF).jpg";
constexpr const char* kRightBandSuffix = "\xD3\xD2(\xB4\xFD\xC8\xDA\xBA\xCF).jpg";

bool recordUsable(const _interface_rgb_bilinear* h) {
    return h != nullptr && h->head.count >= 1 && h->head.count <= kMaxChartCameras && h->head.height > 0;
}

// Lens's chart columns [first, first + 2w) over the panorama's rows, when
// they lie inside a loaded chart of that lens.
bool bandInsideChart(const _FinalChartXiShuAndZuoBiao_t& chart, int64_t first, int64_t columns, int64_t rows) {
    return chart.entries != nullptr && first >= 0 && first + columns <= chart.width_out && rows <= chart.height_out;
}

// The lens's band remapped through its chart into a 2w x H picture.
cv::Mat seamBand(_interface_rgb_bilinear* h, unsigned char** pictures, int* strides, int lens, int first, int w) {
    const int rows = h->head.height;
    cv::Mat band = cv::Mat::zeros(rows, 2 * w, CV_8UC3);
    YanseNewWay_2Tou_360_biLinear = 0;
    Get_Part_Img_Multi_bilinear_multiCore_2019(&h->charts[lens], pictures[lens], strides[lens], {0, first, 2 * w, rows},
                                               band.data, static_cast<int>(band.step), {0, 0, 2 * w, rows}, 1.0f, 1.0f,
                                               1.0f, 0, 4);
    return band;
}

void checkSeam(_interface_rgb_bilinear* h, unsigned char** pictures, int* strides, int seam, int w) {
    const int next = seam + 1 < h->head.count ? seam + 1 : 0;
    const CylinderSeam& pair = h->head.seams[seam];
    const int64_t firstA = int64_t{pair.seamA} - w, firstB = int64_t{pair.seamB} - w;
    if (pictures[seam] == nullptr || pictures[next] == nullptr ||
        !bandInsideChart(h->charts[seam], firstA, 2 * int64_t{w}, h->head.height) ||
        !bandInsideChart(h->charts[next], firstB, 2 * int64_t{w}, h->head.height))
        return;
    cv::Mat left = seamBand(h, pictures, strides, seam, static_cast<int>(firstA), w);
    cv::Mat right = seamBand(h, pictures, strides, next, static_cast<int>(firstB), w);
    const std::string prefix = std::string(kFusionDebugFolder) + std::to_string(seam);
    writeImageFile(prefix + kLeftBandSuffix, left);
    writeImageFile(prefix + kRightBandSuffix, right);
    int moveX = 0, moveY = 0;
    const double matches = calc_movement_orb_Core(seam, left, right, moveX, moveY, kMostColumnsApart, kMostRowsApart,
                                                  kFewestMatchesExcluded);
    appendMotorLine(motorReport, sizeof motorReport, {seam, moveX, moveY, static_cast<int>(matches)});
}

}  // namespace

void appendMotorLine(char* report, size_t reportBytes, const MotorSeamShift& shift) {
    if (report == nullptr || reportBytes == 0) return;
    const size_t used = strnlen(report, reportBytes - 1);
    report[used] = '\0';
    const char* tag = shift.moveX < kMotorMostLeftShift ? "(MotorBad)" : "-";
    std::snprintf(report + used, reportBytes - used, " %d:moveX:%d moveY:%d PointNum:%d %s\n", shift.seam, shift.moveX,
                  shift.moveY, shift.matches, tag);
}

int FenXiDuojiIsRotateRight(_interface_rgb_bilinear* h, unsigned char** pictures, int* strides, int w, int) {
    std::memset(motorReport, 0, sizeof motorReport);
    guardedVoid([&] {
        if (!recordUsable(h) || pictures == nullptr || strides == nullptr || w <= 0) return;
        for (int seam = 0; seam < h->head.count; ++seam) checkSeam(h, pictures, strides, seam, w);
    });
    return 0;
}

char* Getweiyi_aboutDuoji() { return motorReport; }

int PLotLineAndWriteText(_interface_rgb_bilinear* h, unsigned char* pano, int stride) {
    guardedVoid([&] {
        if (!recordUsable(h) || pano == nullptr || h->head.width <= 0 || int64_t{stride} < int64_t{h->head.width} * 3)
            return;
        const int width = h->head.width, height = h->head.height;
        cv::Mat picture(height, width, CV_8UC3, pano, static_cast<size_t>(stride));
        int64_t x = 0, previous = h->head.seams[h->head.count - 1].seamB;
        for (int i = 0; i < h->head.count; ++i) {
            x += h->head.seams[i].seamA - previous;
            previous = h->head.seams[i].seamB;
            const int64_t column = x - kSeamLineOffset;
            if (column < 0 || column >= width) continue;
            const int c = static_cast<int>(column);
            cv::line(picture, {c, 0}, {c, height - 1}, cv::Scalar(0, 0, 255), 2, cv::LINE_8);
        }
        cv::putText(picture, motorReport, {100, 100}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar(0, 0, 250), 2,
                    cv::LINE_8);
    });
    return 0;
}
