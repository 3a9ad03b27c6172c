/* Separable polyphase resampler for 8-bit planes and planar YUV 4:2:0
 * pictures, with bicubic filters of the Mitchell-Netravali family designed
 * once per pair of sizes. Fill a request with init_parameters, open a handle
 * (it designs the four filters and the row rings), scale any number of
 * pictures of exactly those sizes, close the handle. A handle serves one
 * thread at a time: its row rings are its working memory. */
#ifndef PANOWEAVE_IMAGECORE_YUV_SCALER_H
#define PANOWEAVE_IMAGECORE_YUV_SCALER_H

#include <cstdint>

/* The one working filter mode: bicubic. */
enum { kScalerBicubic = 4 };
/* Either filter parameter set to this value means "the default" (B 0, C 0.6). */
constexpr double kScalerDefaultParameter = 123456.0;
/* The widest destination the row buffers hold. */
enum { kScalerMaxDestinationWidth = 2000 };

struct scaler_param {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t dstWidth;
    int32_t dstHeight;
    double B;
    double C;
    int32_t mode;
};

/* One designed filter: taps coefficients per destination sample (row-major by
 * destination sample) and the first source sample each one reads. */
struct filter_t {
    int16_t* coefficients;
    int16_t taps;
    int16_t length;
    int16_t* positions;
};

struct scaler_h {
    int32_t xStep;  // source samples per destination sample, 16.16 fixed point
    int32_t yStep;
    int32_t lumaRingRows;
    int32_t chromaRingRows;
    int16_t** lumaRows;    // 2 x lumaRingRows entries, entry r + rows is entry r
    int16_t** chromaRows;  // 2 x chromaRingRows entries; U from 0, V from 2048
    scaler_param request;
    filter_t lumaH;
    filter_t lumaV;
    filter_t chromaH;
    filter_t chromaV;
};

/* Three packed planes of a 4:2:0 picture: chroma half the width and height. */
struct yuvframe {
    unsigned char* y;
    unsigned char* u;
    unsigned char* v;
};

/* Fills the request; params null means both filter parameters default, else
 * B = params[0], C = params[1]. 0 for a null request, else 1. */
int init_parameters(scaler_param* p, int srcW, int srcH, int dstW, int dstH, const double* params, int mode);

/* A handle for the request, or null when the request is refused: source
 * narrower than 4 or lower than 1, destination narrower than 8, wider than
 * 2000 or lower than 1, a side longer than 32767, equal sizes in both
 * directions, a mode other than bicubic, a filter of 256 or more taps or one
 * whose weights do not give usable integer coefficients, or no memory. */
scaler_h* open_scaler(const scaler_param* p);

/* Scales one plane of the request's sizes (rows packed). Destination first. */
void scaling_plane(unsigned char* dst, const unsigned char* src, scaler_h* h);

/* Scales a whole 4:2:0 picture. Source first. */
void scaling(const yuvframe* src, yuvframe* dst, scaler_h* h);

/* Frees the handle and everything it holds; null is ignored. */
void close_scaler(scaler_h* h);

#endif
