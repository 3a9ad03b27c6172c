/* The two-lens calibration in the rectangle projection: each lens is
 * projected into a rectangle picture turned a quarter, and the two pictures
 * are joined at one seam column each, in the middle of their overlap. The
 * seams are the operator's (one scene point marked in both lenses) or the
 * stored "MatchNew.pa"; the set is the 28-byte two-lens head and one
 * bilinear chart per lens, made straight from the lens's rectangle map. */
#include <opencv2/core.hpp>

#include <cmath>

#include "calibration/calibration_codes.h"
#include "calibration/operator_window.h"
#include "calibration/ring_rig.h"
#include "imagecore/iplimage_frame_conv.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "tables/interface_heads.h"
#include "tables/param_files.h"

namespace {

constexpr int kRectangleLenses = 2;
constexpr int kRectangleModel = 0;
constexpr int kSeamValues = 4;  // column and row in lens 0's picture, then in lens 1's

// Seam columns in the two turned rectangle pictures, W wide and H high.
struct RectangleSeams {
    int c0;  // column of lens 0's picture on the seam
    int c1;  // column of lens 1's picture on it
    int width;
    int height;
    int stripWidth() const { return c0 + width - 1 - c1; }
    // Both seams inside their pictures and a strip of at least a column.
    bool usable() const { return c0 >= 0 && c0 <= width && c1 >= 0 && c1 < width && stripWidth() >= 1; }
};

// Lens i's record turned into a rectangle record: same source, circle and
// angles, no margins, 4h x (h x half field / 90 up to a multiple of 4).
void makeRectangleRecord(fisheyeC_t& lens, int h, double halfField) {
    const fisheyeC_t head = lens;
    lens = fisheyeC_t{};
    lens.srcWidth = head.srcWidth;
    lens.srcHeight = head.srcHeight;
    lens.centerX = head.centerX;
    lens.centerY = head.centerY;
    lens.radius = head.radius;
    lens.yaw = head.yaw;
    lens.pitch = head.pitch;
    lens.roll = head.roll;
    lens.width = 4 * h;
    lens.height = (static_cast<int>(h * halfField / 90) + 3) / 4 * 4;
}

int openRectangleLenses(RingRig& rig, double* coefficients, double halfField) {
    const int h = rig.lens(0).height / 2;
    for (int i = 0; i < kRectangleLenses; ++i) {
        fisheyeC_t& lens = rig.lens(i);
        makeRectangleRecord(lens, h, halfField);
        if (h < 1 || coefficients == nullptr) return kCalibTablesNotBuilt;
        if (i == 0)
            openFisheyeC_rectangle(&lens, kRectangleModel, coefficients, halfField);
        else
            JiaoZhengChartMake_1_Camera(&lens, kRectangleModel, coefficients, halfField);
        if (lens.floatMap == nullptr || NiShiZhengChart(&lens, 1) != 0) return kCalibTablesNotBuilt;
    }
    return 0;
}

int loadAndSavePictures(RingRig& rig, char** paths, const WorkFolder& folder) {
    for (int i = 0; i < kRectangleLenses; ++i) {
        if (const int code = rig.loadPicture(i, paths != nullptr ? paths[i] : nullptr, PictureLoad{true, true}))
            return code;
        CCalibration_r::SaveFrameAsJPG(rig.corrected(i), folder.rectangleLensPicture(i).c_str(), nullptr, nullptr);
    }
    return 0;
}

// A w x h piece of the frame from column x, row y (even positions and sizes).
frame_t* framePiece(const frame_t* frame, int x, int y, int w, int h) {
    frame_t* piece = allocframe(w, h, 1);
    if (piece != nullptr && frameCopy2D(frame, piece, x, y, w, h, 0, 0) != 0) {
        freeframe(piece);
        return nullptr;
    }
    return piece;
}

/* The operator's seam: one scene point in the right half of lens 0's
 * picture and the left half of lens 1's, both from row 3H / 8, H / 4 high. */
int chooseSeams(CCalibration_r& calib, RingRig& rig, RectangleSeams& seams, double* values) {
    const int w = seams.width, h = seams.height, y0 = 3 * h / 8;
    frame_t* left = framePiece(rig.corrected(0), w / 2, y0, w / 2, h / 4);
    frame_t* right = framePiece(rig.corrected(1), 0, y0, w / 2, h / 4);
    int pair[4] = {};
    const bool chosen = left != nullptr && right != nullptr && calib.ManualChoose2Point(left, right, pair);
    const bool made = left != nullptr && right != nullptr;
    freeframe(left);
    freeframe(right);
    if (!made) return kCalibTablesNotBuilt;
    if (!chosen) return kCalibCancelled;
    const int overlap = pair[2] + (w - (pair[0] + w / 2));
    seams.c0 = w - overlap / 2;
    seams.c1 = overlap / 2;
    const double chosenValues[kSeamValues] = {static_cast<double>(seams.c0), static_cast<double>(pair[1] + y0),
                                              static_cast<double>(seams.c1), static_cast<double>(pair[3] + y0)};
    for (int k = 0; k < kSeamValues; ++k) values[k] = chosenValues[k];
    return 0;
}

int readSeams(const char* folder, RectangleSeams& seams) {
    double values[kSeamValues] = {};
    if (const int code = Read_doubleNewWay(values, kSeamValues, folder)) return code;
    for (double v : values)
        if (!std::isfinite(v) || std::fabs(v) > 1e9) return kCalibTablesNotBuilt;
    seams.c0 = static_cast<int>(values[0]);
    seams.c1 = static_cast<int>(values[2]);
    return 0;
}

/* The joined picture: lens 0 up to c0 - s, the 2s columns around the seam
 * (left half from lens 0, right half from lens 1), lens 1 from c1 + s, with
 * s = c1 / 2. Nothing is saved when a piece leaves its picture. */
void saveJoinedPicture(RingRig& rig, const RectangleSeams& seams, const WorkPath& path) {
    const int s = seams.c1 / 2, w = seams.width, h = seams.height;
    const int leftColumns = seams.c0 - s, rightColumns = w - 1 - (seams.c1 + s);
    if (leftColumns < 0 || rightColumns < 0 || seams.c0 + s > w) return;
    const cv::Mat lens0 = pwcalib::bgrOfFrame(rig.corrected(0));
    const cv::Mat lens1 = pwcalib::bgrOfFrame(rig.corrected(1));
    if (lens0.empty() || lens1.empty()) return;
    cv::Mat joined(h, leftColumns + 2 * s + rightColumns, CV_8UC3, cv::Scalar::all(0));
    lens0.colRange(0, leftColumns).copyTo(joined.colRange(0, leftColumns));
    if (s > 0) {
        frame_t* a = framePiece(rig.corrected(0), seams.c0 - s, 0, 2 * s, h);
        frame_t* b = framePiece(rig.corrected(1), seams.c1 - s, 0, 2 * s, h);
        frame_t* blend = (a != nullptr && b != nullptr) ? LeftAndRight_Reld(a, b) : nullptr;
        const cv::Mat band = pwcalib::bgrOfFrame(blend);
        if (!band.empty()) band.copyTo(joined.colRange(leftColumns, leftColumns + 2 * s));
        freeframe(a);
        freeframe(b);
        freeframe(blend);
        if (band.empty()) return;
    }
    lens1.colRange(seams.c1 + s, seams.c1 + s + rightColumns).copyTo(joined.colRange(leftColumns + 2 * s, joined.cols));
    writeImageFile(path.c_str(), joined);
}

}  // namespace

