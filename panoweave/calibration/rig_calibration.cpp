/* The ring-rig calibration drivers of CCalibration_r: the general VR driver
 * for 2 to 16 lenses (offsets from the operator, from stored point pairs or
 * from a stored "Match.pa"), the five-lens test driver on its fixed folders,
 * and the match-file calculator. All go the common road of ring_rig.h. */
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "calibration/calibration_codes.h"
#include "calibration/calibration_folders.h"
#include "calibration/point_pair_file.h"
#include "calibration/ring_rig.h"
#include "metadata/work_folder.h"
#include "stitchers/cylinder_panorama.h"
#include "tables/calibration_r.h"
#include "tables/param_files.h"

std::vector<int32_t> vect_yChaYi_g_fromautoCalcpa;

namespace {

constexpr int kMinFieldAngle = 1;
constexpr int kMaxFieldAngle = 359;
constexpr int kFiveLenses = 5;

// Where a ring driver takes the offsets of neighbouring lenses from.
enum class OffsetSource { kStoredMatch, kPointPairs, kOperator };

// Progress values of a driver's steps (a step of -1 reports nothing); each
// lens opened adds lensStep, each chart written chartStep.
struct ProgressPlan {
    int lensesRead, lensStep, mapsKept, ringBuilt, mapsFolded, panorama, head, charts, chartStep, closed;
};
constexpr ProgressPlan kVrProgress{3, 0, 30, 35, 45, 50, 53, 61, 5, 90};
constexpr ProgressPlan kFiveLensProgress{3, 2, 30, 35, 45, 50, -1, -1, 2, -1};

void reportStep(const RingRig& rig, int percent) {
    if (percent >= 0) rig.report(percent);
}

struct RingDriverRequest {
    int lensCount = 0;
    const char* lensFolder = nullptr;
    bool optimisedLensFiles = false;
    LensModelRequest model;
    OffsetSource offsets = OffsetSource::kStoredMatch;
    bool translationOnly = false;
    PointPairLayout layout = PointPairLayout::kThreePairs;
    char* const* picturePaths = nullptr;  // lens pictures, unless the offsets are stored
    const char* matchFolder = nullptr;    // "Match.pa" read or written
    const char* headFolder = nullptr;     // "IF.if"
    RingChartRequest charts;
    WorkPath panoramaPath;  // result pictures (with pictures only)
    WorkPath halfWidthPath;
    bool show = false;
    ProgressPlan progress{};
};

bool withPictures(const RingDriverRequest& r) { return r.offsets != OffsetSource::kStoredMatch; }

/* With pictures every lens's map is opened here, to correct its picture;
 * without, the maps are built one at a time when they are folded. */
int openLensesAndPictures(RingRig& rig, const RingDriverRequest& r) {
    if (r.model.forward == nullptr) return kCalibTablesNotBuilt;
    for (int i = 0; withPictures(r) && i < rig.count(); ++i) {
        if (const int code = rig.openLens(i, r.model)) return code;
        if (const int code = rig.loadPicture(i, r.picturePaths != nullptr ? r.picturePaths[i] : nullptr, true, false))
            return code;
        if (r.progress.lensStep != 0) rig.report(r.progress.lensesRead + r.progress.lensStep * (i + 1));
    }
    return 0;
}

int findOffsets(CCalibration_r& calib, RingRig& rig, const RingDriverRequest& r) {
    switch (r.offsets) {
        case OffsetSource::kStoredMatch:
            if (const int code = Read_double(rig.table(), rig.count() * kMatrixValues, r.matchFolder)) return code;
            return rig.checkTable();
        case OffsetSource::kPointPairs: {
            LensPointPairs pairs;
            if (const int code = pairs.read(r.lensFolder, r.layout)) return code;
            rig.offsetsFromPointPairs(calib, pairs, r.model, r.translationOnly, nullptr);
            return rig.checkTable();
        }
        case OffsetSource::kOperator:
            return rig.offsetsFromOperator(calib, r.translationOnly);
    }
    return 0;
}

int writeMatch(RingRig& rig, const char* folder) {
    return replaceChartSetFile(WorkFolder(folder).matchParameters(), rig.table(),
                               sizeof(double) * kMatrixValues * rig.count());
}

// The ring road of a driver, from the lens records to the result pictures.
int runRingDriver(CCalibration_r& calib, const RingDriverRequest& r, int* progress) {
    RingRig rig(r.lensCount, progress);
    rig.report(0);
    if (const int code = rig.readLenses(r.lensFolder, r.optimisedLensFiles)) return code;
    rig.report(r.progress.lensesRead);
    if (const int code = openLensesAndPictures(rig, r)) return code;
    rig.report(r.progress.mapsKept);
    rig.keepOnlyFloatMaps();
    if (const int code = findOffsets(calib, rig, r)) return code;
    if (withPictures(r)) {
        rig.linkFrameRings();
        if (const int code = writeMatch(rig, r.matchFolder)) return code;
    }
    rig.report(r.progress.ringBuilt);
    if (const int code = rig.buildRing(rig.lens(0).width, rig.lens(0).height)) return code;
    rig.report(r.progress.mapsFolded);
    if (const int code = withPictures(r) ? rig.foldLensMaps() : rig.buildAndFoldLensMaps(r.model)) return code;
    rig.closeLenses();
    rig.report(r.progress.panorama);
    rig.runPanorama(false);
    reportStep(rig, r.progress.head);
    const CylinderHeadForm form =
        r.charts.halfWidthHigh ? CylinderHeadForm::kRingHalfWidthHigh : CylinderHeadForm::kRing;
    if (const int code = rig.writeHead(r.headFolder, form)) return code;
    reportStep(rig, r.progress.charts);
    RingChartRequest charts = r.charts;
    charts.progress = progress;
    charts.progressStep = r.progress.chartStep;
    if (const int code = rig.writeCharts(charts)) return code;
    rig.closeRing();
    reportStep(rig, r.progress.closed);
    if (withPictures(r))
        saveRingPictures(rig.panoramaPicture(), r.panoramaPath.c_str(), r.halfWidthPath.c_str(), r.show);
    rig.report(100);
    return 0;
}

}  // namespace

