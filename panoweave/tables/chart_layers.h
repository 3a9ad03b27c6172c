/* Index-chart layers of the sphere tools. The upper layer is a
 * multi-camera index chart (chart_records.h) cut from per-camera nearest
 * charts at the seams of a cylinder panorama; the lower layer is an index
 * chart of a single picture; the two are merged into one. Here too are the
 * renderers through these charts and through a nearest chart, on YUV 4:2:0
 * frames.
 *
 * Every operation checks seam columns, entries and converted rows before
 * it indexes with them: an entry, seam block or row outside its chart or
 * picture counts as having no source. Planes are mem_alloc blocks, freed
 * with mem_free (delete_Ceng). */
#ifndef PANOWEAVE_TABLES_CHART_LAYERS_H
#define PANOWEAVE_TABLES_CHART_LAYERS_H

#include <cstdint>

#include "imagecore/frame.h"
#include "tables/chart_records.h"

struct CyclinderPanorama_t;

/* Copies a block of rows x cols 4-byte entries from (srcCol, srcRow) of
 * src to (dstCol, dstRow) of dst; strides count int16 values (twice the
 * entry width). The caller keeps both blocks inside their planes. */
void ChartCopy2D(const short* src, int srcStride, short* dst, int dstStride, int srcCol, int srcRow, int cols, int rows,
                 int dstCol, int dstRow);
// Fills a block of cols x rows bytes at (col, row) of an INDEX plane of the
// given stride with value; the caller keeps the block inside the plane.
void setIndexFinalChartImgIndex_t(int8_t* index, int stride, int value, int cols, int rows, int col, int row);

/* The upper layer: source size from charts[0], the panorama's size, one
 * camera per element of its chain. Camera k's band, from the second seam
 * column of element k - 1 (of the last element for k = 0) to the first
 * seam column of element k, is copied from chart k (all panorama rows) to
 * the next columns of the layer, its INDEX bytes set to k. The parts of a
 * band outside chart k or the panorama, and panorama entries no band
 * reaches, have no source. charts holds one chart per camera. false (out
 * untouched) for missing inputs or no memory. */
bool makeShangCengSphere(const CyclinderPanorama_t* pano, const _FinalChart_t* charts, _FinalChartImgIndex_t* out);

/* Renderers: every pixel of the chart's width x height (dst must hold it)
 * takes the luma of its source pixel and, at even rows and columns, the
 * chroma at (y / 2, x / 2); a pixel without source (also: its camera
 * beyond the frames, its position outside its frame) is painted black
 * (Y 0, U = V = 128). srcs: one frame per camera of the index chart.
 * false (dst untouched) for missing inputs or a dst too small. */
bool processShangCengSphere(const _FinalChartImgIndex_t* idx, frame_t* const* srcs, frame_t* dst);
bool processXiaCengSphere(const _FinalChartImgIndex_t* idx, const frame_t* src, frame_t* dst);
bool CalcTransformImage(const _FinalChart_t* chart, const frame_t* src, frame_t* dst);

/* Replaces the lower layer by table: rows x cols int16 pairs that point
 * into idx's grid; a pair with x > -1 takes idx's entry at (y, x) (no
 * source when that lies outside idx), other pairs stay. The new INDEX plane
 * is filled with idx's first camera byte. idx adopts table (a mem_alloc
 * block) as its ZB plane, frees its old planes and takes the new size;
 * returns idx. Null, idx and table untouched, for missing inputs, a size
 * below 1 or no memory. */
_FinalChartImgIndex_t* HeBingAndEnlargeXiaCeng(_FinalChartImgIndex_t* idx, int rows, int cols, short* table);
/* New planes of rows x cols entries (ZB without source, INDEX 0) start with
 * the old planes' bytes (as many as fit), so at an unchanged width the old
 * rows keep their places; the old planes are freed. Returns idx; null,
 * idx untouched, for missing inputs, a size below 1 or no memory. */
_FinalChartImgIndex_t* EnLargeTheShangCeng(_FinalChartImgIndex_t* idx, int rows, int cols);
// Turns the ZB plane left by shift columns (any shift, modulo the width);
// the INDEX plane stays.
void horizonAdjustXiaCeng(_FinalChartImgIndex_t* idx, int shift);

// Row conversion between the layers: r - a + b and r - b + a.
int HuanSuanHang_1T02(int r, int a, int b);
int HuanSuanHang_2T01(int r, int a, int b);

/* Entry (row, col) of idx: 1 with its x, y and camera when it lies inside
 * idx and has a source; otherwise 0 with x = y = -1 and camera 0. */
int GetShangAndXiaCeng_u_v_index(short* x, short* y, int8_t* camera, int row, int col,
                                 const _FinalChartImgIndex_t* idx);

/* Merges two layers into out (the caller's record; its planes are new).
 * With a and b: out has upper's source size and width, the lower layer's
 * last row converted by HuanSuanHang_2T01 as its last row; pixel (r, c)
 * takes lower's entry at (HuanSuanHang_1T02(r, a, b), c) when it has a
 * source, else upper's at (r, c), else none. Without: out has upper's
 * header and each pixel takes lower's entry at (r, c), else upper's. The
 * camera count is the sum; camera bytes are copied as stored. false (out
 * untouched) for missing inputs, an output size below 1 or no memory. */
bool makeTotalceng(const _FinalChartImgIndex_t* upper, const _FinalChartImgIndex_t* lower, int a, int b,
                   _FinalChartImgIndex_t* out);
bool makeTotalceng(const _FinalChartImgIndex_t* upper, const _FinalChartImgIndex_t* lower, _FinalChartImgIndex_t* out);

#endif
