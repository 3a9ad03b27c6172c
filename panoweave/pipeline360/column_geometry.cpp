/* Panorama column geometry of an opened cylinder handle and the coarse map
 * from a lens picture to the panorama (pipeline360_api.h). */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "imagecore/inverse_lens.h"
#include "metadata/work_paths.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "tables/calibration_r.h"

namespace {

// Result of CalcMapFromJW2OriginImage for files or sizes it cannot use.
constexpr int kLensMapUnreadable = -17;
// Lens pixels between the nodes of the coarse map.
constexpr int kLensMapStep = 8;
// The most nodes a coarse map may have.
constexpr int64_t kMaxLensMapNodes = int64_t{1} << 24;

/* The column terms of an opened cylinder: n cameras, panorama W x H, the
 * seam pairs and chart widths, in 64-bit arithmetic. */
class CylinderColumns {
public:
    explicit CylinderColumns(const _interface_rgb_bilinear& c)
        : c_(c), n_(std::clamp(c.head.count, 0, kMaxChartCameras)) {}

    int cameras() const { return n_; }
    int64_t panoWidth() const { return c_.head.width; }
    int64_t panoHeight() const { return c_.head.height; }
    int64_t chartWidth(int i) const { return c_.charts[i].width_out; }
    int64_t seamA(int i) const { return c_.head.seams[i].seamA; }
    // seamB of the previous pair (of the last pair for camera 0).
    int64_t prev(int i) const { return c_.head.seams[i == 0 ? n_ - 1 : i - 1].seamB; }
    int64_t width(int i) const { return seamA(i) - prev(i); }
    // Panorama column at which camera i's band starts.
    int64_t start(int i) const {
        int64_t sum = 0;
        for (int k = 0; k < i; ++k) sum += width(k);
        return sum;
    }
    // The front shift s; the drivers turn every row left by W / 2 - s.
    int64_t frontShift() const { return seamA(n_ - 1) - chartWidth(n_ - 1) / 2; }
    int64_t rowTurn() const { return panoWidth() / 2 - frontShift(); }

private:
    const _interface_rgb_bilinear& c_;
    int n_;
};

int toIntOr(int64_t value, int fallback) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
               ? static_cast<int>(value)
               : fallback;
}

// The columns of an opened cylinder with at least one camera, else null.
const _interface_rgb_bilinear* cylinderWithCameras(const Stitching360* h) {
    const _interface_rgb_bilinear* cylinder = openedCylinderOf(h);
    return cylinder != nullptr && cylinder->head.count >= 1 ? cylinder : nullptr;
}

int lieOf90(const CylinderColumns& columns, int camera, double fov) {
    if (camera < 0 || camera >= columns.cameras() || columns.chartWidth(camera) < 2) return -1;
    if (!std::isfinite(fov) || fov <= 0) return -1;
    const double wc = static_cast<double>(columns.chartWidth(camera));
    const double t1 = (90 - fov / 2) * CV_PI / 180;
    const double t2 = CV_PI - t1;
    const double t = std::clamp(t2 + (t1 - t2) * static_cast<double>(columns.prev(camera)) / (wc - 1.0), t1, t2);
    const double degrees = std::trunc(180 * t / CV_PI);
    const double column = std::trunc(static_cast<double>(columns.start(camera)) + (degrees - 90) * wc / fov);
    if (!(column >= std::numeric_limits<int>::min() && column <= std::numeric_limits<int>::max())) return -1;
    return static_cast<int>(column);
}

// The 13 doubles of folder's "LenPara.para", when it holds them all.
bool readLenPara(const char* folder, double (&para)[13]) {
    char path[kWorkPathSize];
    if (!pw_formatPath(path, sizeof path, "%sLenPara.para", folder)) return false;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    const size_t read = std::fread(para, sizeof para, 1, file);
    std::fclose(file);
    return read == 1;
}

