/* Per-exposure stitch core of the 8K road: four fisheye lens pictures of one
 * exposure, with the calibration unpacked in the work folder, become one
 * 8000 x 4000 equirectangular BGR panorama. Internal to the library; the job
 * driver calls it once per exposure set. */
#ifndef PANOWEAVE_PIPELINE8K_STITCHING_H
#define PANOWEAVE_PIPELINE8K_STITCHING_H

#include <string>

#include <opencv2/core.hpp>

#include "blending/flow_store.h"
#include "imagecore/forked_job.h"
#include "metadata/work_folder.h"
#include "pipeline8k/panorama_layout.h"
#include "pipeline8k/pipeline_state.h"

/* Vignetting-table families of the loaders. */
enum VignettingWay { kVignetting3Way = 2, kVignettingV4 = 3 };

/* The four lens pictures of one exposure set being read, each on a thread
 * of its own (LoadImageAndVignetting), with the vignetting tables held
 * while they are. An HDR shot reads the next set's pictures this way while
 * the set before finishes (SetReadAhead), so that the next set finds them
 * ready. Ends its threads and gives the tables back before it goes. */
class LensPictureLoading {
public:
    LensPictureLoading() = default;
    ~LensPictureLoading() { finish(nullptr); }
    LensPictureLoading(const LensPictureLoading&) = delete;
    LensPictureLoading& operator=(const LensPictureLoading&) = delete;

    /* Starts reading folder + names[0..3]; vignetting is removed when the
     * setting asks for it and the tables of way can be had. A reading not
     * yet finished is finished first (its pictures dropped). */
    void start(const WorkFolder& folder, const std::string names[kStitchLensCount], int way);
    /* True when a reading of exactly these names was started and not yet
     * finished. */
    bool holds(const std::string names[kStitchLensCount]) const;
    /* Waits for the reading and moves the pictures into pictures[0..3]
     * (null: drops them); a picture that could not be read is empty. */
    void finish(cv::Mat* pictures);

private:
    bool started_ = false;
    bool vignetting_ = false;
    int way_ = 0;
    std::string names_[kStitchLensCount];
    WorkPath paths_[kStitchLensCount];
    cv::Mat pictures_[kStitchLensCount];
    ForkedJob loaders_[kStitchLensCount];
};

/* Reading ahead between the exposure sets of one shot: a set takes its
 * pictures from `ahead` when they were read there for it, and starts
 * reading nextNames into it (null: the last set) once done with its own
 * pictures where the rest of its work leaves cores idle: at its polar seam
 * when it computes the seam flows, at its horizontal seams when it reuses
 * the saved ones. */
struct SetReadAhead {
    LensPictureLoading* ahead = nullptr;
    const std::string* nextNames = nullptr;
};

/* Stitches the lens pictures folder + names[0..3] into out (8000 x 4000,
 * CV_8UC3). flowMode: FlowMode of the seam flows, also the caching mode of
 * the lens remap map. multiband: join the zenith halves and the cap through
 * the multiband blender. way: VignettingWay (other values correct nothing).
 * Returns a StitchCoreResult, or the code of the seam warp (SeamWarpResult)
 * or of the multiband blender (MultibandResult) when one of them fails; on
 * any failure out and positions are left as they were. Every thread the
 * call starts has ended when it returns. */
int server_make_caliHandle(cv::Mat& out, FlowMode flowMode, const std::string names[kStitchLensCount],
                           const WorkFolder& folder, LensPositions positions, StitchProgressFn progress, bool multiband,
                           int way);

/* The intermediate pictures of one stitch, in the order they are made. */
enum class StitchStage {
    kLensBands,      // the four lens pictures remapped onto their sphere bands
    kSeamsWarped,    // the four horizontal seams, warped and cross-faded
    kBandAssembled,  // strips and seams joined into the band (before resizing)
    kBandResized,    // the band resized to the panorama, in the panorama's final columns
};

/* Shown each intermediate picture of a stitch as it is made, on the
 * stitching thread; the pictures are the stitch's own and only lent for
 * the call. Measures what each stage does to the picture. */
class StitchStageObserver {
public:
    virtual ~StitchStageObserver() = default;
    virtual void stageDone(StitchStage stage, const cv::Mat* pictures, int count) = 0;
};

/* server_make_caliHandle with an observer of its intermediate pictures
 * (null: none) and the reading ahead of its exposure sets. */
int stitchExposureSet(cv::Mat& out, FlowMode flowMode, const std::string names[kStitchLensCount],
                      const WorkFolder& folder, LensPositions positions, StitchProgressFn progress, bool multiband,
                      int way, StitchStageObserver* observer, SetReadAhead readAhead = SetReadAhead());

/* Thread entry: loads path in colour into picture, turns it a quarter
 * anticlockwise, removes vignetting (way's family, camera 0) and purple
 * fringing when asked. An unreadable file leaves picture empty. */
void LoadImageAndVignetting(const char* path, cv::Mat* picture, bool vignetting, bool purpleFringe, int way);

/* Thread entry: joins strips[0], seams[0], strips[1], ... seams[count-1]
 * left to right (releasing each), then writes the result into out turned
 * right by shift columns with wrap-around. */
void GenerateHoriStitch(int count, cv::Mat* strips, cv::Mat* seams, int shift, cv::Mat* out);

/* Optical-centre column of every lens in the finished panorama. */
void Get_EVERY90_pos_w9k(const SeamPair seams[kStitchLensCount], int panoramaWidth, int lensWidth, LensPositions out);

/* Widths of a horizontal seam from the smallest half-overlap m of the four
 * seams: band b blended, margin c supplied by one lens only on either side. */
struct SeamBandSizes {
    int band;
    int margin;
};
SeamBandSizes seamBandSizes(int smallestHalfOverlap);

/* Rows of the polar seam between the cap (capRows high, angleSpanDeg of
 * latitude) and the panorama: the cap's rows 0 .. top-1 are kept as they
 * are, its rows top .. top+depth-1 meet the panorama's rows top+overlap ..
 * top+overlap+depth-1 in a flow seam of the given band and overlap. */
struct PolarSeamGeometry {
    int band;
    int overlap;
    int depth;
    int top;
};
PolarSeamGeometry polarSeamGeometry(int capRows, int angleSpanDeg);

/* Multiband join of the cap to the panorama (in place): capKeep = the cap's
 * rows above the seam; halves = the two warped halves of the polar seam,
 * turned a quarter anticlockwise (panorama columns as rows). Equals turning
 * the whole panorama, blending in mode 1 and turning it back, but turns only
 * the rows the blend reaches. Returns a MultibandResult. */
int blendCapIntoPanorama(cv::Mat& capKeep, cv::Mat halves[2], const PolarSeamGeometry& join, cv::Mat& panorama);

/* Release hook called on every cancel; holds nothing on this road. */
void releaseResource_QE_w9k();

#endif
