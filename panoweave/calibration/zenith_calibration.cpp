/* Zenith repair of a four-lens ring: the ring's lenses look sideways, so
 * the top of the sphere is built from two opposite lenses (0 and 2) seen
 * straight up. Each gives a square top view; the two are joined at their
 * middle column and written as a top table set ("IF_DB.if" and the
 * "YSChart_DB_B_" charts) beside the ring's "IF.if" and charts. Also the
 * choosing of one key point near the top in two pictures, and the coverage
 * view of a lens record. */
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/calibration_codes.h"
#include "calibration/calibration_folders.h"
#include "calibration/operator_window.h"
#include "calibration/ring_rig.h"
#include "calibration/room_targets.h"
#include "imagecore/window.h"
#include "imagecore/zenith_patch.h"
#include "metadata/work_folder.h"
#include "pipeline8k/zenith.h"
#include "stitchers/zenith_repair.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "tables/stitch_handles.h"

double g_dingANGLE_bet_2_cams = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTopViews = 2;
constexpr int kRingLenses = 4;
constexpr int kSeamColumns = 2 * kRingLenses;
constexpr int kLargestConeDeg = 30;
constexpr int kKeyPointConeDeg = 15;
constexpr int kMinRedPixels = 300;
constexpr int kKeyPointScale = 4;  // the rig test folder's pictures are a quarter of the size
constexpr int kCrossArm = 6;
constexpr int kKeyPointWaitMs = 500;
constexpr int kAutomaticKeyPointNotFound = -1;
constexpr int kKeyPointFileNotWritten = -2;
constexpr int kTestKeyPointFileNotWritten = -3;

double radians(double degrees) { return degrees * kPi / 180.0; }

/* The seam columns of a four-lens ring as the zenith repair walks them:
 * column 2i is where lens i's band begins (the previous seam's column in
 * lens i), column 2i + 1 where it ends; their angles by the column rule. */
struct RingSectors {
    int columns[kSeamColumns];
    int angles[kSeamColumns];
    int spans[kRingLenses];
    int total;
};

// false when the head is not a four-lens ring or its bands span nothing.
bool ringSectors(const CylinderHead& head, int chartWidth, int fieldAngle, RingSectors* s) {
    if (head.count != kRingLenses) return false;
    int previous = head.seams[kRingLenses - 1].seamB;
    s->total = 0;
    for (int i = 0; i < kRingLenses; ++i) {
        s->columns[2 * i] = previous;
        s->columns[2 * i + 1] = head.seams[i].seamA;
        previous = head.seams[i].seamB;
        s->spans[i] = s->columns[2 * i + 1] - s->columns[2 * i];
        s->total += s->spans[i];
    }
    for (int k = 0; k < kSeamColumns; ++k) s->angles[k] = zenithColumnAngleDeg(s->columns[k], chartWidth, fieldAngle);
    return s->total > 0;
}

// The angular width of sector i: from the end of lens i to the start of the next lens's band, about the middle.
void setSectorWidths(const RingSectors& s, int chartWidth, double* widths) {
    const int middle = chartWidth / 2;
    for (int i = 0; i < kRingLenses; ++i) {
        const int end = s.columns[2 * i + 1], next = s.columns[(2 * i + 2) % kSeamColumns];
        widths[i] = static_cast<double>((end - middle) + (middle - next)) * 360.0 / s.total;
    }
}

// A top-view record of a lens: its picture geometry, a square output, no tables.
fisheyeC_t topRecordOf(const fisheyeC_t& lens, int side) {
    fisheyeC_t top{};
    top.srcWidth = lens.srcWidth;
    top.srcHeight = lens.srcHeight;
    top.width = side;
    top.height = side;
    top.centerX = lens.centerX;
    top.centerY = lens.centerY;
    top.radius = lens.radius;
    top.yaw = lens.yaw;
    top.pitch = lens.pitch;
    top.roll = lens.roll;
    return top;
}

// The cone round the zenith that both top lenses cover, at most 30 degrees.
int sharedCone(const fisheyeC_t* lenses) {
    int cone = kLargestConeDeg;
    for (int i = 0; i < kTopViews; ++i) cone = std::min(cone, QiuQuZhuiJiaoDu_fun(&lenses[i]));
    return cone;
}

