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

#endif
