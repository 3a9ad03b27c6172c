/* Strip and ring panorama handles and their search tools: public entry
 * points. The handles put pictures side by side along a strip or around a
 * cylinder (cylinder_panorama.h, plane_panorama.h); the search tools below
 * find where a picture sits against its neighbour or in a panorama. They
 * work on 8-bit planes (in practice the Y plane of a frame) on the caller's
 * thread. */
#ifndef PANOWEAVE_STITCHERS_STITCHERS_API_H
#define PANOWEAVE_STITCHERS_STITCHERS_API_H

#include <atomic>
#include <cstdint>

#include <opencv2/core/types_c.h>

#include "imagecore/frame.h"
#include "imagecore/memory.h"
#include "pw_export.h"
#include "tables/chart_records.h"
#include "tables/interface_heads.h"
#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"

/* A block of a plane: its first column and row, width and height. */
struct rect_t {
    unsigned char* plane;
    int32_t stride;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

/* ---- Template search near a seam ----------------------------------------
 * Templates are 7-column blocks with their rounded mean removed; a block
 * matches a template by the sum of squared differences of the two
 * mean-removed blocks (its energy; smaller is better). */

/* Makes the template of the template block (work holds its width x height
 * values), then tries every top-left corner of the area (rows first, then
 * columns; the area gives the corners, the block tried at each corner has
 * the template's size and must lie in the area's plane). Returns the
 * smallest energy and puts its corner (column, row) into pos; the first
 * corner wins among equals. An empty area returns INT32_MAX, pos
 * untouched. */
PW_EXPORT int SearchRect(rect_t* templ, rect_t* area, short* work, int* pos);

/* Corresponding points of two neighbouring pictures near the seam of their
 * element: templates 7 columns wide and three quarters of the overlap's
 * rows high, from the left picture at the columns within 8 of the overlap
 * centre, searched in a 62 x 63 area of the right picture around the
 * shifted column. Returns the smallest energy with leftPos and rightPos
 * (column, row; columns + 5), or INT32_MAX, both untouched, when no column
 * could be tried. Templates and areas are clipped to the pictures. */
PW_EXPORT int GetMosaicMatchPos(perspectiveTrans_t* element, unsigned char* left, int leftWidth, int leftHeight,
                                int leftStride, int* leftPos, unsigned char* right, int rightWidth, int rightHeight,
                                int rightStride, int* rightPos);

/* The seam line of a plane panorama picture pair from its match record: a
 * template of the right picture at the mean right-picture column of the
 * points, searched over the left picture from firstColumn, then the best
 * left block searched back near that column of the right picture. 0 with
 * leftPos and rightPos set; -1, both untouched, when the record holds
 * fewer than 4 points or the template does not fit the pictures. */
PW_EXPORT int GetMosaicLine_x(match_t* match, unsigned char* left, int leftWidth, int leftHeight, int leftStride,
                              int* leftPos, unsigned char* right, int rightWidth, int rightHeight, int rightStride,
                              int* rightPos, int firstColumn);

/* Kept for its callers: does nothing and returns 0. */
PW_EXPORT int match_imgs(frame_t* left, frame_t* right, match_t* match, int option);

/* ---- Position of a strip in a panorama ----------------------------------
 * A vertical strip is told by 16 stacked histograms of the differences of
 * its samples from their rounded mean, two levels per bin. */

/* Clears bins entries, then counts each sample of the block at entry
 * bins / 2 + (d >> 1), d being the sample less the block's rounded mean,
 * when |d| >> 1 is below bins / 2 (with 33 bins entry 32 stays 0). */
PW_EXPORT void GetRectHist(float* hist, int bins, unsigned char* block, int width, int height, int stride);

/* Normalises p and q in place to sum 1 (an empty one stays 0), then
 * returns the sum of q[i] x log((q[i] + 1e-8) / (p[i] + 1e-8)): smaller is
 * more alike. */
PW_EXPORT float CalculateHistSimilarity(float* p, float* q, int n);

/* The column of the plane (width columns, rows width bytes apart) whose
 * 64-column strip over rows firstRow .. lastRow best matches the strip at
 * referenceColumn: 16 bands of (lastRow - firstRow) / 16 rows each, columns
 * from fromColumn while below min(toColumn, width - 64). Returns the best
 * column, or -1 when the bands are below 8 rows, the reference strip is
 * not in the plane, or no column scores below 100. */
PW_EXPORT int GetPanoramaPos(unsigned char* plane, int width, int firstRow, int lastRow, int referenceColumn,
                             int fromColumn, int toColumn);
/* The same on the Y plane of a frame, its rows clipped to the frame. */
PW_EXPORT int GetPanoramaPos2(frame_t* panorama, int firstRow, int lastRow, int referenceColumn, int fromColumn,
                              int toColumn);

/* ---- Side-by-side fusion and the real-time job tables -------------------
 * RongHE_ puts a row of n equal YUV 4:2:0 pictures (1..16) side by side into
 * one output frame, evens out their brightness across each joint from fixed
 * overlap rectangles and softens each joint with a 5-tap blur. The caller
 * owns the record: InitRongHE fills it and allocates its frames, any number
 * of process calls follow, CloseRongHE frees the frames. A count outside
 * 1..16 leaves the record empty, and processes on an empty record do nothing.
 * Every process call overwrites outFrame and changes the pictures' planes in
 * place. */

struct RongHE_ {
    int32_t count;                            // pictures n (1..16; 0: the record is empty)
    frame_t* workFrame;                       // width x height, cleared; not used by the processes
    frame_t* outFrame;                        // width x height: the output of every process call
    ReldRect seamRects[kMaxChartCameras][2];  // per joint i: rectangle 0 in picture i, 1 in picture i+1
    uint8_t kernelFixed[5];                   // the joint blur's 5-tap kernel, summing to 256
    int32_t width;                            // output width
    int32_t height;                           // output height
};

PW_EXTERN_C {
    /* Fills the record for count pictures of width / count x height, joined
     * over overlap columns (taken into 0..width / count). */
    PW_EXPORT void InitRongHE(RongHE_ * h, int width, int height, int count, int overlap);
    /* Evens out the joints' brightness (Y when matchY, then U and V when matchUV
     * is also set), places picture j at column j x (picture 0's width) of
     * outFrame, and with blurJoints blurs blurWidth columns on each side of every
     * joint. pictures: count frames of equal size, each width / count x height
     * at most; other pictures leave everything as it was. */
    PW_EXPORT void ProcessRongHE(RongHE_ * h, frame_t * *pictures, bool matchY, bool matchUV, bool blurJoints,
                                 int blurWidth);
    /* The earlier form: joint by joint, each measured on the pictures as the
     * joints before it left them. Returns the number of joints (n - 1), 0 when
     * nothing was done. */
    PW_EXPORT int ProcessRongHE_BAD(RongHE_ * h, frame_t * *pictures, bool matchY, bool matchUV, bool blurJoints,
                                    int blurWidth);
    // Frees both frames; the record is left empty.
    PW_EXPORT void CloseRongHE(RongHE_ * h);
}

/* Job tables of the real-time processes: one slot per camera or picture. A
 * process fills a slot per job, clears its done byte and runs the jobs on
 * joined threads; a job sets its done byte when it has finished. The tables
 * are process-wide, so one real-time process runs at a time. */
struct RemapJobSlot {
    const _FinalChart_t* chart;  // the camera's nearest chart
    const frame_t* source;       // the camera's picture
    frame_t* destination;        // the camera's remapped picture (chart size)
    std::atomic<uint8_t> done;
};
struct PlaneJobSlot {
    uint8_t* plane;  // first sample of the plane
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t offset;  // a shift job: every sample becomes sample - offset, clamped to 0..255
    std::atomic<uint8_t> done;
    float gain;  // a gain job: every sample is scaled by gain through a table
};
PW_EXTERN_C PW_EXPORT RemapJobSlot m_DataForThread[kMaxChartCameras];
PW_EXTERN_C PW_EXPORT PlaneJobSlot m_DataForThreadYColor[kMaxChartCameras];

/* Colour-gain histories [camera][channel][entry], entry 24 the newest
 * (stitchers/colour_gain_history.h): integer gains start at 0, float gains
 * at 1.0. */
PW_EXTERN_C PW_EXPORT int32_t m_ColorSuanFaArray[kMaxChartCameras][3][25];
PW_EXTERN_C PW_EXPORT float m_f_ColorSuanFaArray[kMaxChartCameras][3][25];
/* ---- Sphere projection and single-lens live correction ---------------- */

/* Entries of the arccosine table of the panorama levelling. */
constexpr int kArccosTableSize = 50001;
/* yacos[i] = acos(2 i / 50000 - 1), filled once on first use. */
PW_EXPORT extern double yacos[kArccosTableSize];

/* Single-lens live correction of a 202-degree fisheye lens's NV12 frames
 * into a rectilinear view turned a quarter turn left (one lens per
 * process, driven from one thread). Frames are NV12 with stride = width;
 * the source frame is landscape: max(sourceWidth, sourceHeight) wide.
 *
 * Reads the lens record "<folder>fc_BackCamera1920_1080.fc" (folder ends in
 * a separator), refines its image circle on the frame (converted when
 * convertFrame is 1) and builds the output map for outWidth x outHeight.
 * The corrected (intermediate) size is written through the two pointers.
 * A missing lens record, sizes below 2, a view angle outside 1 .. 179
 * degrees or a focal scale that is not positive build nothing (the
 * pointers are not written; per-frame calls do nothing). A second call
 * replaces the tables of the first. */
PW_EXPORT void InitSingleEyeJZ(int outWidth, int outHeight, int* correctedWidth, int* correctedHeight, char* folder,
                               unsigned char* frame, int convertFrame, int sourceWidth, int sourceHeight, int keptAngle,
                               int viewAngle, double focalScale);
/* Records the gyro angles (whole degrees) in the history; the picture does
 * not depend on them. */
PW_EXPORT void processSingleEyeJZ_KeepHoriz(unsigned char* src, unsigned char* dst, int yaw, int pitch, int roll);
/* Turns an NV12 picture a quarter turn left while resizing it (nearest
 * sample); sizes below 2 do nothing. */
PW_EXPORT void yuv_nv12_RotationLeftAndResize(unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst,
                                              int dstWidth, int dstHeight);
/* The per-frame call: maps the source frame into the output frame through
 * the output map on threads (clamped to 1 .. min(16, output rows)). */
PW_EXPORT void ios_wujiabian_chazhi(unsigned char* src, unsigned char* dst, int threads);
/* Maps through the intermediate map, which exists only during
 * initialisation; afterwards it does nothing. */
PW_EXPORT void ios_wujiabian_chazhi_step_middle(unsigned char* src, unsigned char* dst);
/* Frees the tables of the record. */
PW_EXPORT void CloseSingleEyeJZ();
/* Gyro history: entries 0 .. 9 hold the last ten frames, newest at 9. */
PW_EXPORT extern int tuoluo_yaw[32];
PW_EXPORT extern int tuoluo_pitch[32];
PW_EXPORT extern int tuoluo_roll[32];

/* Bilinear NV12 resize, 7-bit weights; nothing happens for a null pointer
 * or a size below 2. */
PW_EXPORT void NV12Resize(unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                          int dstHeight);
/* NV12 frame to an 8-bit three-channel picture of at least width x height
 * (rows top-down); y_2_RGB puts the luma in all three channels. */
PW_EXPORT void NV21_T_RGB(unsigned int width, unsigned int height, unsigned char* frame, IplImage* bgr);
PW_EXPORT void y_2_RGB(unsigned int width, unsigned int height, unsigned char* luma, IplImage* bgr);
/* c = a x b (3 x 3); c may be a or b. */
PW_EXPORT void kaMatrixMultiply(double a[3][3], double b[3][3], double c[3][3]);

#endif