// What the zenith repair read of the folder.
struct ZenithInputs {
    fisheyeC_t sources[kTopViews];  // lenses 0 and 2
    CylinderHead head;
    int chartWidth;
};

int readZenithInputs(const char* folder, bool optimised, int fieldAngle, ZenithInputs* in, RingSectors* sectors) {
    fisheyeC_t lenses[kRingLenses] = {};
    CCalibration_r reader;
    if (reader.calibration_5VR_readParameters(folder, lenses, kRingLenses, optimised) != 1)
        return kCalibLensFileMissing;
    in->sources[0] = lenses[0];
    in->sources[1] = lenses[2];
    if (const int code = readCylinderHead(folder, &in->head)) return code;
    _FinalChartXiShuAndZuoBiao_t chart{};
    if (const int code = read_pfinalChart(&chart, folder, 0, 0)) return code;
    in->chartWidth = chart.width_out;
    return ringSectors(in->head, in->chartWidth, fieldAngle, sectors) ? 0 : kHeadShort;
}

_ForDingBu2MuPinjie zenithHead(const ZenithInputs& in, int cone, const ZenithPlaneGeometry& g, int fieldAngle) {
    _ForDingBu2MuPinjie record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.cameraCount = kTopViews;
    record.angleSpan = cone;
    record.srcWidth = in.sources[0].srcWidth;
    record.srcHeight = in.sources[0].srcHeight;
    record.headingOffset = zenithColumnAngleDeg(in.head.seams[in.head.count - 1].seamB, in.chartWidth, fieldAngle);
    record.headingOffsetDeg = record.headingOffset;
    record.mapWidth = (in.head.height / 2) * 4;
    record.mapHeight = zenithCapRows(cone, record.mapWidth);
    record.angleSpan2 = cone;
    record.planeHalfSize = g.side / 2;
    record.seamHalfBand = g.seamHalfBand;
    record.seamMargin = g.seamMargin;
    return record;
}

// Mode 1: the two pictures corrected into their top views, saved with a
// cross at the centre.
int makeTopViews(RingRig& views, char** paths, const WorkFolder& work) {
    for (int i = 0; i < kTopViews; ++i) {
        if (const int code = views.loadPicture(i, paths != nullptr ? paths[i] : nullptr, PictureLoad{true, true}))
            return code;
        const CvPoint centre{views.lens(i).width / 2, views.lens(i).height / 2};
        CCalibration_r::SaveFrameAsJPG(views.corrected(i), work.topViewPicture(i).c_str(), nullptr, &centre);
    }
    return 0;
}

void saveBgr(const WorkPath& path, const cv::Mat& picture) {
    if (picture.empty()) return;
    IplImage header = cvIplImage(picture);
    cvSaveImageReld(path.c_str(), &header, nullptr);
}

/* Mode 1: the views joined at the middle column (view 0 left, view 1
 * right), and the join carried onto the panorama's top band. */
void saveJoinedViews(RingRig& views, const _ForDingBu2MuPinjie& record, const WorkFolder& work) {
    frame_t* joined = LeftAndRight_Reld(views.corrected(0), views.corrected(1));
    const cv::Mat picture = pwcalib::bgrOfFrame(joined);
    freeframe(joined);
    if (picture.empty()) return;
    saveBgr(work.topJoinedPicture(), picture);
    cv::Mat map(record.mapHeight, record.mapWidth, CV_32FC2, cv::Scalar::all(0));
    GenDingBu2NormalJW(&record, map.ptr<float>());
    cv::Mat band;
    cv::remap(picture, band, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    saveBgr(work.topBandPicture(), band);
}

void printJoin(int panoramaWidth) {
    // "拼接宽度" (joined width), GBK as the tool has always printed it.
    std::printf("\xC6\xB4\xBD\xD3\xBF\xED\xB6\xC8:%d   g_dingANGLE_bet_2_cams: %.6f\n", panoramaWidth,
                g_dingANGLE_bet_2_cams);
    std::fflush(stdout);
}

}  // namespace