int CCalibration_r::Calibration_360_VR_2TouVersion_NewWay(int mode, char** picturePaths, int lensCount,
                                                          double* forwardCoefficients, double* /*unusedInverse*/,
                                                          int fieldAngle, int* /*unusedProgress*/,
                                                          bool optimisedLensFiles, char* folder,
                                                          char* /*unusedResultFolder*/, bool /*unusedShow*/) {
    if (lensCount != kRectangleLenses) return kCalibCountOutOfRange;
    if (fieldAngle < 1 || fieldAngle > 359) return kCalibBadFieldAngle;
    const WorkFolder work(folder);
    RingRig rig(kRectangleLenses, nullptr);
    if (const int code = rig.readLenses(folder, optimisedLensFiles)) return code;
    if (const int code = openRectangleLenses(rig, forwardCoefficients, fieldAngle / 2.0)) return code;
    RectangleSeams seams{0, 0, rig.lens(0).width, rig.lens(0).height};
    if (mode != 0) {
        if (const int code = loadAndSavePictures(rig, picturePaths, work)) return code;
        double values[kSeamValues] = {};
        if (const int code = chooseSeams(*this, rig, seams, values)) return code;
        if (!seams.usable()) return kCalibTablesNotBuilt;
        if (const int code = replaceChartSetFile(work.newMatchParameters(), values, sizeof values)) return code;
    } else if (const int code = readSeams(folder, seams)) {
        return code;
    }
    if (!seams.usable()) return kCalibTablesNotBuilt;
    const fisheyeC_t& lens0 = rig.lens(0);
    const TwoLensHead head{kRectangleLenses, lens0.srcWidth, lens0.srcHeight, seams.stripWidth(),
                           lens0.height,     seams.c0,       seams.c1};
    if (const int code = writeTwoLensHead(folder, head)) return code;
    if (const int code = writeLensRecordCharts(rig, kRectangleLenses, folder, writeBilinearChartFiles)) return code;
    if (mode != 0) saveJoinedPicture(rig, seams, work.rectangleJoinedPicture());
    return 0;
}
