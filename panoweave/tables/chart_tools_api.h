/* Chart and calibration-file tools of the stitching tables: public entry
 * points. Each group of tools below says what it works on and its result
 * codes. */
#ifndef PANOWEAVE_TABLES_CHART_TOOLS_API_H
#define PANOWEAVE_TABLES_CHART_TOOLS_API_H

#include "pw_export.h"

/* ---- Exposure-compensation samples of a sphere rig ----------------------
 * Where neighbouring cameras of a sphere rig meet, the chart-based 360
 * processes compare the mean colour of the lens pixels that show the same
 * panorama points and derive a gain per camera. The builders below prepare,
 * once per rig geometry, what that comparison reads: for each camera pair
 * two sample maps, one per camera, giving for the same panorama points the
 * pixel in that camera's lens picture. They work on a warp layout and a
 * float chart (tables/float_chart_union.h).
 *
 * A sample map is a CV_16SC2 matrix of lens positions (x, y), 1 <= x <=
 * source width - 2 and 1 <= y <= source height - 2 of the chart, or (-1, -1)
 * where the panorama point has no usable lens pixel. The camera list holds
 * one byte per map, in pairs: entries 2k and 2k + 1 are the two cameras of
 * pair k, and element j of both maps of a pair shows the same panorama
 * point.
 *
 * Maps and list are kept in the folder's state file "ExpoSate.xml", an
 * OpenCV FileStorage XML document with the nodes "ImgIdx_out" (the camera
 * list, E x 1 bytes) and "map-0" .. "map-(E-1)", nothing else. A builder
 * replaces the file only by a complete one (written beside it and renamed
 * into place).
 *
 * Builder results: 1 the file has been written; -1 a seam zone's
 * neighbour camera was not found; -2 the label image does not hold the
 * seam zones; -3 the file could not be written (folder missing or not
 * writable, path too long, no memory); -4 an entry count above 16 (or
 * below 0, or no pair list); -5 a seam window does not lie inside the maps
 * of both its cameras. Nothing is written unless the result is 1. */
#include <atomic>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include "tables/chart_records.h"
#include "tables/float_chart_union.h"

/* When the all-over 360 process recomputes its gains: it counts the frames
 * it compensates and recomputes when recalcNow is set or frameCount reaches
 * recalcPeriod. All zero at load; ReadExpoSate arms it (1, 27, 25) so the
 * next frame recomputes. Each field is atomic, but updates of several
 * fields are not one step: ReadExpoSate must not run while that process
 * does. */
struct SphereExpoRecalc {
    std::atomic<uint8_t> recalcNow;     // 1: recompute at the next compensated frame
    std::atomic<int32_t> frameCount;    // frames since the last recomputation
    std::atomic<int32_t> recalcPeriod;  // frames between recomputations
};
PW_EXPORT extern SphereExpoRecalc BuLianXuCalcSphereExpoComp;

/* Seam-window samples. The pixels of label (8-bit, over the panorama) equal
 * to labelValue mark the seam zones between neighbouring cameras: runs of
 * columns holding such a pixel. The first N - 1 zones from the left that do
 * not touch the panorama's left or right edge are taken (N = number of
 * corners); the cameras on both sides of each are looked up left to right
 * at the middle row, so zone k lies between camera c(k) and c(k + 1). At
 * each zone's centre (mean column and row of its label pixels) a 500 x 500
 * window of both cameras' maps is composed through the chart. The file
 * holds the 2(N - 1) entries c(0), c(1), c(1), c(2), ... with one 500 x 500
 * map each. notRead is not read. Results: 1, -1, -2 (also for no corners
 * or a label that is not 8-bit single channel), -3, -5. */
PW_EXPORT int MakeExpoureCompesateSelf(const cv::Mat& label, int labelValue, const std::vector<cv::Point>& corners,
                                       const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks,
                                       cv::Rect roi, const std::vector<cv::Mat>& xmaps,
                                       const std::vector<cv::Mat>& ymaps, const commYSChart* chart, const char* folder,
                                       std::vector<cv::Mat>& notRead);

