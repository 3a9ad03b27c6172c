/* The common road of the ring-rig calibrations: a ring of lenses whose
 * neighbours are related by one 3 x 3 matrix each is turned into a 360
 * cylinder panorama handle, whose per-lens tables are composed with the
 * lens maps and written as a chart set ("IF.if" and one chart per lens),
 * with the panorama of the lens pictures as the result picture.
 *
 * A RingRig owns everything the road allocates (lens tables, frames, the
 * handle, the panorama) and releases it when it goes, so a driver can end
 * at any step. Steps return 0 or a calibration code (calibration_codes.h). */
#ifndef PANOWEAVE_CALIBRATION_RING_RIG_H
#define PANOWEAVE_CALIBRATION_RING_RIG_H

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calibration/point_pair_file.h"
#include "imagecore/defisheye.h"
#include "imagecore/frame.h"
#include "tables/chart_merging.h"
#include "tables/interface_heads.h"

class CCalibration_r;
struct CyclinderPanorama_t;
struct MadeRingChart;

constexpr int kRingMinLenses = 2;
constexpr int kRingMaxLenses = 16;
constexpr int kMatrixValues = 9;
constexpr int kTranslationX = 2;  // row 0, column 2 of a matrix
constexpr int kTranslationY = 5;  // row 1, column 2

// How a lens picture is corrected and how its points are mapped.
enum class LensProjection {
    kSphereBand,  // longitude-latitude band of a lens wider than 180 degrees
    kHemisphere,  // 180-degree hemisphere, polynomial model
};

struct LensModelRequest {
    LensProjection projection = LensProjection::kSphereBand;
    const double* forward = nullptr;  // coefficients of the lens maps
    const double* inverse = nullptr;  // coefficients of the point mapping
    int halfFieldAngle = 0;           // degrees, sphere band only
};

// Which edges of a new chart are filled from their nearest source rows.
enum class ChartEdgeRepair {
    kTop,           // the columns above their first source
    kTopAndBottom,  // ... and below their last
    // Bilinear charts also at the left and right, the bottom from the rows
    // 70 above it (nearest charts as kTopAndBottom).
    kAllEdges,
};

// The charts of a ring.
struct RingChartRequest {
    const char* folder = nullptr;  // charts (and the alignment file)
    bool bilinear = false;         // bilinear charts, else nearest
    ChartEdgeRepair edges = ChartEdgeRepair::kTopAndBottom;
    bool halfWidthHigh = false;  // charts cut to panorama width / 2 rows
    bool alignmentFile = false;  // "YSChartAligin.txt" beside the charts
    bool textForm = false;       // nearest charts also as text
    int* progress = nullptr;     // raised by progressStep after each chart
    int progressStep = 0;
};

// A point (x, y) of a lens picture in the corrected picture of its lens.
cv::Point2d correctedLensPoint(const fisheyeC_t& lens, const LensModelRequest& model, double x, double y);
// How a lens picture is loaded.
struct PictureLoad {
    bool correct = true;   // also its corrected frame
    bool bicubic = false;  // bicubic luma when correcting, else nearest
    int mapLens = -1;      // the lens whose map corrects it; -1: its own
    // A missing picture of any lens gives kCalibFirstPictureMissing, not
    // only lens 0's.
    bool everyMissingIsFirst = false;
};

/* The matrix of one neighbour pair from its points in the two corrected
 * pictures: with translationOnly the identity shifted by the mean of the
 * differences (to - from), else the least-squares similarity (h untouched
 * with fewer than two pairs). */
void fitPointPairs(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, bool translationOnly,
                   double* h);
/* The rows a chart of height rows loses to become target rows high:
 * trunc((height - 20) k / d + 10) for k = 1 .. d, d = height - target
 * (none when it is not higher). */
std::vector<int> rowsToThin(int height, int target);

/* Progress of a calibration: the whole int stored atomically, since a caller
 * may poll it from another thread while a rebuild runs (null ignored). */
void storeProgress(int* progress, int percent);
void addProgress(int* progress, int step);

class RingRig {
public:
    RingRig(int lensCount, int* progress);
    ~RingRig();
    RingRig(const RingRig&) = delete;
    RingRig& operator=(const RingRig&) = delete;

    int count() const { return count_; }
    void report(int percent) const;
    fisheyeC_t& lens(int i) { return lenses_[i]; }
    double* table() { return table_; }
    CyclinderPanorama_t* handle() { return handle_; }
    // Lens i's corrected frame (null before loadPicture corrected it).
    frame_t* corrected(int i) { return corrected_[i]; }

