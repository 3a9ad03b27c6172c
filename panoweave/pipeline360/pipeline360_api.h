/* Chart-based 360 stitching: public entry points. A caller owns a small
 * Stitching360 (or Stitching360_3D) record; an open fills it from a chart
 * folder (a path ending in its separator) and hangs one kind of working
 * state behind it, the matching close frees that state again. The queries
 * size the caller's buffers and choose the fusion parameters; the column
 * geometry places cameras and angles in panorama columns.
 *
 * Result codes of the opens are those of the chart readers: 4444 "IF.if"
 * cannot be opened, 3333 it is short or describes no usable set (a camera
 * count outside 1..16, a strip or panorama of no size), 2221 a chart header
 * is missing, 2222 a chart's data is missing; 5523 an internal failure (no
 * memory). Nothing here throws: a void entry that fails leaves its outputs
 * as they were.
 *
 * Process-wide state without locks: the opens set the chart-remap switches
 * and the remembered chart folder, so one handle stitches at a time. */
#ifndef PANOWEAVE_PIPELINE360_PIPELINE360_API_H
#define PANOWEAVE_PIPELINE360_PIPELINE360_API_H

#include <cstdint>
#include <vector>

#include "pw_export.h"

namespace cv {
class Mat;
}
struct _interface_rgb_bilinear;
struct _interface_rgb_Only2Tou;
struct _SphereRHAndInt;
struct _gong_zi_rh;

/* Handle of the chart-based 360 road; all zero when closed. */
struct Stitching360 {
    int32_t panoWidth;   // output panorama width in pixels
    int32_t panoHeight;  // output panorama height
    int32_t cameraNum;   // cameras (charts)
    int32_t srcWidth;    // one source picture (the first chart's source size)
    int32_t srcHeight;
    void* pHandle;               // working state of the open's kind
    uint64_t reserved;           // the kind of pHandle, recorded by the open
    int32_t* pValid;             // {1} after a successful open; {0} for an incomplete sphere index
    _SphereRHAndInt* pSphereRH;  // five-camera handle only: the sphere blend table
};

/* Stereo handle: a cylinder handle per eye, both eyes stacked in the
 * output (left on top). */
struct Stitching360_3D {
    int32_t panoWidth;      // one eye's panorama width
    int32_t panoHeightAll;  // left height + right height
    int32_t panoHeight;     // left eye's height
    int32_t cameraNum;      // left cameras + right cameras
    int32_t srcWidth;       // the left first chart's source size
    int32_t srcHeight;
    void* pHandle;       // the stereo block
    uint64_t reserved1;  // the kind of pHandle, recorded by the open
    int32_t* pValid;
    uint64_t reserved2;
};

/* Source of one panorama pixel of the five-camera sphere index. */
struct PixelInfo_360Stitch {
    int32_t camera;  // source picture
    int32_t x;       // position in that picture
    int32_t y;
};

/* ---- Opens and closes ----------------------------------------------------
 * An open on a record that holds working state closes that state first.
 * Each close frees whatever kind of state the record holds, so a close of
 * another kind than the open still frees it all. */

/* Lens-row cylinder: "IF.if" (140 bytes) and a bilinear chart per camera
 * (tables only below a panorama width of 4000), with the zenith repair of
 * "IF_DB.if" when its head fits the cylinder. interpolation 0 keeps nearest
 * chart sampling, anything else bilinear; rememberFolder 1 keeps the folder
 * for the on-demand chart loading of the drivers. A failed open leaves its
 * state referenced for the close. */
PW_EXPORT int open360Stitching_BiLinear(Stitching360* h, const char* folder, int interpolation, int rememberFolder);
/* Top-only strip: the 28-byte two-lens "IF.if" and both charts, the strip
 * picture and the maps that turn it into a panorama as wide as the strip is
 * high (and half as high). */
PW_EXPORT int open360Stitching_DingBu_BiLinear(Stitching360* h, const char* folder, int interpolation);
/* Five-camera sphere: the sphere index ("IF.if", "ZB.RAW", "INDEX.RAW") and
 * the blend table. Missing files are skipped; pValid holds 1 only when the
 * whole index was read. */
PW_EXPORT void open5Cameras_360Stitching(Stitching360* h, const char* folder);
/* Stereo: a cylinder per eye from folder + "l/" and folder + "r/" and a
 * work buffer of one eye's panorama; the first failing eye's code. */
PW_EXPORT int open360Stitching3D(Stitching360_3D* h, const char* folder, int interpolation);

// Frees the state and clears the whole record.
PW_EXPORT void close360Stitching_BiLinear(Stitching360* h);
// Free the state and pValid, clearing pHandle, its kind and the blend table.
PW_EXPORT void close360Stitching_BiLinearDingBu(Stitching360* h);
PW_EXPORT void close5Cameras_360Stitching(Stitching360* h);
PW_EXPORT void close360Stitching3D(Stitching360_3D* h);

/* ---- Queries --------------------------------------------------------------- */

/* Blend bands and flow margin for a panorama: bands = min(maxFusionWidth -
 * 2, 50), at most 16 below 10,000,000 pixels; margin 24 below 2,300,000
 * pixels, 40 below 10,000,000, else 80. */
PW_EXPORT void CalcInfoForMosaic(int width, int height, int maxFusionWidth, int* bands, int* margin);
// The same for an opened cylinder, strip or stereo handle (another kind: nothing written).
PW_EXPORT void GetInfoForMosaic(Stitching360* h, int* maxFusionWidth, int* bands, int* margin);
PW_EXPORT void GetInfoForMosaicDingBu(Stitching360* h, int* maxFusionWidth, int* bands, int* margin);
PW_EXPORT void GetInfoForMosaic3D(Stitching360_3D* h, int* maxFusionWidth, int* bands, int* margin);
/* Widest seam fusion the cylinder allows: the smallest of every camera's
 * seamB and chart width - seamA, 10000 without cameras; 0 for a record
 * without a cylinder. */
PW_EXPORT int GetmaxFusionWidth_BiLinear(Stitching360* h);
PW_EXPORT int GetmaxFusionWidth_universal(_interface_rgb_bilinear* cylinder);
/* Optical-flow margins of a fusion width: inner = trunc(0.95 x width),
 * outer = 6 x that (before truncation). With an opened stereo handle also
 * checks every camera's band of each eye: 1 (left) or 2 (right) for the
 * first eye with a band narrower than 2 x (inner + outer) + 1, else 0. */