/* All-over samples of caller-chosen pairs: pair k is (pairs[2k],
 * pairs[2k + 1]), for the entryCount (0..16) entries of pairs; an odd last
 * entry has no partner and gets a map of 0 rows. Both maps of a pair hold
 * every fifth roi pixel the two cameras share, row by row from the first:
 * GeShuWithPercent(shared, 0.2) rows of one column (100 shared pixels give
 * 19 rows, 8 give 1, fewer give 0). sizes is not read. Results: 1, -3, -4.
 * The two names are one builder. */
PW_EXPORT int MakeExpoureCompesateSelfEverywhere(const unsigned char* pairs, int entryCount,
                                                 const std::vector<cv::Point>& corners,
                                                 const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks,
                                                 cv::Rect roi, const std::vector<cv::Mat>& xmaps,
                                                 const std::vector<cv::Mat>& ymaps, const commYSChart* chart,
                                                 const char* folder);
PW_EXPORT int MakeExpoureCompesateSelfALLOver(const unsigned char* pairs, int entryCount,
                                              const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                                              const std::vector<cv::Mat>& masks, cv::Rect roi,
                                              const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                                              const commYSChart* chart, const char* folder);

/* Arms BuLianXuCalcSphereExpoComp, then reads the folder's state file into
 * the camera list and one separate map per entry. A missing or unreadable
 * file, or one not in the form OpenCV writes (the declaration, the storage
 * element and matrix elements of integers only), leaves both lists empty;
 * a map node that is missing, or not a CV_16SC2 matrix whose data matches
 * its size, gives an empty map. */
PW_EXPORT void ReadExpoSate(std::vector<unsigned char>& cameras, std::vector<cv::Mat>& maps, const char* folder);

/* The list as a column: as many rows as entries, 1 column, CV_8UC1, row i
 * = entry i; an empty list gives an empty matrix. */
PW_EXPORT cv::Mat pointArray2Mat_uchar(const std::vector<unsigned char>& list);
/* Clears list, then appends element (i, 0) of each row i of m, top to
 * bottom, read as a byte (the first byte of the element). */
PW_EXPORT void Mat2pointArray_uchar(std::vector<unsigned char>& list, cv::Mat m);
/* ---- end of the exposure-compensation samples --------------------------- */

/* ---- Chart analysis for a hardware remapper ------------------------------
 * A remapper in programmable logic reads a nearest-neighbour chart in output
 * order; these tools measure how many output pixels share one source pixel
 * and how far the chart jumps in the source picture, turn the chart into a
 * forward (source-to-output) chart and render a picture forward through it.
 * The chart is "YSChart%03d.hdr/.raw" number `index` of the folder `dir`
 * (with or without its trailing separator). When the chart cannot be read
 * the tools give the chart reader's code: 2221 header missing or unusable,
 * 2222 data missing or short. Chart entries whose source lies outside the
 * chart's source picture are left out of every count. */

/* One entry of a forward chart, 5 bytes: the first output pixel (column,
 * row) that reads this source pixel, 0xFFFF 0xFFFF when none does, and the
 * neighbour flags of later readers next to it: bit 0 (1, 0), bit 1 (1, 1),
 * bit 2 (0, 1), bit 3 (-1, 1), bit 4 (-1, 0), bit 5 (-1, -1), bit 6
 * (0, -1), bit 7 (1, -1) as (column, row) offsets from the first reader. */
typedef struct __attribute__((packed)) _ZhengXiangEntry {
    uint16_t column;
    uint16_t row;
    uint8_t flags;
} _ZhengXiangEntry;

/* Forward chart: the four header fields of the nearest chart it was made
 * from, and width_origin x height_origin entries, row by row over the
 * source picture, allocated with malloc (release them with free). */
typedef struct _FinalChart_ZhengXiang_t {
    int32_t width_origin;
    int32_t height_origin;
    int32_t width_out;
    int32_t height_out;
    _ZhengXiangEntry* entries;
} _FinalChart_ZhengXiang_t;

/* The largest number of output pixels that read one source pixel. Also
 * writes the count picture "ShiYonglv.bmp" into dir: one 8-bit grey pixel
 * per source pixel, counts above 255 shown as 255. */
PW_EXTERN_C PW_EXPORT int FPGA_Get_Max_Write(const char* dir, int index);

/* The largest |source column - output column| (which = 1) or |source row -
 * output row| (any other which) over the chart's entries with a source. */