int CCalibration_r::For2Mu_ding_PinJieXiuFu(int mode, bool /*unusedOnlyMove*/, double* forwardCoefficients,
                                            double* /*unusedInverse*/, int fieldAngle, int* /*unusedProgress*/,
                                            bool optimisedLensFiles, char** picturePaths, int pictureCount,
                                            char* folder) {
    // Only two top views exist; the joining width needs the field beyond 180 degrees.
    if (pictureCount != kTopViews) return kCalibCountOutOfRange;
    if (fieldAngle <= 180 || fieldAngle >= 360) return kCalibBadFieldAngle;
    ZenithInputs in{};
    RingSectors sectors{};
    if (const int code = readZenithInputs(folder, optimisedLensFiles, fieldAngle, &in, &sectors)) return code;
    const double b = (sectors.spans[0] + sectors.spans[1]) * 360.0 / sectors.total;
    const int a = sectors.angles[0] + 180 - sectors.angles[4];
    const int cone = sharedCone(in.sources);
    const ZenithPlaneGeometry g = zenithPlaneGeometry(in.sources[0].height, fieldAngle, cone);

    RingRig views(kTopViews, nullptr);
    for (int i = 0; i < kTopViews; ++i) views.lens(i) = topRecordOf(in.sources[i], g.side);
    OpenDingFromOriginImage_0Cam(&views.lens(0), 0, forwardCoefficients, fieldAngle / 2.0, g.focal);
    views.lens(1).pitch -= radians(b - a);
    g_dingANGLE_bet_2_cams = 180 - (a - b);
    printJoin(in.head.width);
    setSectorWidths(sectors, in.chartWidth, sectorWidthsDeg);
    OpenDingFromOriginImage_1Cam(&views.lens(1), 0, forwardCoefficients, fieldAngle / 2.0, g.focal);
    if (views.lens(0).floatMap == nullptr || views.lens(1).floatMap == nullptr) return kCalibTablesNotBuilt;
    XiuFuDingMapCam_0(&views.lens(0));
    XiuFuDingMapCam_1(&views.lens(1));

    const WorkFolder work(folder);
    if (mode == 1) {
        if (const int code = makeTopViews(views, picturePaths, work)) return code;
    }
    const _ForDingBu2MuPinjie record = zenithHead(in, cone, g, fieldAngle);
    if (const int code = write_DB_intergerUniversal(folder, &record, kZenithHeadBytes)) return code;
    if (const int code = writeLensRecordCharts(views, kTopViews, folder, writeTopChartFiles)) return code;
    if (mode == 1) saveJoinedViews(views, record, work);
    return 0;
}

double CCalibration_r::Read_g_dingANGLE_bet_2_cams() { return g_dingANGLE_bet_2_cams; }

namespace {

// The key point of one top view: the red target's centre or the operator's pick.
int keyPointOfView(cv::Mat& view, int redMargin, int saveAndWait, bool automatic, cv::Point* point) {
    if (!automatic) {
        char prompt[160];
        std::snprintf(prompt, sizeof prompt,
                      "(Horizontal version)Choose (%d) points. 'q': cancel and choose again. 's': make sure a choose "
                      "and go next",
                      1);
        CvRect picked{};
        if (!ChooseRect_withBlobAnalyze(view, 1, &picked, prompt)) return kCalibCancelled;
        *point = {picked.x, picked.y};
        return 0;
    }
    IplImage header = cvIplImage(view);
    cv::Mat mask = cv::Mat::zeros(view.size(), CV_8UC1);
    IplImage maskHeader = cvIplImage(mask);
    int sumX = 0, sumY = 0, count = 0;
    CCalibration_r::Find_Red_OfCaliRoom(redMargin, &header, &maskHeader, &sumX, &sumY, &count, saveAndWait);
    if (count < kMinRedPixels) return kAutomaticKeyPointNotFound;
    *point = {sumX / count, sumY / count};
    CCalibration_r::SetImgLvWithMask(&header, 0, 0, mask);
    cv::line(view, *point - cv::Point(kCrossArm, 0), *point + cv::Point(kCrossArm, 0), cv::Scalar::all(0), 1);
    cv::line(view, *point - cv::Point(0, kCrossArm), *point + cv::Point(0, kCrossArm), cv::Scalar::all(0), 1);
    pwwindow::show("dingPoint", view);
    pwwindow::moveWindow("dingPoint", 0, 0);
    pwwindow::waitKey(saveAndWait != 0 ? 0 : kKeyPointWaitMs);
    return 0;
}

int writeKeyPoints(const WorkPath& path, const int32_t* values, int failure) {
    return replaceChartSetFile(path, values, 4 * sizeof(int32_t)) == 0 ? 0 : failure;
}

}  // namespace