PW_EXPORT int GetParaForGuangLiu(int fusionWidth, int* inner, int* outer);
PW_EXPORT int GetParaForGuangLiu_fact(Stitching360_3D* h, int fusionWidth, int* inner, int* outer);
/* Source of panorama pixel (x, y) of an opened, complete five-camera
 * handle: 1 with out filled, 0 when there is none. */
PW_EXPORT int GetOriginXandY(Stitching360* h, int x, int y, PixelInfo_360Stitch* out);
// Name of the vignetting model in use: "(CRF)".
PW_EXPORT char* GetAnJiaoWay();

/* ---- Process-wide switches ---------------------------------------------- */

// Resets the optical-flow memory slots.
PW_EXPORT void InitVideoMosaic3D();
// The colour way of the lens-row seams (YanseNewWay_2Tou_360_biLinear).
PW_EXPORT void Set_2Tou_NewWayColor_bilinear(int way);
// Accepted for compatibility; the callbacks are not used.
PW_EXPORT void SetHanshu_jishu_if_360Pano(void (*)(), void (*)(char*));
/* Folder of the low-memory road's temp files (a longer path than 511
 * characters empties it); the characters kept. */
PW_EXPORT int OfferAFolderForProgramUse_LIMITMEMORY(const char* folder);
// Removes the temp files "Temp%d.arrayData" (0 <= k < count) and "TempFinal.data".
PW_EXPORT void DeleteTempFileInHardDisk_LIMITMEMORY(int count);

/* ---- Stitching drivers of the handles -------------------------------------
 * Each turns the pictures of one shot into a panorama through an opened
 * handle: imgs are the packed 8-bit BGR source pictures (srcWidth x
 * srcHeight, strides bytes a row), out the caller's panorama (panoWidth x
 * panoHeight x 3 bytes, outStride bytes a row; the stereo handle stacks
 * both eyes, panoHeightAll rows). w and e are the seam band's half width
 * and margin of the lens-row processes (GetParaForGuangLiu's inner and
 * outer flow margins). f = W / 2 - s is the front turn of the column
 * geometry above.
 *
 * A handle that is not an opened handle of the driver's kind (or none)
 * gives kHandleOfAnotherKind, null imgs, strides or out give 1; out is then
 * untouched.
 *
 * Charts on demand: a cylinder of a panorama 4000 or more wide keeps only
 * its chart headers. The drivers marked so then read the table of every
 * chart that has none from the folder the open remembered (rememberFolder
 * 1; with none remembered nothing is read and they stitch with the tables
 * present) and free every chart's table again after the stitch. A table
 * that cannot be read gives the reader's code (2221, 2222) with out
 * untouched and the tables this call read freed again.
 *
 * A seam or zenith worker of a lens-row, stereo or top-strip driver that
 * fails (an exception, memory that cannot be had) gives 5523
 * (PARVEX_INTERNAL) instead of 0: out then holds what the driver made, the
 * failed band unfused (the top-strip driver leaves out untouched, the
 * four-lens driver keeps the top the lens row made). */
constexpr int kHandleOfAnotherKind = 7331;

/* Charts on demand. partitionWay nonzero: fusion by overlap partition with
 * colour on, turned right by w + e; zero: the linear lens row, unturned. */
PW_EXPORT int do360Stitching_BiLinear_ReldRHWay(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                                int outStride, unsigned char partitionWay, int w, int e);
// Charts on demand. The strips from seam to seam, without bands, unturned.
PW_EXPORT int do360Stitching_FenCi_BiLinear(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                            int outStride);
/* Charts on demand. The common-buffer lens row, turned left by f; the
 * second flag and the last two arguments are not read. */
PW_EXPORT int Proc_A360_OpticalF_GongRH_addMemoryCtrl(Stitching360* h, unsigned char** imgs, int* strides,
                                                      unsigned char* out, int outStride, unsigned char colourOn,
                                                      unsigned char unused, int w, int e, int* unusedCounter,
                                                      int unusedTotal);
/* Charts as they are. way 1: the optical-flow lens row turned right by
 * w + e; any other way: the common-buffer lens row, unturned. The callback
 * is not called. */
PW_EXPORT int do360StitchingBaseOpticalFlow_All(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                                int outStride, unsigned char colourOn, int w, int e, int way,
                                                void (*callback)(int));
/* Charts on demand. The optical-flow lens row turned right by w + e (with
 * colour on, the lens gains are kept); when the cylinder's zenith record is
 * open and the row has three lenses or more, its top rows are repaired from
 * pictures 0 and 2 (scaled by their lens gains, in copies), the zenith
 * charts read from the remembered folder for the repair and freed after
 * it; then the panorama is turned left by f. The callback (may be null)
 * gets 35, 50, 51, then 56 and 68 with the repair, and 69. A zenith whose
 * charts cannot be read leaves the top as the lens row made it and gives
 * the reader's code; a zenith plane that cannot be formed from the record
 * is skipped. */
PW_EXPORT int do360StitchingBaseOpticalFlow_K4Only(Stitching360* h, unsigned char** imgs, int* strides,
                                                   unsigned char* out, int outStride, unsigned char colourOn, int w,
                                                   int e, void (*callback)(int));
/* Top strip: the two top pictures fused into the handle's strip picture
 * (optical flow for way 1, else linear), which is carried onto out through
 * the handle's maps (bilinear, black outside the strip). 0, or 1 when the
 * maps are missing (out untouched). */
PW_EXPORT int do360Stitching_DingBu__neibu(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                           int outStride, unsigned char colourOn, unsigned char unused, int w, int e,
                                           int way);
// do360Stitching_DingBu__neibu with way 1 and way 0.
PW_EXPORT int do360Stitching_BiLinearBaseOpticalFlow_DingBu(Stitching360* h, unsigned char** imgs, int* strides,
                                                            unsigned char* out, int outStride, unsigned char colourOn,
                                                            unsigned char unused, int w, int e);
PW_EXPORT int do360Stitching_BiLinearBaseFastWay_DingBu(Stitching360* h, unsigned char** imgs, int* strides,
                                                        unsigned char* out, int outStride, unsigned char colourOn,
                                                        unsigned char unused, int w, int e);
/* The low-memory lens row of the handle's cylinder (its pictures in the
 * array-image temp files): the panorama of
 * do360Stitching_BaseOpticalFlow_LIMITMEMORY_core_Fase, or null with
 * *error set (kHandleOfAnotherKind for a handle of another kind). */
PW_EXPORT unsigned char* do360Stitching_BaseOpticalFlow_LIMITMEMORY(Stitching360* h, int w, int e, int* error,
                                                                    void (*progress)(int), int flowMode, char* folder);
