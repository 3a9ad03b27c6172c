// Cylinder calibration of a small rig whose lens pictures are joined side by
// side on a cylinder: the two-lens rig and the four-lens micro camera, the
// latter optionally with a per-lens turn and shift that the operator tunes
// and that is kept in "P_X.pa".
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/calibration_folders.h"
#include "calibration/calibration_run.h"
#include "imagecore/debug_view.h"
#include "imagecore/window.h"
#include "stitchers/cylinder_panorama.h"
#include "tables/calibration_r.h"
#include "tables/param_files.h"

namespace {

using namespace pwcalib;

// "5640  微型相机"
#define PW_MICRO_CAMERA_FOLDER PW_TEST_DATA_FOLDER "5640  \xCE\xA2\xD0\xCD\xCF\xE0\xBB\xFA/"

// "去畸变的图,按'Esc'退出."
const char* const kPreviewWindow = "\xC8\xA5\xBB\xFB\xB1\xE4\xB5\xC4\xCD\xBC,\xB0\xB4'Esc'\xCD\xCB\xB3\xF6.";
const RunResult kCylinderResult{PW_CYLINDER_CALIBRATION_FOLDER, ChartSetForm::kCylinder,
                                // "标定_柱面180.jpg", and the window "标定_柱面180  And 'Esc' Exit"
                                PW_TEST_DATA_FOLDER
                                "\xB1\xEA\xB6\xA8_\xD6\xF9\xC3\xE6"
                                "180.jpg",
                                "\xB1\xEA\xB6\xA8_\xD6\xF9\xC3\xE6"
                                "180  And 'Esc' Exit"};

constexpr double kFlatK1 = 1e-20;  // a distortion removal that changes nothing but the scale
constexpr double kFlatK2 = 0;
constexpr double kMicroViewScale = 0.42;

enum class LensCorrection { kRadial, kFisheyeView };
// What happens to the corrected pictures before they are projected.
enum class CorrectedStep {
    kNone,
    kPreview,     // each shown, a key awaited
    kLensTuning,  // the operator turns and shifts each lens ("P_X.pa")
};

struct CylinderRig {
    const char* driver;
    std::vector<std::string> pictures;
    LensCorrection correction;
    int cylinderFovDeg;  // field angle of the cylinder projection
    CorrectedStep corrected;
};

const std::vector<std::string> kMicroCameraPictures{PW_MICRO_CAMERA_FOLDER "1.bmp", PW_MICRO_CAMERA_FOLDER "2.bmp",
                                                    PW_MICRO_CAMERA_FOLDER "3.bmp", PW_MICRO_CAMERA_FOLDER "4.bmp"};

const CylinderRig kTwoLensRig{"Calibration_cyclinder180",
                              {PW_TEST_DATA_FOLDER "yu_left.jpg", PW_TEST_DATA_FOLDER "yu_right.jpg"},
                              LensCorrection::kRadial,
                              1,
                              CorrectedStep::kNone};
const CylinderRig kMicroCameraRig{"Calibration_cyclinder180_5640", kMicroCameraPictures, LensCorrection::kFisheyeView,
                                  76, CorrectedStep::kPreview};
const CylinderRig kTunedMicroCameraRig{"Calibration_cyclinder180_5640_KTR", kMicroCameraPictures,
                                       LensCorrection::kFisheyeView, 76, CorrectedStep::kLensTuning};

std::unique_ptr<RunRemap> correctionOf(const CylinderRig& rig) {
    if (rig.correction == LensCorrection::kRadial) return radialCorrection(RadialForm::kKeepWidth, kFlatK1, kFlatK2);
    return fisheyeViewCorrection(kMicroViewScale);
}

void previewCorrected(RunFrames& corrected) {
    for (int i = 0; i < corrected.size(); ++i) showFrame(corrected[i], kPreviewWindow, 1.0f);
    cvDestroyWindowF(kPreviewWindow);
}

// The chart of a width x height picture onto itself, for the tuning view
// of pictures that are already corrected.
std::vector<short> identityChart(int width, int height) {
    std::vector<short> chart;
    chart.reserve(2 * static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            chart.push_back(static_cast<short>(x));
            chart.push_back(static_cast<short>(y));
        }
    return chart;
}

/* The operator tunes the lens records of "P_X.pa" (zero records when the
 * file cannot be read whole) on the corrected pictures; they are written
 * back only when the operator ends with 's'. */
bool tuneRecords(const char* driver, RunFrames& corrected, std::vector<PYW_>& records) {
    const int n = corrected.size();
    if (!ReadP_X_para(records.data(), n, PW_CYLINDER_CALIBRATION_FOLDER)) records.assign(n, PYW_{0, 0, 0.0f});
    const int width = corrected[0]->width, height = corrected[0]->height;
    std::vector<short> chart = identityChart(width, height);
    if (!Decide_PX(corrected.data(), n, records.data(), width, height, chart.data())) {
        logRunStop(driver, "the operator cancelled the lens tuning");
        return false;
    }
    if (WriteP_X_para(records.data(), n, PW_CYLINDER_CALIBRATION_FOLDER) != 0)
        logRunStop(driver, "\"P_X.pa\" cannot be written");
    return true;
}

/* Each lens's own step chart: its turn and shift composed with the lens
 * correction and the cylinder; its cylinder picture rendered from the raw
 * picture through that chart. */
bool projectTunedLenses(const char* driver, const std::vector<PYW_>& records, RunRemap& correction,
                        RunRemap& projection, RunFrames& raw, RunFrames& projected, StepCharts& steps) {
    const int width = correction.width(), height = correction.height();
    if (!projection.open(width, height)) {
        logRunStop(driver, "the cylinder projection cannot be opened");
        return false;
    }
    const size_t mapFloats = 2 * static_cast<size_t>(width) * height;
    std::vector<float> adjustment(mapFloats, 0.0f), lensMap(mapFloats);
    for (int i = 0; i < raw.size(); ++i) {
        const PYW_& r = records[i];
        PX_progress(nullptr, nullptr, width, height, r.x, r.y, r.rotation, adjustment.data());
        if (!ronghe_2_chart(lensMap.data(), raw[i]->width, raw[i]->height, width, height, correction.floatMap(), width,
                            height, adjustment.data())) {
            logRunStop(driver, "the tuned lens map cannot be composed");
            return false;
        }
        if (!steps.compose(driver, i, raw[i]->width, raw[i]->height, width, height, lensMap.data(), projection))
            return false;
        projected[i] = allocframe(projection.width(), projection.height(), 1);
        if (!projected[i] || !CalcTheLastImage(&steps.forLens(i), raw[i], projected[i])) {
            logRunStop(driver, "a tuned cylinder picture cannot be rendered");
            return false;
        }
    }
    return true;
}

// Loads, corrects and projects the rig's pictures and composes the step charts.
bool prepareLenses(const CylinderRig& rig, RunFrames& raw, RunFrames& projected, StepCharts& steps) {
    RunFrames corrected(raw.size());
    std::unique_ptr<RunRemap> correction = correctionOf(rig);
    std::unique_ptr<RunRemap> projection = cylinderProjection(rig.cylinderFovDeg);
    if (!loadLensFrames(rig.driver, rig.pictures, raw) || !correctLenses(rig.driver, *correction, raw, corrected))
        return false;
    if (rig.corrected == CorrectedStep::kPreview) previewCorrected(corrected);
    if (rig.corrected != CorrectedStep::kLensTuning)
        return projectLenses(rig.driver, *correction, *projection, raw, corrected, projected, steps);
    std::vector<PYW_> records(raw.size());
    if (!tuneRecords(rig.driver, corrected, records)) return false;
    corrected.clear();
    return projectTunedLenses(rig.driver, records, *correction, *projection, raw, projected, steps);
}

void runCylinderCalibration(CCalibration_r& calib, const CylinderRig& rig, bool onlyMove) {
    const int n = static_cast<int>(rig.pictures.size());
    RunFrames raw(n), projected(n);
    StepCharts steps(rig.corrected == CorrectedStep::kLensTuning ? n : 1);
    double table[kMaxPanoramaPictures * 9] = {};
    if (!prepareLenses(rig, raw, projected, steps) || !chooseSeams(calib, rig.driver, onlyMove, projected, table))
        return;
    finishStrip(rig.driver, raw, projected, steps, table, kCylinderResult);
}

}  // namespace

void CCalibration_r::Calibration_cyclinder180(bool onlyMove, int) {
    runCylinderCalibration(*this, kTwoLensRig, onlyMove);
}

void CCalibration_r::Calibration_cyclinder180_5640(bool onlyMove, int) {
    runCylinderCalibration(*this, kMicroCameraRig, onlyMove);
}

void CCalibration_r::Calibration_cyclinder180_5640_KTR(bool onlyMove, int) {
    runCylinderCalibration(*this, kTunedMicroCameraRig, onlyMove);
}

bool CCalibration_r::Calibration_cyclinder180_KTR(bool flag, int, int*) { return flag; }
