/* The four-picture stitch of the older SDK: four fisheye lens pictures go
 * through the stored bilinear charts of the Stitching360 cylinder onto
 * cylinder strips, lens 0 and lens 2 also onto the flat zenith plane; six
 * optical-flow seams (four between neighbouring lenses, one across the
 * zenith plane, one between the cap and the panorama) join them into one
 * panorama, turned so that the front lens sits in the middle. Internal to
 * the library: the older SDK's exports call it. */
#ifndef PANOWEAVE_PIPELINE360_FOUR_PICTURE_STITCH_H
#define PANOWEAVE_PIPELINE360_FOUR_PICTURE_STITCH_H

#include <opencv2/core.hpp>

#include "blending/flow_store.h"
#include "metadata/work_paths.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline8k/stitching.h"

// Result codes of the four-picture stitch besides 0, 12 (a lens picture not
// read), the chart readers' 2221 and 2222, the seam warp's 6010 and 6011,
// the multiband blender's 6002 and 5523 (a worker failed).
enum FourPictureStitchResult {
    kFourPictureHandleUnfit = 7311,    // not an open four-camera cylinder with a two-picture zenith record
    kFourPictureGeometryUnfit = 7312,  // a strip or window of no width, or one that leaves its picture
};

constexpr int kFourPictureLenses = 4;
constexpr int kFourPictureTopPictures = 2;
constexpr int kFourPictureSlots = kFourPictureLenses + kFourPictureTopPictures;
// Flow slots (and flow files of the work folder): seam i between lens i and
// lens i + 1 uses slot i, then the zenith seam and the cap seam.
constexpr int kZenithSeamSlot = kFourPictureLenses;
constexpr int kCapSeamSlot = kFourPictureLenses + 1;

/* Chart folder of the four-picture stitch, copied from the folder the 360
 * open remembered at the start of every stitch. Empty at load. */
extern char _8kMosaicHandlePath_stitch_kel[kWorkPathSize];
/* Stores path (formatted "%s") and returns the characters written; a null
 * path or one of 512 characters or more empties the folder and gives 0. */
int caliChartSavePathGlobal_stitch_kel(const char* path);

/* Widths of the lens seams from the widest fusion M the cylinder allows:
 * w10 = trunc(0.1 M); side = 2 w10 columns of each lens's own, overlap =
 * twice w10 rounded up to even, window = overlap + side. */
struct LensSeamWidths {
    int side;
    int overlap;
    int window;
};
LensSeamWidths lensSeamWidths(int maxFusionWidth);

/* Everything the stitch cuts, from the handle alone, checked before any
 * picture is cut. Columns are in the lens's own chart. */
struct FourPictureLayout {
    LensSeamWidths lens{};
    int stripStart[kFourPictureLenses] = {};  // lens i's own strip [start, end)
    int stripEnd[kFourPictureLenses] = {};
    int chartWidth[kFourPictureLenses] = {};
    int panoramaWidth = 0;    // strips and seams joined
    int panoramaHeight = 0;   // "IF.if" height: the rows of every strip
    int rowTurn = 0;          // columns the joined row is turned right by
    int frontShift = 0;       // columns the panorama is turned left by, 0..width-1
    int topKeep = 0;          // L: columns of each zenith plane outside its seam
    int topMargin = 0;        // a: own columns of each zenith seam window
    int topBand = 0;          // b: blended columns of the zenith seam
    PolarSeamGeometry cap{};  // the seam between the cap and the panorama
    int capRows = 0;
    int capColumns = 0;
};

/* The layout of an open cylinder with its zenith record: 0, 7311 or 7312. */
int planFourPictureLayout(const Stitching360* h, FourPictureLayout* layout);

/* Options of one four-picture stitch. */
struct FourPictureStitchOptions {
    bool vignetting = false;    // remove vignetting with camera 0's tables
    bool removeFringe = false;  // remove purple fringing
    int vignettingModel = kVignettingV4;
    FlowMode flowMode = FLOW_COMPUTE;  // FLOW_COMPUTE_AND_SAVE, then FLOW_READ_SAVED for later exposures
    bool multiband = false;            // join the zenith and the cap by the multiband blender
};

/* Stitches dir + names[0..3] (lens 0..3) through the chart folder of the
 * last open that remembered one into out; caliDir holds the vignetting
 * records. Returns 0 (out replaced) or a code; on every failure out is
 * untouched, the vignetting tables are released and every worker joined. */
int stitchFourPictures(void (*progress)(int), Stitching360* h, const char* const names[kFourPictureLenses],
                       const char* dir, const char* caliDir, const FourPictureStitchOptions& options, cv::Mat& out);

// The older SDK's form of stitchFourPictures (model: the vignetting model).
int StitchAPic_With4Pics(void (*progress)(int), Stitching360* h, char** names, char* dir, char* caliDir,
                         bool vignetting, bool removeFringe, cv::Mat& out, FlowMode mode, bool multiband, int model);

/* Assembles the six remapped working pictures (lens strips 0..3, zenith
 * planes 4 and 5; all released) into *out: 0 or a code, *out untouched on
 * failure. The seam flows are kept as the flow files of dir. */
int StitchPanorama(Stitching360* h, void (*progress)(int), cv::Mat* images, cv::Mat* out, FlowMode mode,
                   const char* dir, bool multiband);

#endif