/* Five-camera sphere: SHITI_5Cameras_360Process with the handle's blend
 * table and index, threads clamped to 16. Nothing is done for threads 0,
 * skip nonzero or a handle whose pValid is not 1 (0 for all of these). */
PW_EXPORT int do5Cameras_360Stitching(Stitching360* h, unsigned char** imgs, unsigned char* out, unsigned char threads,
                                      unsigned char skip, double unused);

/* Stereo, pictures 0 and 1 the left eye, 2 and 3 the right: defect points
 * of the four pictures corrected in place, then the left eye into the
 * upper panoHeight rows of out (turned left by W / 4) and the right eye,
 * when imgs[2] is given, into the rows below (unturned). way 0: linear
 * seams; any other way: optical flow (both eyes then joined by
 * TogetherDoOpticalRH). The optical-flow memory is reset first unless
 * keepFlowMemory is nonzero. *progress (may be null) ends at 100. 0; 1 when
 * imgs[0] is missing (nothing done); 3333 for eyes of different widths. */
PW_EXPORT int do360Stitching3D(int way, Stitching360_3D* h, unsigned char** imgs, int* strides, unsigned char* out,
                               int outStride, int w, int e, int* progress, int keepFlowMemory);
/* Stereo from one set of pictures (no defect correction): the left eye's
 * charts into the upper rows unturned, with bothEyes 1 the right eye's
 * charts into the rows below, turned left by W / 4. Results as above,
 * and 3333 when with bothEyes 1 the right eye's charts read pictures of
 * other sizes than the left eye's. */
PW_EXPORT int do360Stitching3D_shengji_(int way, Stitching360_3D* h, unsigned char** imgs, int* strides,
                                        unsigned char* out, int outStride, int w, int e, int* progress,
                                        int keepFlowMemory, int bothEyes);
/* vemoDefectPointCorrect on each of the first count pictures that is given
 * (width x height, strides bytes a row), in place. */
PW_EXPORT void huaiDianJiaoZheng(unsigned char** imgs, int* strides, int width, int height, int count);

/* ---- Frame stitching over stored match data ------------------------------
 * Stitches a list of up to four YUV fisheye frames with the plane panorama
 * engine: each picture has a record file (save_data_t) holding its lens
 * description and a match found earlier, which the engine is given instead
 * of searching anew. The caller owns the if_t record; openStitching fills
 * it and closeStitching frees what it holds. */
struct frame_t;

struct if_t {
    int32_t picNum;       // pictures (1..4)
    int32_t frameWidth;   // corrected frame width (the first record's)
    int32_t frameHeight;  // corrected frame height
    void* pInner;         // lens corrections, the engine and the stored matches
    int32_t outWidth;     // panorama width from the engine
    int32_t outHeight;    // panorama height from the engine
};

/* One picture's record file: 232 bytes in native byte order, read raw. */
constexpr int kSaveDataFileBytes = 232;
class save_data_t {
public:
    // Loads path; loaded tells whether that worked.
    PW_EXPORT explicit save_data_t(char* path);
    /* 0, or -1 (the record left as it was) when the file does not open or
     * holds fewer than 232 bytes; a longer file is read up to its 232nd byte. */
    PW_EXPORT int loadfromfile(char* path);

    unsigned char lensHead[72];  // the first 72 bytes of a fisheye lens record (fisheyeC_t)
    unsigned char unread[72];    // not read by the handle
    double matchMatrix[9];       // the stored 3 x 3 match transform, row by row
    int32_t matchPoints[2][2];   // the stored match points
    int32_t loaded;              // 1 after a successful load, else 0
};

/* Opens a fisheye correction per record file (model 3, its field at bytes
 * 40-47 set to 0.62) and the plane engine over frames of the records'
 * corrected size (two pyramid levels) with the stored matches. 0, or -1
 * (the record cleared, nothing held) for a null argument, a count outside
 * 1..4, a record file that is missing or short, a lens head without a
 * usable corrected frame (sides 2..32767, at most 2^26 pixels, margins
 * leaving some inner picture), or an engine that refuses the matches. */
PW_EXPORT int openStitching(char** files, int count, if_t* s);
// Corrects frame in through picture i's lens into out; nothing for an i outside the opened pictures.
PW_EXPORT void doDefisheye(if_t* s, int i, frame_t* in, frame_t* out);
// Stitches the chain of corrected frames into out.
PW_EXPORT void doStitching(if_t* s, frame_t* frames, frame_t* out);
// Hands command to the engine's normal-stitching field.
PW_EXPORT void ctrlStitching(if_t* s, int command);
// Frees the corrections, the engine and the inner block; null is ignored.
PW_EXPORT void closeStitching(if_t* s);
/* Match callback of the engine over the stored-match user data: with its
 * mode 1 copies picture i's stored matrix into transform and its two
 * points into points[0] and points[1]; with mode 0 keeps transform's nine
 * doubles in the scratch; any other mode, an i outside 0..3 or a null
 * argument does nothing. Returns 0. */
PW_EXPORT int PicMatchCallbk(int i, double* transform, int (*points)[2], void* userData);

/* ---- Fisheye correction through a chart ------------------------------------
 * Flattens one fisheye picture through the first bilinear chart of a chart
 * folder ("YSChart_B_000"), cropped to the columns around the chart's
 * middle that map to source pixels on its middle row. The caller owns the
 * record; zero it before its first open. */
struct _FinalChartXiShuAndZuoBiao_t;

struct _FisheyeCorrect {
    int32_t srcWidth;  // the source picture the chart reads
    int32_t srcHeight;
    int32_t outWidth;  // the corrected picture (a multiple of 4)
    int32_t outHeight;
    _FinalChartXiShuAndZuoBiao_t* pChart;  // the cropped chart, header {srcWidth, srcHeight, outWidth, outHeight}
    unsigned char reserved[24];            // cleared, not used
};

// The chart has no span of more than 80 usable columns around its middle.
constexpr int kFisheyeChartWithoutSpan = -123;

/* Clears the record (closing what an earlier open left in it), reads chart
 * 0 of folder with its entries and keeps the widest span centred on the
 * chart's middle column whose both ends (and their right neighbours) have
 * a source on the middle row, rounded down to a multiple of 4 columns,
 * every row. 0; 2221 or 2222 (the chart reader's codes); -123 (no span
 * wider than 80 columns); 5523 (no memory). A failed open keeps an empty
 * chart record attached, which the close frees. */
