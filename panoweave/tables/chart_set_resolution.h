/* Chart sets for another panorama width (output resolution) or another lens
 * picture size (input resolution). A calibration leaves a folder of bilinear
 * charts made for one panorama width and one lens picture size; these
 * operations derive the folder for other sizes, resampling every chart
 * (chart_resize.h) and keeping the set's head consistent with its charts.
 *
 * Sets handled: a set with the 140-byte cylinder head, a two-lens set with
 * the 28-byte two-lens head (interface_heads.h), the top-view charts with
 * their "IF_DB.if" head, and a stereo pair: two two-lens sets with cylinder
 * heads in the sub-folders "l/" and "r/".
 *
 * Folder arguments end in '/' (WorkFolder adds it when missing). Results:
 * 0; the head readers' kHeadNotOpened / kHeadShort (also for a head whose
 * panorama width is not positive, so nothing can be scaled from it); the
 * chart readers' kChartHeaderMissing / kChartDataMissing (also when a new
 * table cannot be allocated or a chart cannot be resampled); the writers'
 * kHeadNotCreated / kHeadWrittenShort; kChartSetBadSize; the stereo codes
 * below. Every chart read is freed on every path. A failure leaves the files
 * already written in the destination (each of them complete: all go through
 * a new file renamed into place); the source is never written unless it is
 * also the destination. Two operations must not write one folder at once. */
#ifndef PANOWEAVE_TABLES_CHART_SET_RESOLUTION_H
#define PANOWEAVE_TABLES_CHART_SET_RESOLUTION_H

// A new panorama width below 2, a new lens picture size below 2 or above
// what a 16-bit chart entry can address, or a width so small that a chart
// of the set would have no column or so large that it would exceed the
// largest chart (chart_records.h); nothing written.
constexpr int kChartSetBadSize = 9999;
// Narrowest panorama a stereo pair is rescaled to.
constexpr int kStereoMinimumWidth = 480;
/* First missing file of a stereo pair, tested in this order: "l/" then "r/",
 * each "IF.if", "YSChart_B_000.hdr", ".raw", "YSChart_B_001.hdr", ".raw";
 * 10001 .. 10005 for "l/", 10006 .. 10010 for "r/". */
constexpr int kStereoLeftFileMissing = 10001;
constexpr int kStereoRightFileMissing = 10006;

/* Output resolution of a set with a cylinder head, from src into dst. With
 * s = float32(old width / newWidth) (computed in double), a value v becomes
 * trunc(float32(v) / s). The new head: the camera count, width newWidth,
 * height newWidth / 2 and each camera's seam pair rescaled. Chart j keeps its
 * source size, gets width trunc(old width / s) and height newWidth / 2, and
 * is resampled on 4 threads; charts are read, resampled and written one at a
 * time, the head last. */
int SuoFang2TouChart_outReso(const char* src, const char* dst, int newWidth);
/* Output resolution of a two-lens set: the strip height (the panorama width
 * of the set) becomes newWidth, s = old strip height / newWidth, seamA and
 * seamB rescaled; each chart keeps its source size, gets width trunc(old
 * width / s) and height newWidth, and is resampled on the calling thread;
 * strip width = seamA + chart 0's new width - 1 - seamB. All charts are read
 * before anything is written; the head is written first. */
int SuoFang2TouChart_outReso_Way2(const char* src, const char* dst, int newWidth);
/* Input resolution of a set with a cylinder head, or of a two-lens set
 * (whose head takes the new lens picture size): the head otherwise copied,
 * every chart given the source size srcWidth x srcHeight, its positions
 * scaled. All charts are read before anything is written; the head first. */
int SuoFang2TouChart_InputReso(const char* src, const char* dst, int srcWidth, int srcHeight);
int SuoFang2TouChart_InputReso_Way2(const char* src, const char* dst, int srcWidth, int srcHeight);
/* The top view for a panorama width: the "IF_DB.if" head with map width
 * newWidth and map height (span x newWidth / 360 + 3) with its low two bits
 * cleared (span: the head's angle span; integer arithmetic), then each top
 * chart's header and data copied unchanged. The copy codes: 1 a source
 * cannot be read, 2 a destination cannot be written. kChartSetBadSize for a
 * new width below 2 or a map height outside 0 .. 2^31 - 1. */
int SuoFang_FixTop_outReso(const char* src, const char* dst, int newWidth);

#endif
