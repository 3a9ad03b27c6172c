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
#include <vector>

#include "calibration/point_pair_file.h"
#include "imagecore/defisheye.h"
#include "imagecore/frame.h"
#include "tables/chart_merging.h"
#include "tables/interface_heads.h"

class CCalibration_r;
struct CyclinderPanorama_t;

constexpr int kRingMinLenses = 2;
constexpr int kRingMaxLenses = 16;
constexpr int kMatrixValues = 9;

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

// The charts of a ring.
struct RingChartRequest {
    const char* folder = nullptr;  // charts (and the alignment file)
    bool bilinear = false;         // bilinear charts, else nearest
    bool repairBottoms = true;     // fill the columns below their last source
    bool halfWidthHigh = false;    // charts cut to panorama width / 2 rows
    bool alignmentFile = false;    // "YSChartAligin.txt" beside the charts
    bool textForm = false;         // nearest charts also as text
    int* progress = nullptr;       // raised by progressStep after each chart
    int progressStep = 0;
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
    // Builds lens i's map: 0, or kCalibTablesNotBuilt when it was not made.
    int openLens(int i, const LensModelRequest& model);
    /* Loads lens i's picture (colour) and, when correct, its corrected
     * frame through the lens map: 0, kCalibFirstPictureMissing (lens 0) or
     * kCalibLaterPictureMissing, kCalibPictureSizeWrong. */
    int loadPicture(int i, const char* path, bool correct, bool bicubic);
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
    // Composes every lens's float map into its element: the handle then
    // carries raw lens pictures.
    int foldLensMaps();
    /* The same for lenses whose maps were not opened: each map is built
     * just before its fold, in the buffer of the lens before when it has
     * the same size, so one map is held at a time. */
    int buildAndFoldLensMaps(const LensModelRequest& model);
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
    int foldLensMap(int i);

    int count_;
    int* progress_;
    fisheyeC_t lenses_[kRingMaxLenses] = {};
    double table_[kRingMaxLenses * kMatrixValues] = {};
    frame_t* raw_[kRingMaxLenses] = {};
    frame_t* corrected_[kRingMaxLenses] = {};
    CyclinderPanorama_t* handle_ = nullptr;
    frame_t* panorama_ = nullptr;
};

/* Saves the panorama and its copy resized to width x width / 2 (the
 * pictures' writes are not checked), and shows it in the 360 viewer when
 * show is set. */
void saveRingPictures(const cv::Mat& panorama, const char* path, const char* halfWidthPath, bool show);

#endif