PW_EXPORT int OpenFCHandle_rr(_FisheyeCorrect* fc, const char* folder);
/* Corrects the packed 8-bit BGR picture src (srcWidth x srcHeight, srcStride
 * bytes a row) into dst (outWidth x outHeight, dstStride bytes a row): each
 * channel (p00 (15 - fx)(15 - fy) + p01 fx (15 - fy) + p10 (15 - fx) fy +
 * p11 fx fy) / 225, truncated, with the right and lower neighbours clamped
 * to the source's last column and row. Pixels whose entry has no source,
 * or a source outside the picture, keep their dst bytes. Nothing happens
 * for a record that is not open, a null picture or a stride shorter than
 * its row. */
PW_EXPORT void doFC_rr(_FisheyeCorrect* fc, unsigned char* src, int srcStride, unsigned char* dst, int dstStride);
// Frees the chart and clears the record; null is ignored.
PW_EXPORT void CloseFCHandle_rr(_FisheyeCorrect* fc);

/* ---- Lens-distortion charts of a folder ------------------------------------
 * A folder's distortion set: the 136-byte lens record
 * "little_remove_DISTORTION.xq", the chart built from it ("YSChartDistor.hdr",
 * "YSChartDistorFloat.raw") and the mask of the pixels the chart covers
 * ("mask_removeDistor.jpg"). Codes of the unpack: 6612 (the record is
 * missing or refused), 6613 (its chart rectangle leaves its map), 6614 (a
 * chart or the mask could not be written or read back). */

// The source folder holds no "little_remove_DISTORTION.xq".
constexpr int kLensDistortionRecordAbsent = 445;

/* Keeps dstFolder's distortion set in step with srcFolder's record: 0 with
 * nothing done when the set is complete and its record equals the source's
 * byte for byte; otherwise the set is built anew from the source's record
 * in a staging folder inside dstFolder and moved over the old files only
 * once it is complete, so a failed unpack leaves the old set as it was.
 * 0; 445; or the unpack's code. */
PW_EXPORT int LensDistortionChartJieYa(const char* srcFolder, const char* dstFolder);
/* Builds the chart of folder's record, writes its mask picture and removes
 * the intermediate "YSChartDistorInt16.raw" when present. 0 or the unpack's
 * code. */
PW_EXPORT int on_JieYa_littlechart_LenDistor(const char* folder);
// Removes the four files of the set from folder (missing ones are ignored).
PW_EXPORT void delete_LenDistor_files(const char* folder);

/* ---- Motor rotation check of the lens row ---------------------------------
 * Measures at every seam of an opened lens-row record how far lens i + 1's
 * band lies from lens i's (ORB shift estimate over 2w columns around the
 * seam) and writes one line per seam into a process-wide report of 1024
 * bytes: " %d:moveX:%d moveY:%d PointNum:%d %s\n", tagged "(MotorBad)"
 * when moveX < -30 (a failed estimate, 10000, is "-"). The band pictures
 * and the estimate's diagnostics go to the fusion debug folder when it
 * exists. A seam whose picture is null or whose band leaves its chart gets
 * no line; the report is cut at its end and always terminated. One check
 * at a time per process. Always 0. */
PW_EXPORT int FenXiDuojiIsRotateRight(_interface_rgb_bilinear* h, unsigned char** pictures, int* strides, int w,
                                      int spare);
// The report buffer (the same one every time).
PW_EXPORT char* Getweiyi_aboutDuoji();
/* Marks the lens row's seams on a W x H BGR panorama (stride bytes a row):
 * a red line two pixels wide 10 columns left of each seam as the lens-row
 * processes lay the strips out (only lines inside the panorama), and the
 * report printed at (100, 100). Always 0. */
PW_EXPORT int PLotLineAndWriteText(_interface_rgb_bilinear* h, unsigned char* pano, int stride);

/* ---- Panorama column geometry of an opened cylinder ------------------------
 * With n cameras, W x H the panorama, seam pair i (seamA, seamB), chart
 * widths chartW and prev(i) = seamB of pair i - 1 (of pair n - 1 for i = 0):
 * camera i contributes seamA[i] - prev(i) columns, its band starts at the
 * sum of the widths before it, and the drivers turn every row left by
 * W / 2 - s with the front shift s = seamA[n - 1] - chartW[n - 1] / 2.
 * A record without a cylinder writes nothing (results: -1). */

// widths[i] for every camera (16 entries cover any handle).
PW_EXPORT void Get_PartImg_width(Stitching360* h, int* widths);
/* One position per camera (16 entries cover any handle): the middle of
 * camera i's chart in turned panorama columns, kept within 1..W, on the
 * middle row. */
PW_EXPORT void Get_EVERY90_pos(Stitching360* h, unsigned short pos[][2]);
/* Panorama column of the 90-degree direction of camera's chart for a lens
 * field of view fov (degrees); -1 for a camera outside [0, n), a chart under
 * 2 columns, a field of view that is not positive and finite, or a column
 * beyond the int range. */
PW_EXPORT int Calc_lie_of_90(Stitching360* h, int camera, double fov);
// Starting column of the anti-shake rotation, from the zenith head's heading.
PW_EXPORT int FirstLieOfFirstCam(Stitching360* h);
/* Coarse map from the lens picture of folder's "fc_yh_0.fc" to a panoW x
 * panoH equirectangular panorama through "LenPara.para": one float (x, y)
 * per 8 x 8 pixel node, (-1, -1) where the node lies outside the image
 * circle; outValue = the field of view, truncated. 0, or -17 for a
 * "LenPara.para" that is missing or under 104 bytes, a missing lens record,
 * a lens picture under 8 x 8 pixels or beyond 2^24 nodes, or a panorama of
 * no size. */
PW_EXPORT int CalcMapFromJW2OriginImage(cv::Mat* map, const char* folder, double* outValue, int panoW, int panoH);

/* ---- Four-lens two-exposure HDR merge ------------------------------------
 * Two exposures of each lens picture of the four-lens camera merged into one
 * picture per lens, with exposure-fusion weights computed on panoramas laid
 * out through chartFolder + "HDRUSE/" and taken back into each lens through
 * the lens-to-panorama map of chartFolder ("LenPara.para", "fc_yh_0.fc"), so
 * that the merged pictures agree where they overlap. Folders end in their
 * separator. Process-wide state: the vignetting tables and, in low-memory
 * mode, the temp folder; one merge at a time. */

/* Results of the merge besides 0, the open's codes (4444, 3333, 2221, 2222),
 * 12 (a lens picture that cannot be read), the fusion's codes, 1314 (a
 * parked picture that cannot be read back) and 5523 (internal failure). */
