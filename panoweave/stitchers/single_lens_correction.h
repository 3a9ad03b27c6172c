/* Single-lens live video correction: turns each NV12 frame of one 202-degree
 * fisheye lens (stored in landscape) into a rectilinear picture of a chosen
 * size, turned a quarter turn to the left. The geometry is worked out once,
 * at initialisation, into a table of source positions; per frame only a
 * table lookup runs, split into row bands over threads. The state lives in
 * one process-wide record: one lens at a time per process, driven from one
 * thread. The public entry points are in stitchers_api.h. */
#ifndef PANOWEAVE_STITCHERS_SINGLE_LENS_CORRECTION_H
#define PANOWEAVE_STITCHERS_SINGLE_LENS_CORRECTION_H

#include <cstdint>
#include <vector>

/* The process-wide correction record. */
struct SingleEyeCorrection {
    double focalScale = 0;  // focal length of the view = circle radius x this
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t correctedWidth = 0, correctedHeight = 0;     // multiples of 4
    int32_t circleX = 0, circleY = 0, circleRadius = 0;  // in the portrait picture
    int32_t keptAngle = 0;
    int32_t viewAngle = 0;           // degrees, across the long side of the corrected picture
    std::vector<float> directions;   // corrected pixels x 3; only during initialisation
    std::vector<float> middleMap;    // corrected pixels x 2: landscape source x, y
    std::vector<float> outputMap;    // output pixels x 2
    std::vector<int16_t> packedMap;  // output pixels x 2; -1 = no source
    int32_t outputWidth = 0, outputHeight = 0;
    int32_t lensFieldOfView = 0;  // degrees
    double lensPolynomial[6] = {};

    // The long and the short side of the landscape source frame.
    int longSide() const;
    int shortSide() const;
};

extern SingleEyeCorrection g_Handle_fish2comm_xyz;

/* The job of one interpolation thread: one band of output rows. */
struct _jzNV12ImgData {
    uint8_t* dstLuma;
    uint8_t* dstChroma;
    int32_t outWidth, outHeight;
    const uint8_t* srcLuma;
    const uint8_t* srcChroma;
    int32_t srcLong, srcShort;
    int32_t firstRow, lastRow;  // both inclusive
};

/* Maps the job's band through the packed output map. */
void xiancheng_thread_nv12_chazhi(_jzNV12ImgData* job);
/* Thread entry: runs xiancheng_thread_nv12_chazhi on its job. */
void* ThreadProc_chazhi_Img_nv12(void* job);

/* Bands of the per-frame split: thread count clamped to 1 .. min(16, rows)
 * and cut down so that no band starts past the last row. */
struct RowBands {
    int count;
    int height;  // even; the last band takes the remaining rows
};
RowBands splitIntoBands(int rows, int threads);

#endif