    // The lens records of the folder ("fc_yh_%d.fc" when optimised, else
    // "fc_%d.fc"): 0 or kCalibLensFileMissing.
    int readLenses(const char* folder, bool optimised);
    /* Builds lens i's map (into the map a fold left over when that has its
     * size): 0, or kCalibTablesNotBuilt when it was not made. */
    int openLens(int i, const LensModelRequest& model);
    /* Keeps columns first .. first + columns - 1 of lens i's map: 0, or
     * kCalibTablesNotBuilt when they are not inside it. */
    int clipLens(int i, int first, int columns);
    /* Moves lens 0's float map into its paging file of the folder ("fish"),
     * keeping its buffer: the ring then reads it from there into that
     * buffer, and pages its own tables. The rig deletes every paging file
     * of the folder when it goes. 0, or kCalibTablesNotBuilt when the file
     * cannot be written. */
    int pageOutLensMap(const char* folder);
    /* Loads lens i's picture (colour) and, when asked, its corrected frame
     * (the map lens's output size): 0, kCalibFirstPictureMissing (lens 0) or
     * kCalibLaterPictureMissing, kCalibPictureSizeWrong (not lens i's source
     * size). */
    int loadPicture(int i, const char* path, const PictureLoad& how);
    // Lens i's raw and corrected frames, made by the caller: the rig owns them.
    void adoptFrames(int i, frame_t* raw, frame_t* corrected);
    // Frees the integer tables of every lens, keeping the float maps.
    void keepOnlyFloatMaps();
    void closeLenses();

    /* Slot i of the table from the pairs of lens i and its right-hand
     * neighbour (lens 0 for the last), both mapped into corrected-picture
     * coordinates: a pure shift by the mean difference, or the least-squares
     * similarity. Also the working homography of calib. With vertical, the
     * truncated y shift of every pair is appended. */
    void offsetsFromPointPairs(CCalibration_r& calib, const LensPointPairs& pairs, const LensModelRequest& model,
                               bool translationOnly, std::vector<int32_t>* vertical);
    /* Slot i from the operator's choice between corrected frames i and i + 1
     * (the last with frame 0); kCalibCancelled when a window was cancelled. */
    int offsetsFromOperator(CCalibration_r& calib, bool translationOnly);
    // kCalibTablesNotBuilt when a slot holds a value that is not finite.
    int checkTable() const;
    // Links the raw and corrected frames into rings.
    void linkFrameRings();

    /* The ring handle over the lens output size, with the corrected frames
     * when there are pictures; then the corrected frames are freed. */
    int buildRing(int width, int height);
    /* The same with every element composed with lens 0's map (paged when
     * pageOutLensMap moved it); lens 0's tables are freed by the ring. */
    int buildRingThroughLensZero(int width, int height);
    /* Composes every lens's float map into its element: the handle then
     * carries raw lens pictures. A lens whose map is not open is opened by
     * buildMap(i) just before its fold, and each map is freed once folded
     * (kept for the next lens's openLens): with the maps of lenses 1 on
     * left to buildMap one map is held at a time. */
    using LensMapBuilder = std::function<int(int lens)>;
    int foldLensMaps(const LensMapBuilder& buildMap);
    // Composes one first-step chart into every element.
    int foldStep(_Step1_t* step);
    /* The panorama pass (with the raw frames and a panorama frame when
     * there are pictures, else only the seams move); then the raw frames
     * are freed and the content rectangle is the whole panorama. */
    void runPanorama(bool adjustedRectangle);
    int writeHead(const char* folder, CylinderHeadForm form) const;
    int writeCharts(const RingChartRequest& request) const;
    void closeRing();
    // The panorama as an 8-bit BGR picture (empty without pictures).
    cv::Mat panoramaPicture() const;

private:
    // Element i's chart, made, repaired and cut as the request asks.
    int makeRequestedChart(int i, const RingChartRequest& request, MadeRingChart* made) const;
    template <class Chart>
    bool makeChart(int i, Chart* chart) const;
    // A folded (or paged-out) lens's float map, kept for the next lens to
    // open (or for the ring to read the paged map back into).
    void keepFoldedMap(fisheyeC_t* lens);
    // The kept map when it has the lens's size; else it is freed: null.
    float* takeKeptBuffer(const fisheyeC_t& lens);
    // Gives the lens the kept map when it has the lens's size and no map of
    // its own; else frees it.
    bool takeKeptMap(fisheyeC_t* lens);
    // Element i's fraction table, read back from its paging file when the
    // ring paged it: false when it cannot be.
    bool pageInFractions(int i) const;
    void deletePagingFiles() const;

    int count_;
    int* progress_;
    fisheyeC_t lenses_[kRingMaxLenses] = {};
    double table_[kRingMaxLenses * kMatrixValues] = {};
    frame_t* raw_[kRingMaxLenses] = {};
    frame_t* corrected_[kRingMaxLenses] = {};
    CyclinderPanorama_t* handle_ = nullptr;
    frame_t* panorama_ = nullptr;
    std::string pagingFolder_;  // where the ring pages its tables ("" none)
    float* keptMap_ = nullptr;  // see keepFoldedMap
    size_t keptMapPairs_ = 0;
};

/* Saves the panorama and its copy resized to width x width / 2 (the
 * pictures' writes are not checked), and shows it in the 360 viewer when
 * show is set. */
void saveRingPictures(const cv::Mat& panorama, const char* path, const char* halfWidthPath, bool show);

/* Makes the bilinear chart of each of the rig's first `count` lenses
 * straight from its lens record and writes it through `write` (one of the
 * chart-file writers) as chart i: 0, kCalibTablesNotBuilt, or the writer's
 * code of the first chart that fails. */
using LensChartWriter = int (*)(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index);
int writeLensRecordCharts(RingRig& rig, int count, const char* folder, LensChartWriter write);

#endif