enum TwoExposureMergeResult {
    kHdrMergeLensParameters = -17,  // the lens-to-panorama map or a lens's 90-degree column could not be made
    kHdrMergeNoPictureSet = -18,    // neither picture set is complete in the picture folder
    kLensPictureWrongSize = 13,     // a lens picture's size differs from the charts' source size
};
/* Results the older SDK's stitches share with the merge. */
enum OlderStitchResult {
    kStitchRoadWithdrawn = 7341,  // a withdrawn large-memory road was asked for: no panorama
    kStitchHandleUnfit = 7342,    // the charts are not an open lens-row cylinder of four cameras
};

/* Picture sets, exposure 0 and 1 of lens i: "IMG_<i+1>_2.jpg" and
 * "IMG_<i+1>_1.jpg" (taken when complete), else "<i>_1.jpg" and "<i>_0.jpg".
 * Each lens picture is read, turned a quarter anticlockwise, checked
 * against the charts' source size and, when removeVignetting is nonzero
 * and camera 0's three-way vignetting tables load from chartFolder,
 * corrected. With lowMemory 1 the picture folder becomes the low-memory
 * temp folder, the lens pictures wait in "Temphdr%d_%d.arrayData" (removed
 * again on every return) and lens i's result is left in "Temp%d.arrayData"
 * (removed again when the merge fails); otherwise results (four matrices,
 * may be null) receive the merged pictures. writeDebug 1 also writes
 * "(HDRFinal)%d.jpg" into the picture folder. progress (may be null)
 * receives 0, 1, 4, 7, 15, 16, 18, 20, 22, 24. The handle and the tables
 * are released on every return. */
PW_EXPORT int K4_HDR_HECHEN_IMG_pro_2zhang(char* chartFolder, char* pictureFolder, int lowMemory, void (*progress)(int),
                                           cv::Mat* results, int writeDebug, int removeVignetting);
/* Removes vignetting in place from n packed 8-bit BGR pictures of width x
 * height (row strides in bytes) with the three-way tables of cameras[i],
 * six pictures at a time, each on a thread of its own. A null picture, or
 * one whose stride is under width x 3, is passed over. */
PW_EXPORT void anjiao_correct_Pointer_w_h_ManyPic_3Way_crf(unsigned char** pictures, int* strides, int n, int width,
                                                           int height, int* cameras);

/* ---- Anti-shake levelling of an equirectangular panorama -------------------
 * Levels a panorama with the camera's attitude angles: angles[1] (a) and
 * angles[2] (b), in degrees (angles[0] is not read). The orientation text
 * "1" (level near a = -90) or "2" (level near a = +90) chooses the
 * rotation; each output pixel is sampled from the source where the
 * rotation takes its direction, and every row is then turned so that the
 * direction a quarter of the width in keeps its heading. startCol is added
 * to every sampled source column (the column of the source picture's
 * front), taken modulo the width. step samples every step-th row and
 * column and repeats each sample over its step x step block (a block that
 * crosses the right or bottom edge stays black, apart from its first pixel
 * in bilinear mode); mode 1 samples the nearest pixel, 2 bilinear with
 * 7-bit weights, across the horizontal wrap. The rows are cut into
 * `threads` stripes (at most one per step of rows), all but the last on
 * threads of their own. The output does not depend on the thread count.
 *
 * dst is left unchanged for an orientation other than "1" or "2", a null
 * or overlapping picture, pictures of different geometry, a width under 2
 * or over 10000, a height under 2, a step or thread count under 1, another
 * mode, or an angle that is not finite. */
struct __SMatUChar;

/* Within 5 degrees of the level attitude dst becomes a copy of src;
 * otherwise kaAntiShakeThread. */
PW_EXPORT void kaAntiShakeThreadBig(const __SMatUChar* src, __SMatUChar* dst, const double* angles, int startCol,
                                    int step, int mode, int threads, const char* orientation);
// The rotation itself.
PW_EXPORT void kaAntiShakeThread(const __SMatUChar* src, __SMatUChar* dst, const double* angles, int startCol, int step,
                                 int mode, int threads, const char* orientation);
// C = A x B (C may be A or B).
PW_EXPORT void kaMatrixMultiplyAntiShake(const double A[3][3], const double B[3][3], double C[3][3]);
/* Levels the panorama of an opened lens-row handle in place (panoWidth x
 * panoHeight, 3 channels, stride bytes a row; bilinear, step 1, four
 * threads), starting at FirstLieOfFirstCam. A record without a cylinder,
 * a stride under panoWidth x 3 or a refusal above leaves img unchanged. */
PW_EXPORT void AntiShake_rr(Stitching360* h, const double* angles, unsigned char* img, int stride,
                            const char* orientation);

/* ---- Two-strip linear fusion of a seam band --------------------------------
 * Side A is the lens left of the seam, side B the lens right of it, each a
 * chart, its source picture and a rectangle in the chart ({first row, first
 * column, columns, rows}). Only rectangle A gives sizes (W columns, H rows);
 * of rectangle B and the output rectangle only the first row and column are
 * read. The band has W + e output columns: the first e from A alone, faded
 * toward B's first sample of the row; the middle from both, cross-faded
 * from A to B; the last e from B alone, faded toward A's last sample. Each
 * channel passes a 256-entry table first: made from the gains (colour way
 * 0) or taken from the shared tables. Entries without a source leave their
 * output pixel as it was; a band whose rectangles leave their charts (B
 * over its W columns), or with e outside 0..W, is skipped whole. Bilinear
 * samples clamp their right and lower neighbours to the picture. */
struct _FinalChart_t;
struct _FinalChartXiShuAndZuoBiao_t;
struct _RH_Data_struct_bilinear;
struct ReldRect;

/* End bands fade only where the own sample lies within 60 levels of the
 * reference; the middle band rounds once. samplingMode 0 takes the nearest
 * sample, any other value bilinear. */
PW_EXPORT void Fusion_with_TwoRect_Multi_Linear_biliner_V3(
    _FinalChartXiShuAndZuoBiao_t* chartA, unsigned char* pictureA, int strideA, ReldRect rectA,
    _FinalChartXiShuAndZuoBiao_t* chartB, unsigned char* pictureB, int strideB, ReldRect rectB, unsigned char* out,
    int outStride, ReldRect outRect, float gainA0, float gainA1, float gainA2, float gainB0, float gainB1, float gainB2,
    int lensA, int lensB, int margin, int samplingMode);
