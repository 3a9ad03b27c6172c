/* The ring-rig calibration drivers of CCalibration_r: the general VR driver
 * for 2 to 16 lenses (offsets from the operator, from stored point pairs or
 * from a stored "Match.pa"), the one-lens-model driver (lens 0's map serves
 * every lens), the half-picture driver (each lens its own map, cut to one
 * side), the five-lens test driver on its fixed folders, and the match-file
 * calculator. All go the common road of ring_rig.h. */
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "calibration/calibration_codes.h"
#include "calibration/calibration_folders.h"
#include "calibration/point_pair_file.h"
#include "calibration/ring_rig.h"
#include "imagecore/large_pictures.h"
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

// Which lens maps a ring driver builds and how they reach the ring.
enum class RingLensMaps {
    kEachLens,  // every lens its own map, folded into its element
    // Lens 0's map corrects every picture and the ring composes it into
    // every element (through its paging file when there are no pictures).
    kLensZeroForAll,
};

// Which side of every lens map a half-picture calibration keeps.
enum class KeptSide { kWhole, kLeft, kRight };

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
    RingLensMaps maps = RingLensMaps::kEachLens;
    KeptSide keptSide = KeptSide::kWhole;
    PictureLoad pictures;
    bool saveCorrected = false;  // "QHalfPureFishImage%02d.jpg" of each lens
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
    int fieldAngle = 0;  // degrees, for the kept side
};

bool withPictures(const RingDriverRequest& r) { return r.offsets != OffsetSource::kStoredMatch; }

/* Columns of a lens map that one side keeps: trunc(((F - 180) / 2 x width)
 * / F + width / 2), (F - 180) / 2 and width / 2 in integers, rounded up to
 * even. */
int keptColumns(int width, int fieldAngle) {
    const double share = static_cast<double>((fieldAngle - 180) / 2) * width / fieldAngle;
    const int columns = static_cast<int>(share + width / 2);
    return columns + (columns & 1);
}

int clipToSide(RingRig& rig, int i, KeptSide side, int fieldAngle) {
    if (side == KeptSide::kWhole) return 0;
    const int width = rig.lens(i).width;
    const int columns = keptColumns(width, fieldAngle);
    return rig.clipLens(i, side == KeptSide::kRight ? width - columns : 0, columns);
}

void saveCorrectedPicture(RingRig& rig, int i, const char* folder) {
    CCalibration_r::SaveFrameAsJPG(rig.corrected(i), WorkFolder(folder).halfLensPicture(i).c_str(), nullptr, nullptr);
}

int buildLensMap(RingRig& rig, int i, const RingDriverRequest& r) {
    if (const int code = rig.openLens(i, r.model)) return code;
    return clipToSide(rig, i, r.keptSide, r.fieldAngle);
}

/* Without pictures no map but lens 0's (whose size is the ring's) is needed
 * before the fold: the others are built as they are folded, one at a time. */
bool mapWaitsForFold(const RingDriverRequest& r, int i) {
    return i > 0 && r.maps == RingLensMaps::kEachLens && !withPictures(r);
}

int openLens(RingRig& rig, int i, const RingDriverRequest& r) {
    if (r.maps == RingLensMaps::kLensZeroForAll && i > 0) return 0;
    if (!mapWaitsForFold(r, i))
        if (const int code = buildLensMap(rig, i, r)) return code;
    if (r.progress.lensStep != 0) rig.report(r.progress.lensesRead + r.progress.lensStep * (i + 1));
    return 0;
}

