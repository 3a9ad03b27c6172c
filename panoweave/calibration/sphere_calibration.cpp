// Sphere calibration: rigs whose lens pictures are first mapped from the
// sphere onto a plane: a three-lens strip joined by the operator seam by
// seam, and a sixteen-picture ring joined by pair registration.
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/calibration_folders.h"
#include "calibration/calibration_run.h"
#include "imagecore/window.h"
#include "metadata/work_folder.h"
#include "stitchers/cylinder_panorama.h"
#include "tables/calibration_r.h"
#include "tables/interface_heads.h"

namespace {

using namespace pwcalib;

// "Dorneth/" and "教堂球面/" (a church on the sphere).
#define PW_THREE_LENS_FOLDER PW_TEST_DATA_FOLDER "Dorneth/"
#define PW_RING_FOLDER PW_TEST_DATA_FOLDER "\xBD\xCC\xCC\xC3\xC7\xF2\xC3\xE6/"

struct SphereRig {
    const char* driver;
    std::vector<std::string> pictures;  // slot 0 first
    double k1, k2;                      // distortion removal
    int fovDeg, tiltDeg;                // sphere-to-plane projection
    RunResult result;
};

std::vector<std::string> ringPictures() {
    std::vector<std::string> paths;
    for (int i = 1; i <= kMaxPanoramaPictures; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jp2", i);
        paths.push_back(std::string(PW_RING_FOLDER) + name);
    }
    return paths;
}

const SphereRig kThreeLensRig{
    "Calibration_Sphere180",
    {PW_THREE_LENS_FOLDER "3.bmp", PW_THREE_LENS_FOLDER "2.bmp", PW_THREE_LENS_FOLDER "1.bmp"},
    -1.7e-7,
    1.9e-14,
    110,
    65,
    // "标定_球面180.jpg" in the window "标定_球面180"
    {PW_SPHERE180_CALIBRATION_FOLDER, ChartSetForm::kSphere,
     PW_TEST_DATA_FOLDER "\xB1\xEA\xB6\xA8_\xC7\xF2\xC3\xE6"
                         "180.jpg",
     "\xB1\xEA\xB6\xA8_\xC7\xF2\xC3\xE6"
     "180"}};
const SphereRig kRingRig{"Calibration_Sphere360",
                         ringPictures(),
                         1e-20,
                         0,
                         25,
                         75,
                         // "标定_球面360.jpg" in the window "标定_球面360  And 'Esc' Exit"
                         {PW_SPHERE360_CALIBRATION_FOLDER, ChartSetForm::kSphere,
                          PW_TEST_DATA_FOLDER "\xB1\xEA\xB6\xA8_\xC7\xF2\xC3\xE6"
                                              "360.jpg",
                          "\xB1\xEA\xB6\xA8_\xC7\xF2\xC3\xE6"
                          "360  And 'Esc' Exit"}};

// Each plane picture as "<two-digit lens index>.jpg" of the sphere picture folder.
void saveSpherePictures(RunFrames& planes) {
    const WorkFolder folder(PW_SPHERE_PICTURE_FOLDER);
    for (int i = 0; i < planes.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jpg", i);
        const WorkPath path = folder.file(name);
        if (path.fits()) CCalibration_r::SaveFrameAsJPG(planes[i], path.c_str(), nullptr, nullptr);
    }
}

// Loads and corrects the rig's pictures, maps them onto planes (saved) and
// composes the step chart.
bool prepareSphereLenses(const SphereRig& rig, RunFrames& raw, RunFrames& planes, StepCharts& steps) {
    RunFrames corrected(raw.size());
    std::unique_ptr<RunRemap> correction = radialCorrection(RadialForm::kWiden, rig.k1, rig.k2);
    std::unique_ptr<RunRemap> projection = sphereToPlaneProjection(rig.fovDeg, rig.tiltDeg);
    if (!loadLensFrames(rig.driver, rig.pictures, raw) || !correctLenses(rig.driver, *correction, raw, corrected) ||
        !projectLenses(rig.driver, *correction, *projection, raw, corrected, planes, steps))
        return false;
    saveSpherePictures(planes);
    return true;
}

/* Registers plane picture i with picture i + 1 (the last with picture 0),
 * waiting waitMs for a key after each pair (a pause, not a decision); entry
 * i of the table is the working homography after pair i. */
void registerRing(CCalibration_r& calib, bool flag, int waitMs, RunFrames& planes, double* table) {
    const int n = planes.size();
    for (int i = 0; i < n; ++i) {
        calib.findHomography_me(planes[i], planes[(i + 1) % n], flag);
        cvWaitKeyF(waitMs);
        CCalibration_r::H_copy(calib.workingHomography, table + 9 * i, 9);
    }
}

void finishRing(const SphereRig& rig, RunFrames& raw, RunFrames& planes, StepCharts& steps, double* table) {
    const int n = raw.size();
    raw.link(true);
    planes.link(true);
    RingHandle ring(
        Inint_360_CyclinderPanoramaHANDLE(planes[0], planes[0]->width, planes[0]->height, n, table, nullptr, nullptr));
    if (!ring) return logRunStop(rig.driver, "the ring panorama cannot be opened");
    planes.clear();
    if (!composeElements(rig.driver, ring.get(), n, steps)) return;
    steps.close();
    RunFrames panorama(1);
    const bool rendered = renderRing(ring.get(), raw, panorama);
    raw.clear();
    if (!rendered) return logRunStop(rig.driver, "the panorama cannot be rendered");
    ring->clipRect = wholePanoramaRows(*ring);
    const ReldRect rows = ring->clipRect;
    OwnedCharts<_FinalChart_t> charts(n);
    if (!makeLensCharts(rig.driver, ring.get(), n, nullptr, rows, charts)) return;
    if (write_interFaceCyc_360(rig.result.folder, ring.get()) != 0)
        logRunStop(rig.driver, "\"IF.if\" cannot be written");
    writeLensCharts(charts, rig.result);
    saveAndShowResult(panorama[0], rows, rig.result);
    panorama.clear();
    ring.reset();
    waitAndCloseWindows();
}

}  // namespace

void CCalibration_r::Calibration_Sphere180(bool, int) {
    const int n = static_cast<int>(kThreeLensRig.pictures.size());
    RunFrames raw(n), planes(n);
    StepCharts steps(1);
    double table[kMaxPanoramaPictures * 9] = {};
    if (!prepareSphereLenses(kThreeLensRig, raw, planes, steps) ||
        !chooseSeams(*this, kThreeLensRig.driver, true, planes, table))
        return;
    finishStrip(kThreeLensRig.driver, raw, planes, steps, table, kThreeLensRig.result);
}

void CCalibration_r::Calibration_Sphere360(bool flag, int waitMs) {
    const int n = static_cast<int>(kRingRig.pictures.size());
    RunFrames raw(n), planes(n);
    StepCharts steps(1);
    double table[kMaxPanoramaPictures * 9] = {};
    if (!prepareSphereLenses(kRingRig, raw, planes, steps)) return;
    registerRing(*this, flag, waitMs, planes, table);
    finishRing(kRingRig, raw, planes, steps, table);
}