// Panorama point of lens pixel (x, y), or (-1, -1) when it shows none.
cv::Point2f lensToPanorama(const fisheyeC_t& lens, const double* inverse, double x, double y, int panoW, int panoH) {
    const cv::Point2f none(-1.f, -1.f);
    const double dx = x - lens.centerX, dy = y - lens.centerY;
    if (dx * dx + dy * dy > double(lens.radius) * lens.radius) return none;
    double u = 0, v = 0;
    if (GetMap_Angle_Fisheye_Non180(&lens, inverse, x, y, &u, &v) != 1) return none;
    if (u < 0) u += 2 * CV_PI;
    const double px = std::clamp(panoW - panoW * u / (2 * CV_PI), 0.0, panoW - 1.0);
    const double py = std::clamp(panoH - panoH * v / CV_PI, 0.0, panoH - 1.0);
    if (!std::isfinite(px) || !std::isfinite(py)) return none;
    return cv::Point2f(static_cast<float>(px), static_cast<float>(py));
}

int lensMap(cv::Mat* map, const char* folder, double* outValue, int panoW, int panoH) {
    double para[13];
    if (map == nullptr || folder == nullptr || panoW < 1 || panoH < 1 || !readLenPara(folder, para))
        return kLensMapUnreadable;
    fisheyeC_t lens{};
    CCalibration_r calibration;
    if (calibration.calibration_5VR_readParameters(folder, &lens, 1, true) == 0) return kLensMapUnreadable;
    const int rows = lens.srcHeight / kLensMapStep, cols = lens.srcWidth / kLensMapStep;
    if (rows < 1 || cols < 1 || int64_t{rows} * cols > kMaxLensMapNodes) return kLensMapUnreadable;
    cv::Mat nodes(rows, cols, CV_32FC2);
    const double* inverse = para + 6;
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        for (int r = range.start; r < range.end; ++r) {
            cv::Point2f* row = nodes.ptr<cv::Point2f>(r);
            for (int c = 0; c < cols; ++c)
                row[c] = lensToPanorama(lens, inverse, kLensMapStep * c, kLensMapStep * r, panoW, panoH);
        }
    });
    if (outValue != nullptr) *outValue = std::trunc(para[12]);
    *map = nodes;
    return 0;
}

}  // namespace

void Get_PartImg_width(Stitching360* h, int* widths) {
    const _interface_rgb_bilinear* cylinder = cylinderWithCameras(h);
    if (cylinder == nullptr || widths == nullptr) return;
    const CylinderColumns columns(*cylinder);
    for (int i = 0; i < columns.cameras(); ++i) widths[i] = toIntOr(columns.width(i), 0);
}

void Get_EVERY90_pos(Stitching360* h, unsigned short pos[][2]) {
    const _interface_rgb_bilinear* cylinder = cylinderWithCameras(h);
    if (cylinder == nullptr || pos == nullptr) return;
    const CylinderColumns columns(*cylinder);
    const int64_t w = columns.panoWidth();
    for (int i = 0; i < columns.cameras(); ++i) {
        int64_t c = columns.start(i) + columns.chartWidth(0) / 2 - columns.prev(i) - columns.rowTurn();
        if (c < 0) c += w;
        c = c < 2 ? 1 : std::min(c, w);
        pos[i][0] = static_cast<unsigned short>(c);
        pos[i][1] = static_cast<unsigned short>(columns.panoHeight() / 2);
    }
}

int Calc_lie_of_90(Stitching360* h, int camera, double fov) {
    const _interface_rgb_bilinear* cylinder = cylinderWithCameras(h);
    return cylinder != nullptr ? lieOf90(CylinderColumns(*cylinder), camera, fov) : -1;
}

int FirstLieOfFirstCam(Stitching360* h) {
    const _interface_rgb_bilinear* cylinder = cylinderWithCameras(h);
    if (cylinder == nullptr) return -1;
    const CylinderColumns columns(*cylinder);
    const int64_t w = columns.panoWidth();
    const int64_t heading = cylinder->topRepair.headingOffset;
    int64_t c = w - ((180 - heading) * w) / 360;
    c += columns.frontShift() - w / 2;
    return toIntOr(c >= 0 ? c : w + c, -1);
}

int CalcMapFromJW2OriginImage(cv::Mat* map, const char* folder, double* outValue, int panoW, int panoH) {
    return guardedCode([&] { return lensMap(map, folder, outValue, panoW, panoH); });
}