PW_EXTERN_C PW_EXPORT int FPGA_Get_Max_Diff(const char* dir, int index, int which);

/* Builds the forward chart of a nearest chart: walking the chart in output
 * order, the first reader of a source pixel is stored, each later reader
 * sets its neighbour flag. The old entries of fwd are not freed. fwd gets
 * null entries (and its header) when the chart has no table, a size of 0 or
 * less, an output size above 65535 or the table cannot be allocated. */
PW_EXTERN_C PW_EXPORT void FPGA_MakeZhengXiangYS_Chart(const _FinalChart_t* chart, _FinalChart_ZhengXiang_t* fwd);

/* Loads the picture at imagePath (as 8-bit colour), which must have the
 * chart's source size, and renders it forward through the chart into a new
 * picture of the chart's output size: each output pixel that is the first
 * reader of a source pixel gets that pixel, all others stay black. The
 * caller releases it with cvReleaseImage. Null when the chart cannot be
 * read, the picture cannot be loaded or has another size, or memory runs
 * out. */
PW_EXTERN_C PW_EXPORT IplImage* CreateImageZhengXiangYS(const char* imagePath, const char* dir, int index);

/* ---- end of the hardware-remapper tools ---------------------------------- */
/* ---- Half-sphere tools --------------------------------------------------
 * Three tools over the float chart union and the index chart: band charts
 * of a warped rig, a band of rows of a sphere index chart, and a polar view
 * of an equirectangular picture. They keep no state and touch no files. */

/* Band charts of a warped rig (the warp layout of tables/float_chart_union.h)
 * for the roi-relative panorama rows firstRow .. lastRow: per camera k a
 * nearest chart of masks[k].cols columns by the band's rows whose entry
 * composes, through the float chart, the warp position of that panorama
 * pixel in camera k's maps (no source where the row lies outside k's warped
 * picture or k's mask is 0), and per camera pair (pairs[2i], pairs[2i + 1])
 * the mean local column of each camera over the pixels both share (0 for a
 * pair that shares none). They are handed to the stitch-dialog writers,
 * which this system does not have, so nothing is written. sizes and dir are
 * not read. 0; -1, nothing done, for more than 16 or fewer than 0 pair
 * entries (or none given), firstRow above lastRow, no float chart, a warp
 * layout with fewer masks or maps than corners or maps that are not 32-bit
 * float of their mask's size, or no memory. */
PW_EXPORT int Make180Chart(const unsigned char* pairs, int entryCount, const std::vector<cv::Point>& corners,
                           const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks, cv::Rect roi,
                           const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                           const commYSChart* chart, int firstRow, int lastRow, const char* dir);

/* dst = rows firstRow .. lastRow of the index chart src, both planes, in
 * new planes (zero-filled allocation, 16-byte aligned; the caller releases
 * them with delete_Ceng), turned upside down when flip is set; dst's old
 * planes are not freed. false, dst untouched, unless 0 <= firstRow <=
 * lastRow <= src's last row and src has both planes, or when there is no
 * room. */
PW_EXPORT bool ClipTopBottomChart5CamAndFlip(const _FinalChartImgIndex_t* src, _FinalChartImgIndex_t* dst, bool flip,
                                             int firstRow, int lastRow);

/* Polar view of an 8-bit 3-channel equirectangular picture of W x H pixels,
 * centred on the bottom of the sphere and tilted by angle degrees: a new
 * D x D picture, D = 2 trunc(W / 2 pi), black outside the disc of radius W /
 * 2 pi. A pixel at distance d from the centre and polar angle phi (GetFia)
 * shows source row H - 1 - trunc(clamp(1.4 (2 atan(d / R) - tilt) / 2 pi, 0,
 * 1) (W - 1)) and column trunc(phi / 2 pi (W - 1)); it stays black when that
 * value is not above 0 or the row would lie above the picture. null for a
 * null picture, one not of 3 channels of 8 bits, or one narrower than 7
 * pixels. The caller releases the view with cvReleaseImage. */
PW_EXPORT IplImage* DoFisheyeThroughJINGWEIImage(const IplImage* src, int angle);
/* ---- end of the half-sphere tools --------------------------------------- */

#endif