int openLensesAndPictures(RingRig& rig, const RingDriverRequest& r) {
    for (int i = 0; i < rig.count(); ++i) {
        if (const int code = openLens(rig, i, r)) return code;
        if (!withPictures(r)) continue;
        const char* path = r.picturePaths != nullptr ? r.picturePaths[i] : nullptr;
        if (const int code = rig.loadPicture(i, path, r.pictures)) return code;
        if (r.saveCorrected) saveCorrectedPicture(rig, i, r.lensFolder);
    }
    // Without pictures the shared map waits in its paging file for the ring.
    if (r.maps == RingLensMaps::kLensZeroForAll && !withPictures(r)) return rig.pageOutLensMap(r.headFolder);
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

int buildRing(RingRig& rig, const RingDriverRequest& r) {
    const int width = rig.lens(0).width, height = rig.lens(0).height;
    if (r.maps == RingLensMaps::kLensZeroForAll) {
        const int code = rig.buildRingThroughLensZero(width, height);
        rig.report(r.progress.mapsFolded);
        return code;
    }
    if (const int code = rig.buildRing(width, height)) return code;
    rig.report(r.progress.mapsFolded);
    return rig.foldLensMaps([&rig, &r](int i) { return buildLensMap(rig, i, r); });
}

// The ring road of a driver, from the lens records to the result pictures.
int runRingDriver(CCalibration_r& calib, const RingDriverRequest& r, int* progress) {
    // The ring's tables (element, composed, paged-in and chart tables) come
    // and go one after the other at much the same size: each takes the pages
    // of one released before it rather than fresh pages the kernel clears.
    const LargePictureReuse reuseTables;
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
    if (const int code = buildRing(rig, r)) return code;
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

namespace {

// What every VR-form driver takes from its arguments.
struct VrArguments {
    int mode;
    bool translationOnly;
    double* forward;
    double* inverse;
    int fieldAngle;
    bool optimisedLensFiles;
    char** picturePaths;
    int lensCount;
    char* folder;
    int heightConstraint;
    bool show;
    bool bilinear;
};

int checkVrArguments(const VrArguments& a, int minLenses) {
    if (a.lensCount < minLenses || a.lensCount > kRingMaxLenses) return kCalibCountOutOfRange;
    if (a.fieldAngle < kMinFieldAngle || a.fieldAngle > kMaxFieldAngle) return kCalibBadFieldAngle;
    return 0;
}

RingDriverRequest vrRequest(const VrArguments& a, PointPairLayout layout) {
    RingDriverRequest r;
    r.lensCount = a.lensCount;
    r.lensFolder = a.folder;
    r.optimisedLensFiles = a.optimisedLensFiles;
    r.model = {LensProjection::kSphereBand, a.forward, a.inverse, a.fieldAngle / 2};
    r.fieldAngle = a.fieldAngle;
    if (a.mode == 0)
        r.offsets = OffsetSource::kStoredMatch;
    else
        r.offsets = a.optimisedLensFiles ? OffsetSource::kPointPairs : OffsetSource::kOperator;
    r.translationOnly = a.translationOnly;
    r.layout = layout;
    r.picturePaths = a.picturePaths;
    r.matchFolder = a.folder;
    r.headFolder = a.folder;
    r.charts.folder = a.folder;
    r.charts.bilinear = a.bilinear;
    r.charts.halfWidthHigh = a.heightConstraint != 0;
    r.show = a.show;
    r.progress = kVrProgress;
    return r;
}

}  // namespace

int CCalibration_r::Calibration_360_VR_2TouVersion(int mode, bool translationOnly, double* forwardCoefficients,
                                                   double* inverseCoefficients, int fieldAngle, int* progress,
                                                   bool optimisedLensFiles, char** picturePaths, int lensCount,
                                                   char* folder, char* resultFolder, int heightConstraint,
                                                   bool showResult, bool bilinearCharts) {
    const VrArguments a{mode,       translationOnly,    forwardCoefficients, inverseCoefficients,
                        fieldAngle, optimisedLensFiles, picturePaths,        lensCount,
                        folder,     heightConstraint,   showResult,          bilinearCharts};
    if (const int code = checkVrArguments(a, kRingMinLenses)) return code;
    RingDriverRequest r = vrRequest(a, PointPairLayout::kThreePairs);
    const WorkFolder results(resultFolder);
    r.panoramaPath = results.rigPanoramaPicture();
    r.halfWidthPath = results.rigHalfWidthPicture();
    return runRingDriver(*this, r, progress);
}

int CCalibration_r::Calibration_360_VR_3TouVersion(int mode, bool translationOnly, double* forwardCoefficients,
                                                   double* inverseCoefficients, int fieldAngle, int* progress,
                                                   bool optimisedLensFiles, char** picturePaths, int lensCount,
                                                   char* folder, char* resultPrefix, int heightConstraint,
                                                   bool showResult, bool bilinearCharts) {
    const VrArguments a{mode,       translationOnly,    forwardCoefficients, inverseCoefficients,
                        fieldAngle, optimisedLensFiles, picturePaths,        lensCount,
                        folder,     heightConstraint,   showResult,          bilinearCharts};
    if (const int code = checkVrArguments(a, 1)) return code;
    RingDriverRequest r = vrRequest(a, PointPairLayout::kTwoPairs);
    r.maps = RingLensMaps::kLensZeroForAll;
    r.pictures.mapLens = 0;
    r.pictures.everyMissingIsFirst = true;
    r.charts.edges = ChartEdgeRepair::kAllEdges;
    r.progress.lensStep = 3;
    const WorkFolder results(resultPrefix);
    r.panoramaPath = results.manyLensPanoramaPicture();
    r.halfWidthPath = results.manyLensHalfWidthPicture();
    return runRingDriver(*this, r, progress);
}

int CCalibration_r::Calibration_360_4Tou_clip(int clipSide, int mode, bool translationOnly, double* forwardCoefficients,
                                              double* inverseCoefficients, int fieldAngle, int* progress,
                                              bool optimisedLensFiles, char** picturePaths, int lensCount, char* folder,
                                              char* resultPrefix, int heightConstraint, bool showResult,
                                              bool bilinearCharts) {
    const VrArguments a{mode,       translationOnly,    forwardCoefficients, inverseCoefficients,
                        fieldAngle, optimisedLensFiles, picturePaths,        lensCount,
                        folder,     heightConstraint,   showResult,          bilinearCharts};
    if (const int code = checkVrArguments(a, 1)) return code;
    RingDriverRequest r = vrRequest(a, PointPairLayout::kThreePairs);
    r.keptSide = clipSide == 1 ? KeptSide::kRight : KeptSide::kLeft;
    r.saveCorrected = true;
    const WorkFolder results(resultPrefix);
    r.panoramaPath = results.fourLensPanoramaPicture();
    r.halfWidthPath = results.fourLensHalfWidthPicture();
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
    r.charts.edges = ChartEdgeRepair::kTop;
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
