/* The cylinder test calibration of a four-picture ring from the fixed test
 * pictures: each picture is undistorted and projected onto a cylinder, the
 * operator joins neighbours by a shift, and the ring's tables, composed
 * with both transforms, are written as nearest charts (with their text
 * form), "IF.if" and the alignment file; the content rectangle of the
 * panorama is saved and shown. */
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cstdio>
#include <string>

#include "calibration/calibration_codes.h"
#include "calibration/calibration_folders.h"
#include "calibration/ring_rig.h"
#include "imagecore/cylinder_distortion.h"
#include "imagecore/iplimage_frame_conv.h"
#include "metadata/work_folder.h"
#include "stitchers/cylinder_panorama.h"
#include "tables/calibration_r.h"
#include "tables/chart_merging.h"

namespace {

constexpr int kCylinderPictures = 4;
constexpr double kUndistortK1 = 1e-20;
constexpr int kCylinderAngle = 1;
const char* const kTestPictures[kCylinderPictures] = {"00P.bmp", "11P.bmp", "22P.bmp", "33P.bmp"};

// The two transforms of the test pictures, released when they go.
struct CylinderTransforms {
    Distortion_Trans undistort{};
    CyclinderTrans cylinder{};
    ~CylinderTransforms() {
        closeDistronTrans(&undistort);
        closeCyclinderTrans(&cylinder);
    }
};

frame_t* loadFrame(const WorkPath& path) {
    IplImage* picture = cvLoadImage(path.c_str(), kLoadImageColour);
    if (picture == nullptr) return nullptr;
    frame_t* frame = allocframe(picture->width, picture->height, 0);
    if (frame != nullptr && IplImage2Frame(frame, picture, 0) != 0) {
        freeframe(frame);
        frame = nullptr;
    }
    cvReleaseImage(&picture);
    return frame;
}

// Picture i undistorted and on the cylinder; null when a step fails.
frame_t* cylinderPicture(CylinderTransforms& t, frame_t* raw) {
    frame_t* undistorted = allocframe(t.undistort.width, t.undistort.height, 1);
    frame_t* projected = allocframe(t.cylinder.width, t.cylinder.height, 1);
    const bool made = undistorted != nullptr && projected != nullptr &&
                      processDistronTrans(&t.undistort, raw, undistorted, 0, 0) == 0 &&
                      processCyclinderTrans(&t.cylinder, undistorted, projected, 0) == 0;
    freeframe(undistorted);
    if (made) return projected;
    freeframe(projected);
    return nullptr;
}

/* Loads the test pictures into the rig (raw and cylinder frames) and
 * composes both transforms into step: 0 or a code. */
int prepareCylinderPictures(RingRig& rig, _Step1_t* step) {
    const WorkFolder pictures(PW_RIG_TEST_DATA_FOLDER);
    CylinderTransforms t;
    for (int i = 0; i < kCylinderPictures; ++i) {
        frame_t* raw = loadFrame(pictures.file(kTestPictures[i]));
        if (raw == nullptr) return i == 0 ? kCalibFirstPictureMissing : kCalibLaterPictureMissing;
        if (i == 0) {
            openDistronTrans_FZ(&t.undistort, raw->width, raw->height, kUndistortK1, 0);
            if (t.undistort.floatMap == nullptr) {
                freeframe(raw);
                return kCalibTablesNotBuilt;
            }
            openCyclinderTrans(&t.cylinder, t.undistort.width, t.undistort.height, kCylinderAngle);
        }
        frame_t* projected = raw->width == t.undistort.srcWidth && raw->height == t.undistort.srcHeight
                                 ? cylinderPicture(t, raw)
                                 : nullptr;
        rig.adoptFrames(i, raw, projected);
        if (projected == nullptr)
            return raw->width == t.undistort.srcWidth ? kCalibTablesNotBuilt : kCalibPictureSizeWrong;
    }
    const bool composed =
        HeBing_Step1_SpeedUp(step, t.undistort.srcWidth, t.undistort.srcHeight, t.undistort.width, t.undistort.height,
                             t.undistort.floatMap, t.cylinder.width, t.cylinder.height, t.cylinder.floatMap);
    return composed ? 0 : kCalibTablesNotBuilt;
}

// The content rectangle of the panorama, saved and shown.
void saveContent(const cv::Mat& panorama, const ReldRect& rect) {
    const cv::Rect content(rect.x, rect.y, rect.width, rect.height);
    if (panorama.empty() || content.area() <= 0 || (content & cv::Rect(0, 0, panorama.cols, panorama.rows)) != content)
        return;
    cv::Mat cut = panorama(content).clone();
    writeImageFile(WorkFolder(PW_RIG_TEST_DATA_FOLDER).file(PW_CYLINDER_RING_RESULT_PICTURE).c_str(), cut);
    char title[] = "";
    CCalibration_r::ReldShowImage_360_dragon(cut, title, nullptr, nullptr);
}

int runCylinderRing(CCalibration_r& calib) {
    RingRig rig(kCylinderPictures, nullptr);
    _Step1_t step{};
    int code = prepareCylinderPictures(rig, &step);
    if (code == 0) code = rig.offsetsFromOperator(calib, true);
    if (code == 0) {
        rig.linkFrameRings();
        const frame_t* first = rig.corrected(0);
        code = rig.buildRing(first->width, first->height);
    }
    if (code == 0) code = rig.foldStep(&step);
    close_Step1(&step);
    if (code != 0) return code;
    rig.runPanorama(true);
    RingChartRequest charts;
    charts.folder = PW_CYLINDER_RING_FOLDER;
    charts.alignmentFile = true;
    charts.textForm = true;
    if ((code = rig.writeHead(PW_CYLINDER_RING_FOLDER, CylinderHeadForm::kRing)) != 0) return code;
    if ((code = rig.writeCharts(charts)) != 0) return code;
    const ReldRect content = rig.handle()->clipRect;
    rig.closeRing();
    saveContent(rig.panoramaPicture(), content);
    return 0;
}

}  // namespace

void CCalibration_r::Calibration_cyclinder360(bool /*unused*/, int /*unused*/) {
    const int code = runCylinderRing(*this);
    if (code != 0) std::fprintf(stderr, "cylinder ring calibration ended with %d\n", code);
}
