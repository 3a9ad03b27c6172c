/* Remapping pictures through charts with colour tables. The chart-based
 * 360 road builds a panorama block by block: for each camera it cuts its
 * part of the panorama out of the camera picture through the camera's
 * bilinear chart, correcting each channel through a 256-entry table on the
 * way so that neighbouring cameras match. Here are those remappers (plain,
 * as a thread job, and as parallel bodies), the mean colour over a chart
 * rectangle that the colour matching measures, two tone-table refinements,
 * a block copy used as a thread job, and a nearest remap through float maps
 * on legacy images.
 *
 * Pictures are 8-bit, 3 channels interleaved, given as a pointer and a row
 * stride in bytes; colour tables apply to channels 0, 1 and 2 in memory
 * order. A chart rectangle selects chart entries (rows and columns of the
 * chart) and must lie inside the chart; a destination rectangle places the
 * block, and only its first row and first column are read. An entry whose x
 * or y is negative, or whose 2 x 2 neighbourhood (1 x 1 for the nearest
 * rule) leaves the chart's source picture, has no source: its destination
 * pixel is left as it is. The caller's source picture must hold the
 * chart's source size. */
#ifndef PANOWEAVE_TABLES_CHART_COLOUR_REMAP_H
#define PANOWEAVE_TABLES_CHART_COLOUR_REMAP_H

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include "imagecore/memory.h"
#include "tables/chart_records.h"

/* Process-wide chart-remap settings, zero at load; the 360 road sets them
 * and must not change them while a remap runs.
 * g_bilinear_chazhi_fangfa: 0 the source pixel at the entry's integer
 * position, 1 bilinear with the entry's 4-bit weights, any other value
 * leaves the destination unwritten.
 * YanseNewWay_2Tou_360_biLinear: below 1 the channel tables are made from
 * three gains, table_c[i] = trunc(i x gain_c) clamped into [0, 255]; 1 or
 * more they are rows 0-2 (selector 0) or rows 3-5 (selector not 0) of
 * Global_YanseYS_2Tou_bilinear, one row per channel. */
extern int g_bilinear_chazhi_fangfa;
extern int YanseNewWay_2Tou_360_biLinear;
constexpr int kColourTableRows = 6;
extern unsigned char Global_YanseYS_2Tou_bilinear[kColourTableRows][256];

// Entry value of a channel table made from a gain: trunc(value x gain)
// clamped into [0, 255]; a gain that is not a number gives 0.
int gainTableEntry(int value, float gain);

// Thread job of a block remap or a block copy.
struct _Get_Part_ImgData_bilinear {
    _FinalChartXiShuAndZuoBiao_t* chart;
    unsigned char* src;
    int srcStride;
    ReldRect chartRect;  // for the block copy: a rectangle of the source picture
    unsigned char* dst;
    int dstStride;
    ReldRect dstRect;
    float gain0;
    float gain1;
    float gain2;
    int selector;
};

/* Remaps the chart rectangle into the destination on the caller's thread:
 * per channel dst = table_c[p] (nearest), or the four neighbours each
 * through table_c, weighted (15 - xf)(15 - yf), xf (15 - yf), (15 - xf) yf,
 * xf yf and divided by 225 (bilinear). Nothing is written for a rectangle
 * outside the chart, a missing picture or chart. */
void Get_Part_Img_Multi_bilinear(_FinalChartXiShuAndZuoBiao_t* chart, unsigned char* src, int srcStride,
                                 ReldRect chartRect, unsigned char* dst, int dstStride, ReldRect dstRect, float g0,
                                 float g1, float g2, int selector);
// Get_Part_Img_Multi_bilinear with the job's fields; an exception reaches
// the caller.
void remapChartJob(_Get_Part_ImgData_bilinear* job);
// Thread entry: remapChartJob; catches every exception; returns null.
void* ThreadProc_Get_Part_Img_Multi_Bilinear(void* job);
/* The same result with the chart rectangle's rows run as OpenCV parallel
 * loop. With table setting 0, bilinear mode and every gain strictly
 * between 0.99 and 1.01 the tables are skipped (the raw pixels are
 * interpolated). last is not read. */
void Get_Part_Img_Multi_bilinear_multiCore_2019(_FinalChartXiShuAndZuoBiao_t* chart, unsigned char* src, int srcStride,
                                                ReldRect chartRect, unsigned char* dst, int dstStride, ReldRect dstRect,
                                                float g0, float g1, float g2, int selector, int last);
// Bilinear remap of the raw pixels, whatever the settings.
void Get_Part_Img_BiLinear_OnlyCordinataMapNoColorChange(_FinalChartXiShuAndZuoBiao_t* chart, unsigned char* src,
                                                         int srcStride, ReldRect chartRect, unsigned char* dst,
                                                         int dstStride, ReldRect dstRect);

