/* Sphere blend tables. The five-camera sphere stitcher takes most panorama
 * pixels from one camera through the index chart and blends the pixels that
 * two or three cameras share by a fixed linear blend. A sphere blend table
 * describes that blend ahead of time: one 24-byte record per shared
 * panorama pixel of a band of rows, naming up to three lens-picture pixels
 * and their weights. The stitcher computes each such pixel, channel by
 * channel, as min(255, (sum of lens pixel x weight) >> 7).
 *
 * The table is built from a warped rig (the warp layout and float chart of
 * float_chart_union.h) and kept as a file pair in a folder:
 *   "NumOfLinerRH.reld"   int32 record count n, little-endian
 *   "DataOfLinerRH.reld"  n records of 24 bytes, no header, no padding
 * Names come from WorkFolder; a folder whose names do not fit the path
 * buffers gets no files and gives no table. */
#ifndef PANOWEAVE_TABLES_SPHERE_BLEND_TABLE_H
#define PANOWEAVE_TABLES_SPHERE_BLEND_TABLE_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "tables/float_chart_union.h"

// One lens-picture pixel of a blended panorama pixel, 6 bytes.
struct _SphereRHSlot {
    int16_t x;       // column in the lens picture, 1 .. source width - 2 of the float chart
    int16_t y;       // row in the lens picture, 1 .. source height - 2
    uint8_t camera;  // camera number, 0-based
    int8_t weight;   // 1/128 units, 0 .. 127
};
static_assert(sizeof(_SphereRHSlot) == 6, "a blend slot is 6 bytes");

constexpr int kSphereBlendSlots = 3;

/* A blended panorama pixel, 24 bytes. Slots are filled in increasing camera
 * number; unused slots are zero. */
struct _SphereRH {
    int16_t x;  // panorama column
    int16_t y;  // row within the stored band (flipped when the band is stored upside down)
    uint8_t n;  // filled slots: 2 or 3
    uint8_t spare;
    _SphereRHSlot slots[kSphereBlendSlots];
};
static_assert(sizeof(_SphereRH) == 24, "a blend record is 24 bytes");

/* A table in memory. records is allocated with new[] and freed with delete[]
 * by the record's owner; a cleared record (null, 0) is an empty table. */
struct _SphereRHAndInt {
    _SphereRH* records;
    int32_t count;
};

// A record whose 24 bytes are all zero.
_SphereRH GenEmptySphereRH_t();

/* Weight byte of a blend weight w: trunc(w x 128) computed in single
 * precision, kept within 0 .. 127, so 0.5 gives 64 and both 0.999 and 1.0
 * give 127; a negative weight or a NaN gives 0. */
int8_t sphereBlendWeightByte(float w);

// The rows of a panorama band and the way it is stored.
struct SphereBlendBand {
    int firstRow;
    int lastRow;
    bool flip;  // stored upside down: row y of the band becomes (lastRow - firstRow) - y
};

/* Records of the pixels of overlap (8-bit, over roi) that hold 60 (shared by
 * two cameras) or 90 (three), row by row: for camera k = 0, 1, ... a slot
 * for each camera that covers the pixel (JudgeAPointIsBelongOneImage) and
 * whose maps compose there through the chart (ReturnTheUnoinCordinate),
 * with the weight byte of weights[k] at the same warped pixel, until the
 * pixel has as many slots as it needs; a pixel short of cameras gives no
 * record, one covered by more uses the lowest-numbered. Every other
 * overlap value is ignored. Records keep their panorama row in y. */
std::vector<_SphereRH> sphereBlendRecords(const cv::Mat& overlap, const std::vector<cv::Mat>& weights,
                                          const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes,
                                          const std::vector<cv::Mat>& masks, cv::Rect roi,
                                          const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps,
                                          const commYSChart* chart);

/* The records whose row lies in the band, in their order, with y made
 * relative to the band's first row (and flipped when asked). */
std::vector<_SphereRH> sphereBlendBandRecords(const std::vector<_SphereRH>& records, const SphereBlendBand& band);

// Result of SaveSphereRongHe for input that cannot make a table.
constexpr int kSphereBlendBadInput = -1;

/* Builds the table of the band firstRow..lastRow of a warped rig, writes
 * its file pair into dir and returns the number of records (also when the
 * files could not be written, which is not reported). The number of
 * cameras is the size of weights: the warp layout's lists must hold at
 * least as many entries, and each camera's weights and maps must be 32-bit
 * float of its mask's size. kSphereBlendBadInput, nothing written, when
 * they are not, when overlap is not 8-bit single channel or larger than a
 * 16-bit record position can name, or when there is no chart. */
int SaveSphereRongHe(const cv::Mat& overlap, const std::vector<cv::Mat>& weights, const std::vector<cv::Point>& corners,
                     const std::vector<cv::Size>& sizes, const std::vector<cv::Mat>& masks, cv::Rect roi,
                     const std::vector<cv::Mat>& xmaps, const std::vector<cv::Mat>& ymaps, const commYSChart* chart,
                     const char* dir, int firstRow, int lastRow, bool flip);

/* Writes the count file and then, when it was written, the data file, each
 * through a new file renamed into place. Nothing is written for a null or
 * negative table, or a folder whose names do not fit; nothing is reported. */
void WriteSphereRHAndInt_t(const _SphereRHAndInt* table, const char* dir);

/* Reads the file pair into the caller's record (a new records array). The
 * record is filled only from a complete pair: a count file of at least 4
 * bytes holding a count n >= 0, and a data file of exactly n x 24 bytes.
 * Otherwise (a file missing, a short or long data file, a negative count,
 * no memory, a folder whose names do not fit) the record is left as it
 * was, so a cleared record stays an empty table. An empty table is read as
 * (null, 0). */
void readSphereRHAndInt_t(const char* dir, _SphereRHAndInt* table);

#endif
