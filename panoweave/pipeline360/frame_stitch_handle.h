/* Inner state of the frame-stitching handle (if_t): the lens corrections,
 * the plane engine and the stored matches that the engine reads as its
 * match data. The matches live here, not on the opener's stack, so they
 * outlive every call the engine makes. */
#ifndef PANOWEAVE_PIPELINE360_FRAME_STITCH_HANDLE_H
#define PANOWEAVE_PIPELINE360_FRAME_STITCH_HANDLE_H

#include <cstddef>
#include <cstdint>

#include "imagecore/defisheye.h"
#include "pipeline360/pipeline360_api.h"
#include "stitchers/plane_panorama.h"

constexpr int kFrameStitchPictures = 4;

// Modes of the stored-match data as PicMatchCallbk reads them.
enum StoredMatchMode : int32_t {
    kStoreIntoScratch = 0,
    kHandBackStored = 1,
};

/* The match data block: the engine finds picture i's matrix at byte
 * 80 + 72 i, so the layout is fixed. */
struct StoredMatches {
    int32_t mode;
    double scratch[9];
    double matrices[kFrameStitchPictures][9];
    int32_t points[kFrameStitchPictures][2][2];
};
static_assert(offsetof(StoredMatches, matrices) == kMatchDataFirstMatrix, "matrices where the engine reads them");
static_assert(sizeof(double) * 9 == kMatchDataMatrixStep, "one matrix per step");

struct FrameStitchInner {
    fisheyeC_t lenses[kFrameStitchPictures];
    panorama_t* engine;
    StoredMatches matches;
};

#endif