// Always bilinear; end bands always fade; each side rounded to a level first.
PW_EXPORT void Fusion_with_TwoRect_Multi_Linear_biliner_V2(
    _FinalChartXiShuAndZuoBiao_t* chartA, unsigned char* pictureA, int strideA, ReldRect rectA,
    _FinalChartXiShuAndZuoBiao_t* chartB, unsigned char* pictureB, int strideB, ReldRect rectB, unsigned char* out,
    int outStride, ReldRect outRect, float gainA0, float gainA1, float gainA2, float gainB0, float gainB1, float gainB2,
    int lensA, int lensB, int margin);
/* Nearest charts, no margin: over rectangle A's W x H, where both entries
 * have a source, out = ((A - offsetA) (128 - weights[x]) + (B - offsetB)
 * weights[x] + 224) >> 7 clamped to 0..255. Pictures are packed (source
 * width x 3 bytes a row); weights holds W entries. */
PW_EXPORT void Fusion_with_TwoRect(_FinalChart_t* chartA, unsigned char* pictureA, ReldRect rectA,
                                   _FinalChart_t* chartB, unsigned char* pictureB, ReldRect rectB, unsigned char* out,
                                   int outStride, ReldRect outRect, int offsetA0, int offsetA1, int offsetA2,
                                   int offsetB0, int offsetB1, int offsetB2, unsigned char* weights);
// V3 on a seam job record.
PW_EXPORT void FenZhuang_Fusion_with_TwoRect_Multi_Linear_biliner_V3(_RH_Data_struct_bilinear* record);
// Channel gains in place, through tables made from them (colour way 0 only).
PW_EXPORT void YS_a_Image(unsigned char* picture, int stride, int width, int height, float gain0, float gain1,
                          float gain2);
// Accepted for compatibility: leaves the picture as it is.
PW_EXPORT void YS_a_ImageMultiCore2019(unsigned char* picture, int stride, int width, int height, float gain0,
                                       float gain1, float gain2, int threads);
/* Whether r lies inside the chart's own columns and rows (of width x height
 * for a null chart); false for a null r. */
PW_EXPORT bool PanDuanReld_RectIsInChart(ReldRect* r, _FinalChart_t* chart, int width, int height);
// Debug switch of the optical-flow seam fusion.
PW_EXPORT void Set_SHUIPINGOPFUSIONdebug(int v);

/* Optical-flow fusion of the same band: side A over rectangle A and side B
 * over W columns from its first column are cut, bilinearly through the
 * colour tables (black without a source), into two W-column strips that
 * overlap in W - e columns; the older seam warp joins them (flow slot
 * flowSlot of the per-seam pool, computed, nothing stored) and its W + e
 * columns replace the band. A band the linear fusions would skip, a flow
 * slot outside 0..15, or a warp that refuses (e of 0 or W) or fails leaves
 * the band as it was. With the debug switch at 1 both strips, the
 * alignment text and the result are written to
 * "../RELDLib/SaveFusionPath-保存重合区域/" under names led by the flow slot;
 * a file that cannot be written is skipped. */
PW_EXPORT void Fusion_with_TwoRect_OpticalFlow_biliner(_FinalChartXiShuAndZuoBiao_t* chartA, unsigned char* pictureA,
                                                       int strideA, ReldRect rectA,
                                                       _FinalChartXiShuAndZuoBiao_t* chartB, unsigned char* pictureB,
                                                       int strideB, ReldRect rectB, unsigned char* out, int outStride,
                                                       ReldRect outRect, float gainA0, float gainA1, float gainA2,
                                                       float gainB0, float gainB1, float gainB2, int lensA, int lensB,
                                                       int margin, int flowSlot);
// The optical-flow fusion on a seam job record, with its flow slot.
PW_EXPORT void FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(_RH_Data_struct_bilinear* record);

/* ---- Plain lens-row processes of an opened cylinder record ----------------
 * A lens row of N cameras (1..16) is cut into per-lens strips and per-seam
 * bands: w is the half blend width and e the margin of a band, which is
 * 2w + 2e columns wide. The output starts w + e columns right of the wrap
 * seam (the seam of the last lens to lens 0); the callers turn it right by
 * w + e. A record that is not opened, has more than 16 lenses, a strip of
 * negative width (seams out of order) or more columns than the panorama
 * leaves the output and the progress counter untouched. The processes set
 * the shared colour tables to identity; two must not run at once. */

/* Every strip remapped through its chart, then every seam band fused (V3),
 * each strip and band on threads of its own that share its rows; after each
 * strip or band started total / (2N) is added to *progress when progress
 * is given. */
PW_EXPORT void Proc_A360_Mul_Bil_ReldRH(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides,
                                        unsigned char* output, int outputStride, int w, int e, int* progress,
                                        int progressTotal);
/* Strips only, from seam to seam without bands, each remapped on the
 * calling thread; a null picture leaves its strip as it was. */
PW_EXPORT void Proc_A360_FenCi(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides,
                               unsigned char* output, int outputStride);
/* One line per lens (chart width, its seam columns, its share of the
 * panorama) into text, cut to textSize bytes and always terminated. */
PW_EXPORT void GetAliginInfo(_interface_rgb_bilinear* record, char* text, int textSize);
/* First panorama column of the front camera: c = W - (w + e) in mode 1,
 * else c - W / 2; -1 for a record that is not an opened cylinder. */
PW_EXPORT int CalcFirstColumnofFrontCamera_neibu(_interface_rgb_bilinear* record, int mode, int w, int e);
PW_EXPORT int CalcFirstColumnofFrontCamera(Stitching360* h, int mode, int w, int e);
// Hook kept for the drivers: the lens row needs no bottom repair.
PW_EXPORT void perform_bottom_fix_if_need(_interface_rgb_bilinear* record, unsigned char* picture, int stride);

/* ---- Colour-matched lens-row processes -----------------------------------
 * The lens row above with the cameras' colours matched at the seams first
 * when colourOn is not 0. Refusals as above; the output stays untouched. */

/* Colour by YanseNewWay_2Tou_360_biLinear: 0 gains propagated along the
 * seams, 1 mean and deviation tables of lenses 0 and 1, 2 searched gain
 * tables of lenses 0 and 1, others nothing; colour off resets the shared
 * tables. Then the seams are fused (V3) one after another on the calling
 * thread and the strips remapped on a thread each. */
PW_EXPORT void Process_A360_ReldRHWay(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides,
                                      unsigned char* output, int outputStride, unsigned char colourOn, int w, int e);