// The parallel bodies, over rows of the chart rectangle.
struct ChartBlockRemap {
    const _FinalChartXiShuAndZuoBiao_t* chart;
    const unsigned char* src;
    int srcStride;
    ReldRect chartRect;
    unsigned char* dst;
    int dstStride;
    ReldRect dstRect;
};

class Get_Part_Img_Invoker_NoColorFast : public cv::ParallelLoopBody {
public:
    explicit Get_Part_Img_Invoker_NoColorFast(const ChartBlockRemap& block) : block_(block) {}
    ~Get_Part_Img_Invoker_NoColorFast() override = default;
    void operator()(const cv::Range& rows) const override;

private:
    ChartBlockRemap block_;
};

// The channel tables of the colour body: as bytes, and each value in the
// 16-bit lane c of a word, so a pixel's three lookups form one word.
// identity: every table maps each value to itself, so the remap can skip
// them.
struct ChannelTables {
    unsigned char bytes[3][256];
    uint64_t lanes[3][256];
    bool identity;
};

class Get_Part_Img_InvokerWithColor : public cv::ParallelLoopBody {
public:
    // The channel tables and the mode are taken from the settings once, here.
    Get_Part_Img_InvokerWithColor(const ChartBlockRemap& block, float g0, float g1, float g2, int selector);
    ~Get_Part_Img_InvokerWithColor() override = default;
    void operator()(const cv::Range& rows) const override;

private:
    ChartBlockRemap block_;
    ChannelTables tables_;
    int mode_;
};

/* Copies the job's rectangle of the source picture (columns x 3 bytes per
 * row) to its destination rectangle's first row and column. */
void CopyRGB_universal(_Get_Part_ImgData_bilinear* job);
// Thread entry of the block copy; catches every exception; returns null.
void* ThreadProc_copy_Part_Img__Bilinear(void* job);

/* Means per channel of the source pixels at the integer positions of the
 * rectangle's entries that have a source, divided by every entry of the
 * rectangle (entries outside the chart count as without source); 0 for an
 * empty rectangle. stride 0: width_origin x 3. */
void Get_RGB_mean(const _FinalChartXiShuAndZuoBiao_t* chart, const unsigned char* src, ReldRect r, int* m0, int* m1,
                  int* m2, int stride);
void Get_RGB_mean(const _FinalChart_t* chart, const unsigned char* src, ReldRect r, int* m0, int* m1, int* m2,
                  int stride);
/* Means of |value - ref[c]| in the same way: the value is the pixel at the
 * entry (nearest chart) or its 4-bit bilinear interpolation (bilinear
 * chart). */
void Get_RGB_mean_releative(const _FinalChartXiShuAndZuoBiao_t* chart, const unsigned char* src, ReldRect r, int* d0,
                            int* d1, int* d2, int stride, const int* ref3);
void Get_RGB_mean_releative(const _FinalChart_t* chart, const unsigned char* src, ReldRect r, int* d0, int* d1, int* d2,
                            int stride, const int* ref3);

/* Tone-table refinements of a 256-entry table, in place (c is not read).
 * 2Duan: the top n entries become a straight line from the old value at
 * 256 - n up to 255; n outside 2 .. 256 leaves the table unchanged.
 * 3Duan: with s = 256 - (a + b) and e = 256 - b, entries e .. 255 become
 * their own index and entries s .. e a straight line from the old value at
 * s to e; unless 0 <= s < e < 255, the table is left unchanged. */
void refine_LUT_2Duan(unsigned char* lut, int n, int c);
void refine_LUT_3Duan(unsigned char* lut, int a, int b, int c);

/* Nearest remap of 3-channel 8-bit images through two single-channel float
 * maps: each destination pixel whose truncated map position lies inside the
 * source takes that source pixel; the others stay. Nothing is done unless
 * both images are 8-bit 3-channel and both maps 32-bit float single
 * channel of at least the destination's size. */
void remap_reld(IplImage* src, IplImage* dst, CvMat* mapX, CvMat* mapY);

/* Job element of the low-memory optical-flow road of the 360 stitcher: one
 * per overlap of neighbouring lens pictures. Constructed with an empty
 * result and null pointers; the destructor releases the result. */
struct _limit_op_jiasu_ele {
    _limit_op_jiasu_ele();
    ~_limit_op_jiasu_ele();
    _limit_op_jiasu_ele(const _limit_op_jiasu_ele&) = delete;
    _limit_op_jiasu_ele& operator=(const _limit_op_jiasu_ele&) = delete;

    IplImage* imgA;       // first overlap picture (not owned)
    IplImage* imgB;       // second overlap picture (not owned)
    int32_t flowPara[5];  // flow parameters
    uint8_t* pDst;        // panorama buffer
    int32_t dstStride;    // panorama row stride in bytes
    ReldRect dstRect;     // place of the strip in the panorama
    int32_t memSlot;      // optical-flow memory slot (0..15)
    cv::Mat result;       // fused strip, 8-bit 3-channel
    int32_t flowMode;
    char* flowFolder;
};

#endif
