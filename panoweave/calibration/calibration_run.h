/* What the cylinder and sphere calibration drivers share: the frames, remap
 * handles, first-step charts and panorama handle a run owns (all released
 * however the run ends), the loading, correcting and projecting of the
 * rig's test pictures, and the end of a run: the charts cut to the
 * panorama's rows, the calibration files and the result picture.
 *
 * A driver stops at the first step that fails (a picture that cannot be
 * read, a remap that cannot be opened, a null panorama handle, an operator
 * who cancels) with one line on standard error, and writes nothing after
 * that point. */
#ifndef PANOWEAVE_CALIBRATION_CALIBRATION_RUN_H
#define PANOWEAVE_CALIBRATION_CALIBRATION_RUN_H

#include <memory>
#include <string>
#include <vector>

#include "calibration/owned_charts.h"
#include "imagecore/frame.h"
#include "imagecore/memory.h"
#include "tables/chart_merging.h"
#include "tables/stitch_handles.h"

class CCalibration_r;

namespace pwcalib {

// One line "libPanoweave: <driver>: <what>" on standard error.
void logRunStop(const char* driver, const std::string& what);

// Frames of one run, one slot a lens; each freed with the run.
class RunFrames {
public:
    explicit RunFrames(int count) : frames_(count, nullptr) {}
    ~RunFrames() { clear(); }
    RunFrames(const RunFrames&) = delete;
    RunFrames& operator=(const RunFrames&) = delete;

    int size() const { return static_cast<int>(frames_.size()); }
    frame_t*& operator[](int i) { return frames_[i]; }
    frame_t** data() { return frames_.data(); }
    // Links frame i to frame i + 1 (the last to the first when closed).
    void link(bool closed);
    void clear();

private:
    std::vector<frame_t*> frames_;
};

/* A remap opened on a picture size: the lens correction or the projection
 * of a rig. Each closes its tables when destroyed. */
class RunRemap {
public:
    virtual ~RunRemap() = default;
    // false when the remap refuses the size (it then has no tables).
    virtual bool open(int width, int height) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual const float* floatMap() const = 0;
    // src through the remap into dst (of the remap's size); false on failure.
    virtual bool process(frame_t* src, frame_t* dst) = 0;
};

// Radial distortion removal, keeping the width or widened to the corrected extent.
enum class RadialForm { kKeepWidth, kWiden };
std::unique_ptr<RunRemap> radialCorrection(RadialForm form, double k1, double k2);
/* Fisheye lens to a perspective view, focal length scale x the picture's
 * diagonal, fields of view that give a view of about the picture's size. */
std::unique_ptr<RunRemap> fisheyeViewCorrection(double scale);
std::unique_ptr<RunRemap> cylinderProjection(int fovDeg);
std::unique_ptr<RunRemap> sphereToPlaneProjection(int fovDeg, int tiltDeg);

/* Reads each picture in colour into a new frame of slot i. false (logged)
 * when one cannot be read or its size is not the first one's (even width
 * and height). */
bool loadLensFrames(const char* driver, const std::vector<std::string>& paths, RunFrames& frames);

/* First-step charts of a run: one shared by every lens, or one a lens.
 * Closed with the run. */
class StepCharts {
public:
    explicit StepCharts(int count) : charts_(count) {}
    ~StepCharts();
    StepCharts(const StepCharts&) = delete;
    StepCharts& operator=(const StepCharts&) = delete;

    // The chart of lens i (the shared chart when there is one).
    _Step1_t& forLens(int i) { return charts_.size() == 1 ? charts_[0] : charts_[i]; }
    /* Composes the lens map with the projection into chart i; false
     * (logged) when it cannot be made. */
    bool compose(const char* driver, int i, int rawWidth, int rawHeight, int midWidth, int midHeight,
                 const float* lensMap, const RunRemap& projection);
    void close();

private:
    std::vector<_Step1_t> charts_;
};

// The strip or ring panorama handle of a run, closed with the run.
struct StripCloser {
    void operator()(CyclinderPanorama_t* pano) const;
};
struct RingCloser {
    void operator()(CyclinderPanorama_t* pano) const;
};
using StripHandle = std::unique_ptr<CyclinderPanorama_t, StripCloser>;
using RingHandle = std::unique_ptr<CyclinderPanorama_t, RingCloser>;

/* The two forms of chart set: the cylinder's charts come with their text
 * form and the seam alignment file and keep the content rectangle's rows;
 * the sphere's are binary only and keep the whole panorama's rows. */
enum class ChartSetForm { kCylinder, kSphere };

// Where the end of a run writes and shows.
struct RunResult {
    const char* folder;  // calibration folder
    ChartSetForm form;
    const char* picture;  // result picture
    const char* window;   // result window
};

/* Corrects every raw frame into corrected (the correction opened on the
 * first one's size). false (logged) when it cannot be opened or applied. */
bool correctLenses(const char* driver, RunRemap& correction, RunFrames& raw, RunFrames& corrected);
/* Projects every corrected frame into projected, frees the corrected
 * frames and composes step chart 0 from the correction and the projection
 * (raw pixels of each projected pixel). false (logged) on failure. */
bool projectLenses(const char* driver, RunRemap& correction, RunRemap& projection, RunFrames& raw, RunFrames& corrected,
                   RunFrames& projected, StepCharts& steps);

/* The operator joins each neighbouring pair of projected frames (a shift
 * from one point pair, or a similarity from two); seam i's working
 * homography becomes entry i (9 doubles) of table. false (logged) when the
 * operator cancels. */
bool chooseSeams(CCalibration_r& calib, const char* driver, bool onlyMove, RunFrames& projected, double* table);

/* The end of a strip run: the strip handle on the projected frames and the
 * table, each element composed with its lens's step chart, the panorama
 * rendered from the raw frames, the charts, "IF.if" (with the alignment
 * file when asked) and the result picture; then a key wait and every
 * window closed. Stops (logged) at the first step that fails. */
void finishStrip(const char* driver, RunFrames& raw, RunFrames& projected, StepCharts& steps, double* table,
                 const RunResult& result);

/* Composes step chart forLens(i) into element i of the handle, so that the
 * element maps panorama pixels to raw lens pixels; false (logged) when one
 * cannot be composed. */
bool composeElements(const char* driver, CyclinderPanorama_t* pano, int elements, StepCharts& steps);

/* Renders the ring from the raw frames (linked in a ring) into a new frame
 * of panorama, brightness matched; false (nothing rendered) when the
 * frames do not fit the ring. */
bool renderRing(CyclinderPanorama_t* ring, RunFrames& raw, RunFrames& panorama);

/* The whole panorama with its rows rounded down to a multiple of 8. */
ReldRect wholePanoramaRows(const CyclinderPanorama_t& pano);

/* The chart of each lens cut to rows: element i's composed table for lens
 * i, the last lens's step chart for the lens a strip has no element for
 * (lastLens null for a ring). false (logged) when one cannot be made. */
bool makeLensCharts(const char* driver, const CyclinderPanorama_t* pano, int lenses, StepCharts* lastLens,
                    const ReldRect& rows, OwnedCharts<_FinalChart_t>& charts);
// Writes chart i of the set as index i of the result folder.
void writeLensCharts(OwnedCharts<_FinalChart_t>& charts, const RunResult& result);

/* Crops rows out of the panorama, saves it as the result picture, shows it
 * fitted into the viewing box in the result window. */
void saveAndShowResult(frame_t* panorama, const ReldRect& rows, const RunResult& result);
// The closing wait for any key (Escape goes on too), then every window closed.
void waitAndCloseWindows();

}  // namespace pwcalib

#endif