/* Colour: per-channel gains along seam 0 for two lenses, otherwise one luma
 * gain per lens over every seam; gainsOut (N entries) receives channel 0's
 * gain of each lens. The strips are remapped on a thread each, then, when
 * runSeams is not 0, the seams fused by optical flow on a thread each, seam
 * i with flow slot group x N + i; a seam whose slot falls outside 0..15 is
 * left unfused. total / (2N) is added to *progress after each start. */
PW_EXPORT void Proc_A360_OpticalF_Bil(_interface_rgb_bilinear* record, unsigned char** pictures, int* strides,
                                      unsigned char* output, int outputStride, unsigned char colourOn, int w, int e,
                                      int* progress, int progressTotal, int group, int runSeams, double* gainsOut);
/* The two-lens top strip: lens 0 up to the seam band, the band (optical
 * flow with slot 0 when useOpticalFlow is 1, else V3), lens 1 from past the
 * band to its chart's last column but one, in all seamA + w + e +
 * chartW[1] - 1 - (seamB + w + e) columns; a strip of no width is left out.
 * Colour: per-channel gains of both lenses from their means at the seam.
 * total / 3 is added to *progress after the band and after each strip
 * start. A record that is not opened or a strip wider than the record's
 * leaves the output untouched; flag is not read. */
PW_EXPORT void Proc_360_OpticalFlow_or_ReldRH_DingBu(_interface_rgb_Only2Tou* record, unsigned char** pictures,
                                                     int* strides, unsigned char* output, int outputStride,
                                                     unsigned char colourOn, unsigned char flag, int w, int e,
                                                     int* progress, int progressTotal, int useOpticalFlow);

/* ---- Common fusion buffer of the lens-row seams ------------------------- */
/* Builds the buffer g (zeroed or released before) for the handle's lens
 * row: lens pictures of chart 0's size for every lens, the common picture
 * 2 x (halfOverlap + shift) columns by the panorama height, and the
 * feathered write-back band. Sizes the 16-bit tables cannot hold or negative
 * widths leave g zeroed; an allocation that fails releases it. */
PW_EXPORT void InitGongRH(_interface_rgb_bilinear* h, int halfOverlap, int shift, _gong_zi_rh* g);
/* Resamples lens picture `lens`, its columns moved by xShift, into the
 * common picture A (which 0) or B (otherwise); a cell outside the picture
 * takes the nearest point of the inner frame 30 pixels in (32 on the far
 * sides). */
PW_EXPORT void Reconstructor_gongRH_img(int lens, int xShift, int which, _gong_zi_rh* g);
/* Blends the common picture src into dst's rectangle through the band
 * table from bandRect's first row and column; a band cell outside the
 * common picture leaves dst unchanged there. */
PW_EXPORT void Reconstructor_jw_from_RHPic(unsigned char* dst, int dstStride, ReldRect dstRect, _gong_zi_rh* g,
                                           ReldRect bandRect, unsigned char* src, int srcStride);
/* One seam: both lenses into the common pictures, fused by the older warp
 * (flow slot leftLens), written back into the left lens up to column xLeft
 * and into the right lens from column xRight. A seam whose band would leave
 * a lens picture, or a warp that fails, leaves both lens pictures as they
 * were. */
PW_EXPORT void Gong_rh_do(int leftLens, int rightLens, int xLeft, int xRight, _gong_zi_rh* g);
/* The lens-row process over the common fusion buffer: colour as
 * Proc_A360_OpticalF_Bil but with lens 0 as the luma reference, every lens
 * remapped whole into the buffer (rebuilt when 2 x (halfOverlap + shift)
 * changes), every seam fused by Gong_rh_do, then the columns from seam to
 * seam copied side by side into out (sum of seamA[i] - seamB[i - 1]
 * columns, H rows). Lens charts of another size than chart 0's, a panorama
 * height other than its height or a cut outside the lens pictures leave out
 * untouched; without a usable buffer the cuts are remapped unfused. flag,
 * progress and progressTotal are not read. */
PW_EXPORT void Proc_A360_OpticalF_GongRH(_interface_rgb_bilinear* h, unsigned char** pictures, int* strides,
                                         unsigned char* out, int outStride, unsigned char colourOn, unsigned char flag,
                                         int halfOverlap, int shift, int* progress, int progressTotal);
// Does nothing: called by the stereo driver after both eyes.
PW_EXPORT void TogetherDoOpticalRH(int, int, int*);
// Stores way in YanseNewWay_2Tou_360_biLinear.
PW_EXPORT void Set_2Tou_NewWay_stitchColor_biLinear(int way);
// Stores mode in g_bilinear_chazhi_fangfa (0 nearest, 1 bilinear).
PW_EXPORT void Set_2Tou_InterpolationWay(int mode);

/* ---- Colour gains of overlapping cameras -------------------------------- */
struct interFaceCyc__RGB_t;

/* Least-squares gains of one channel. regionCamera lists, for every overlap
 * region, the camera whose picture it lies in; regions 2i and 2i + 1 face
 * each other. Every pair should match after gain, and one more row holds
 * the sum of the M gains near M; solved by singular value decomposition
 * into gains[0..M-1]. A camera count outside 1..16, an odd or empty region
 * list or a region camera at or above M leaves gains untouched. */
PW_EXPORT void lowe_color_2(float* means, std::vector<unsigned char>& regionCamera, int M, double* gains);
// The same pair rows asking 0.1^(i + 1) of pair i, without the sum row.
PW_EXPORT void lowe_color_1(float* means, std::vector<unsigned char>& regionCamera, int M, double* gains);
// v to the power n + 1 (v itself for n <= 0).
PW_EXPORT double beta_i(double v, int n);
/* Gain pair (g1, g2) per channel bringing m1 x g1 near m2 x g2, searched in
 * steps of 0.02 from lo to hi (both gains), with a prior keeping g1 near 1;
 * n weighs the costs. A channel where no pair beats the start cost n x 50
 * keeps (1, 1). Returns the last channel's g2. */
PW_EXPORT float calcColorChartShun_BeiShuKeTiao(int* m1, int* m2, int n, float* g1out, float* g2out, float lo,
                                                float hi);
// Accepted for compatibility: does nothing and returns flag.
PW_EXPORT unsigned char ProcessCylinderRTMosaic_RGB_UNION_4Thread(interFaceCyc__RGB_t* handle, unsigned char** pictures,
                                                                  unsigned char* output, unsigned char flag);

