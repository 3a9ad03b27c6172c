/* Strip and ring panorama handles and their search tools: public entry
 * points. The handles put pictures side by side along a strip or around a
 * cylinder; the search tools find where a picture sits in a panorama. */
#ifndef PANOWEAVE_STITCHERS_STITCHERS_API_H
#define PANOWEAVE_STITCHERS_STITCHERS_API_H

#include "pw_export.h"

/* ---- Side-by-side fusion and the real-time job tables -------------------
 * RongHE_ puts a row of n equal YUV 4:2:0 pictures (1..16) side by side into
 * one output frame, evens out their brightness across each joint from fixed
 * overlap rectangles and softens each joint with a 5-tap blur. The caller
 * owns the record: InitRongHE fills it and allocates its frames, any number
 * of process calls follow, CloseRongHE frees the frames. A count outside
 * 1..16 leaves the record empty, and processes on an empty record do nothing.
 * Every process call overwrites outFrame and changes the pictures' planes in
 * place. */
#include <atomic>
#include <cstdint>

#include "imagecore/frame.h"
#include "imagecore/memory.h"
#include "tables/chart_records.h"
#include "tables/interface_heads.h"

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

#endif