int CCalibration_r::Calibration_360_VR_2TouVersion(int mode, bool translationOnly, double* forwardCoefficients,
                                                   double* inverseCoefficients, int fieldAngle, int* progress,
                                                   bool optimisedLensFiles, char** picturePaths, int lensCount,
                                                   char* folder, char* resultFolder, int heightConstraint,
                                                   bool showResult, bool bilinearCharts) {
    if (lensCount < kRingMinLenses || lensCount > kRingMaxLenses) return kCalibCountOutOfRange;
    if (fieldAngle < kMinFieldAngle || fieldAngle > kMaxFieldAngle) return kCalibBadFieldAngle;
    RingDriverRequest r;
    r.lensCount = lensCount;
    r.lensFolder = folder;
    r.optimisedLensFiles = optimisedLensFiles;
    r.model = {LensProjection::kSphereBand, forwardCoefficients, inverseCoefficients, fieldAngle / 2};
    if (mode == 0)
        r.offsets = OffsetSource::kStoredMatch;
    else
        r.offsets = optimisedLensFiles ? OffsetSource::kPointPairs : OffsetSource::kOperator;
    r.translationOnly = translationOnly;
    r.layout = PointPairLayout::kThreePairs;
    r.picturePaths = picturePaths;
    r.matchFolder = folder;
    r.headFolder = folder;
    r.charts.folder = folder;
    r.charts.bilinear = bilinearCharts;
    r.charts.halfWidthHigh = heightConstraint != 0;
    const WorkFolder results(resultFolder);
    r.panoramaPath = results.rigPanoramaPicture();
    r.halfWidthPath = results.rigHalfWidthPicture();
    r.show = showResult;
    r.progress = kVrProgress;
    return runRingDriver(*this, r, progress);
}