int CCalibration_r::XuanDingTop_k4_core(char** picturePaths, int pictureCount, char* folder,
                                        double* forwardCoefficients, double* /*unusedInverse*/, int fieldAngle,
                                        int saveAndWait, int redMargin, bool automatic) {
    if (pictureCount < 1 || pictureCount > kTopViews) return kCalibCountOutOfRange;
    fisheyeC_t lens{};
    if (calibration_5VR_readParameters(folder, &lens, 1, false) != 1) return kCalibLensFileMissing;
    const ZenithPlaneGeometry g = zenithPlaneGeometry(lens.height, fieldAngle, kKeyPointConeDeg);
    RingRig views(pictureCount, nullptr);
    views.lens(0) = topRecordOf(lens, g.side);
    OpenDingFromOriginImage_0Cam(&views.lens(0), 0, forwardCoefficients, fieldAngle / 2.0, g.focal);
    if (views.lens(0).floatMap == nullptr) return kCalibTablesNotBuilt;
    const cv::Mat map(g.side, g.side, CV_32FC2, views.lens(0).floatMap);
    const WorkFolder work(folder);
    int32_t values[4] = {};
    for (int i = 0; i < pictureCount; ++i) {
        const int missing = i == 0 ? kCalibFirstPictureMissing : kCalibLaterPictureMissing;
        const char* path = picturePaths != nullptr ? picturePaths[i] : nullptr;
        const cv::Mat picture = path != nullptr ? pwcalib::loadColourPicture(path) : cv::Mat();
        if (picture.empty()) return missing;
        if (picture.cols != lens.srcWidth || picture.rows != lens.srcHeight) return kCalibPictureSizeWrong;
        cv::Mat view;
        cv::remap(picture, view, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        if (saveAndWait != 0) saveBgr(work.topKeyPointView(i), view);
        cv::Point point;
        if (const int code = keyPointOfView(view, redMargin, saveAndWait, automatic, &point)) return code;
        const cv::Vec2f source =
            map.at<cv::Vec2f>(std::clamp(point.y, 0, g.side - 1), std::clamp(point.x, 0, g.side - 1));
        values[2 * i] = static_cast<int32_t>(source[0]);
        values[2 * i + 1] = static_cast<int32_t>(source[1]);
    }
    views.closeLenses();
    if (const int code = writeKeyPoints(work.topKeyPoints(), values, kKeyPointFileNotWritten)) return code;
    int32_t quarter[4];
    for (int k = 0; k < 4; ++k) quarter[k] = values[k] / kKeyPointScale;
    const WorkFolder testFolder(PW_RIG_TEST_DATA_FOLDER);
    if (const int code = writeKeyPoints(testFolder.topKeyPoints(), quarter, kTestKeyPointFileNotWritten)) return code;
    pwwindow::destroyAllWindows();
    return 0;
}

void CCalibration_r::SeeFishCorrectEffectAndWuXiao(fisheyeC_t* lens, const char* window) {
    if (lens == nullptr || lens->floatMap == nullptr || lens->width < 1 || lens->height < 1) return;
    cv::Mat view = cv::Mat::zeros(lens->height, lens->width, CV_8UC3);
    const float* pairs = lens->floatMap;
    for (int r = 0; r < lens->height; ++r)
        for (int c = 0; c < lens->width; ++c) {
            const float x = pairs[2 * (static_cast<size_t>(r) * lens->width + c)];
            if (x <= 100000.0f) view.at<cv::Vec3b>(r, c) = cv::Vec3b(0, 0, 255);
        }
    cv::line(view, {lens->width / 2, 0}, {lens->width / 2, lens->height - 1}, cv::Scalar(0, 255, 0), 2);
    pwwindow::show(window != nullptr ? window : "", view);
}