/* ---- Five-camera sphere stitch -------------------------------------------
 * Through the sphere index of an opened five-camera handle (valid is its
 * *pValid, the work is done for 1): each output pixel with a source takes
 * it through its camera's colour tables, then each blend record mixes up
 * to three raw source pixels by signed 1/128 weights, clamped to 0..255.
 * Cameras at or above the count, positions outside the source and records
 * of more than 3 samples are skipped. Pictures are packed, 3 channels.
 * Process-wide state: one sphere stitch at a time. */
struct _FinalChartImgIndex_t;
struct _ExposureCompesate_sphere;

/* Gains equalised along the seam chain, then both passes on the calling
 * thread. Regions or chain positions naming a camera at or above the count
 * leave the output untouched. */
PW_EXPORT void SHITI_5Cameras_360ProcessWithExpoCompesate(_FinalChartImgIndex_t* idx, unsigned char** imgs,
                                                          unsigned char* out, unsigned char threads,
                                                          _ExposureCompesate_sphere* ecs, int valid,
                                                          _SphereRHAndInt* rh);
/* Least-squares gains, solved afresh once per period of
 * BuLianXuCalcSphereExpoComp (0 or less counts as 1) and reused between,
 * times brightness, into the shared tables; then SHITI_5Cameras_360Process. */
PW_EXPORT void SHITI_5Cameras_360ProcessWithExpoCompesateAllOver(_FinalChartImgIndex_t* idx, unsigned char** imgs,
                                                                 unsigned char* out, unsigned char threads,
                                                                 _ExposureCompesate_sphere* ecs, int valid,
                                                                 _SphereRHAndInt* rh, double brightness);
/* Both passes in `threads` bands of rows and ranges of records (clamped to
 * 1..16), through the shared tables; a null tablesPresent first sets them
 * to identity. */
PW_EXPORT void SHITI_5Cameras_360Process(_SphereRHAndInt* rh, int valid, _FinalChartImgIndex_t* idx,
                                         unsigned char** imgs, unsigned char* out, unsigned char threads,
                                         void* tablesPresent);

/* ---- Zenith fusion of the four-lens rig -----------------------------------
 * The zenith record (stitchers/zenith_repair.h) holds two top charts and the
 * plane picture; F is its angleSpan2, R planeHalfSize, h seamHalfBand and s
 * seamMargin. Flow slots 12 (plane) and 11 (strip) and the debug switch
 * ReldDPAnalyze are process-wide: two zenith fusions must not run at once.
 * With ReldDPAnalyze nonzero the views, the joined plane (with its band
 * lines drawn), the strip's band pictures and the alignment texts are
 * written to "../RELDLib/SaveFusionPath-保存重合区域/"; failures are skipped. */
struct _ForDingBu2MuPinjie;

/* Remaps pictures[0] and pictures[1] (the top lenses) through the two top
 * charts and joins them into the plane picture: plane columns [0, R - h - s)
 * from view 0, the 2h + 2s columns around the centre fused by optical flow
 * (flowMode 0 compute, 2 compute and save, 1 read, under folder), the rest
 * of the 2R columns from view 1. A record with a lens count other than 2,
 * top charts of different sizes or without tables, a plane picture narrower
 * than 2R or lower than the views, or a band that does not fit leaves the
 * plane as it was. */
PW_EXPORT void ForK4DingBuFusion(unsigned char** pictures, int* strides, _ForDingBu2MuPinjie* rec, int flowMode,
                                 char* folder);
/* Fuses the top strip (its rows W, the panorama's columns at most) into the
 * top W + s2 rows of pano across a band of 2e rows: e = ((F / 4) W / F) / 2
 * and s2 = min(2e, 0.6 (W - 2e)), each rounded up to a multiple of 4. A
 * strip wider than the panorama, a panorama of fewer than W + s2 rows, or a
 * record the band cannot be formed from leaves pano as it was. */
PW_EXPORT void ForK4DingBuFusionWithBigImg(const cv::Mat& topStrip, cv::Mat& pano, _ForDingBu2MuPinjie* rec);
/* The same on the low-memory temp panorama (panoRows x panoCols): returns a
 * new malloc buffer of the panorama with its top replaced (the caller frees
 * it), or null when the temp panorama cannot be read or the strip is
 * refused as above. flowMode and folder as for the plane. */
PW_EXPORT unsigned char* ForK4DingBuFusionWithBigImg_LIMITMEMORY(const cv::Mat& topStrip, int panoRows, int panoCols,
                                                                 _ForDingBu2MuPinjie* rec, int flowMode, char* folder);
/* The flow join's geometry with a plain 50/50 blend: out (A's rows x
 * overlap + 2 shift) = A columns [0, shift), the average of A's last and B's
 * first overlap columns, B columns [overlap, overlap + shift). Pictures of
 * different rows or types, or narrower than shift + overlap, leave out as it
 * was. */
PW_EXPORT void Ave_shift_chonghe_sameAsOpticalFlow(cv::Mat& A, cv::Mat& B, int shift, int overlap, cv::Mat& out);

/* The lens row of an opened record stitched with little memory: lens
 * pictures are read from the array-image temp files (slot = lens), charts
 * without a table from _8kMosaicHandlePath_stitch (freed after use), and
 * the panorama (W x H x 3 bytes, malloc, the caller frees it) is spilled to
 * the temp folder while each pair of seams is fused by optical flow (flow
 * slot = lens index; flowMode and folder as for the older warps). With the
 * record's zenith opened, its top is repaired from lenses 0 and 2. progress
 * (may be null) receives 34, then 2 and 3 more per lens, 60 and 62 with the
 * zenith, and 70. Null on failure with *error: 1314 (a lens temp file
 * missing or not the size of its chart's source, or the spilled panorama
 * unreadable), 2221 or 2222 (a chart's head or data file), 3333 (a record
 * or band widths the lens row cannot be laid out with), 5523 (a seam or
 * zenith worker failed, or another internal failure). */
PW_EXPORT unsigned char* do360Stitching_BaseOpticalFlow_LIMITMEMORY_core_Fase(_interface_rgb_bilinear* record, int w,
                                                                              int e, int* error, void (*progress)(int),
                                                                              int flowMode, char* folder);

/* Second-generation fusion of two raw panorama files (paths[0], paths[1];
 * width x height x 3 bytes each) into *out, sharpened (threshold 20,
 * amount 0.5) and its saturation raised by 0.1; fusionOption is the
 * fusion's mode. 0, the fusion's code or the enhancements' (6001); 5523 an
 * internal failure. */
PW_EXPORT int hdr21(char paths[2][512], cv::Mat* out, int fusionOption, void (*progress)(int), int width, int height);

#endif