void CCalibration_r::Calibration_360_VR_5TouVersion(bool translationOnly, double* forwardCoefficients,
                                                    double* inverseCoefficients, int* progress, bool fromPointPairs,
                                                    bool bilinearCharts) {
    std::vector<std::string> pictures;
    for (int i = 0; i < kFiveLenses; ++i)
        pictures.push_back(PW_FIVE_LENS_PICTURE_FOLDER "Clip_R_" + std::to_string(i) + ".jpg");
    std::vector<char*> paths;
    for (std::string& p : pictures) paths.push_back(&p[0]);
    RingDriverRequest r;
    r.lensCount = kFiveLenses;
    r.lensFolder = PW_FIVE_LENS_FOLDER;
    r.model = {LensProjection::kHemisphere, forwardCoefficients, inverseCoefficients, 0};
    r.offsets = fromPointPairs ? OffsetSource::kPointPairs : OffsetSource::kOperator;
    r.translationOnly = translationOnly;
    r.layout = PointPairLayout::kTwoPairs;
    r.picturePaths = paths.data();
    r.matchFolder = PW_FIVE_LENS_FOLDER;
    r.headFolder = PW_FIVE_LENS_FOLDER;
    r.charts.folder = bilinearCharts ? PW_FIVE_LENS_BILINEAR_FOLDER : PW_FIVE_LENS_FOLDER;
    r.charts.bilinear = bilinearCharts;
    r.charts.repairBottoms = false;
    r.charts.alignmentFile = true;
    const WorkFolder results(PW_RIG_TEST_DATA_FOLDER);
    r.panoramaPath = results.file(PW_FIVE_LENS_RESULT_PICTURE);
    r.halfWidthPath = results.file(PW_FIVE_LENS_HALF_WIDTH_PICTURE);
    r.show = true;
    r.progress = kFiveLensProgress;
    const int code = runRingDriver(*this, r, progress);
    if (code != 0) std::fprintf(stderr, "five-lens calibration ended with %d\n", code);
}

int CCalibration_r::CalcMatch_pa(bool translationOnly, double* /*unused*/, double* inverseCoefficients, int fieldAngle,
                                 int* progress, bool fromPointPairs, int lensCount, char* folder) {
    if (progress != nullptr) *progress = 0;
    vect_yChaYi_g_fromautoCalcpa.clear();
    if (lensCount < kRingMinLenses || lensCount > kRingMaxLenses) return kCalibCountOutOfRange;
    if (fieldAngle < kMinFieldAngle || fieldAngle > kMaxFieldAngle) return kCalibBadFieldAngle;
    RingRig rig(lensCount, progress);
    if (const int code = rig.readLenses(folder, false)) return code;
    // Without the pairs there is nothing to compute: a stored match file stays.
    if (fromPointPairs) {
        LensPointPairs pairs;
        if (const int code = pairs.read(folder, PointPairLayout::kTwoPairs)) return code;
        const LensModelRequest model{LensProjection::kSphereBand, nullptr, inverseCoefficients, fieldAngle / 2};
        std::vector<int32_t> vertical;
        rig.offsetsFromPointPairs(*this, pairs, model, translationOnly, translationOnly ? &vertical : nullptr);
        if (const int code = rig.checkTable()) return code;
        if (const int code = writeMatch(rig, folder)) return code;
        vect_yChaYi_g_fromautoCalcpa = vertical;
    }
    rig.report(100);
    return 0;
}

void CCalibration_r::Get_para_CalcMatch_pa(std::vector<int>& out) {
    out.assign(vect_yChaYi_g_fromautoCalcpa.begin(), vect_yChaYi_g_fromautoCalcpa.end());
}
