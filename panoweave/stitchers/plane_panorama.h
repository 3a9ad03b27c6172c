/* The plane panorama: a closed ring of up to 16 pictures joined through an
 * optimal seam in each 48-column seam band. It sits behind the older open,
 * stitch and close entry points of the chart-based 360 stitcher. The
 * matrices come in the match data block the caller passes last: picture
 * i's 3 x 3 matrix (9 doubles, row by row) at byte 80 + 72 i. */
#ifndef PANOWEAVE_STITCHERS_PLANE_PANORAMA_H
#define PANOWEAVE_STITCHERS_PLANE_PANORAMA_H

#include "imagecore/frame.h"
#include "tables/stitch_handles.h"

/* Match callback of the older 360 stitcher: hands back picture i's stored
 * transform and its two seam points from the user data. The open takes it
 * for that caller's sake and does not call it. */
typedef int (*PanoramaMatchCallback)(int picture, double* transform, int (*points)[2], void* userData);

// Byte offset of the first matrix in the match data block, and the step between matrices.
constexpr int kMatchDataFirstMatrix = 80;
constexpr int kMatchDataMatrixStep = 72;
// Pyramid levels a plane panorama takes at most.
constexpr int kPlaneMostLevels = 3;

/* New handle over the chain of pictures (1 .. 16, each a packed I420 frame
 * of even size; the chain may close on its first picture) with levels
 * pyramid levels (1 .. 3) and the matrices in matchData. Renders the
 * warped pictures and sets the seam points, the panorama width (rounded up
 * to even) and height (the first picture's). Null for a null list or
 * matchData, levels outside 1 .. 3, more than 16 pictures, a picture that
 * is not packed I420 of even size, a singular matrix, or no memory. */
panorama_t* panoramaOpen(frame_t* pictures, int levels, int option, int unused, PanoramaMatchCallback callback,
                         void* matchData);

/* Warps the pictures (the same chain and sizes as at open) and writes the
 * ring into out, picture i's segment and band at its rowPlace row. The
 * last seam's right band comes from the frame linked behind the last
 * picture, or from the first picture when none is. Does nothing when
 * pictures or out is null, a picture does not fit, or out cannot hold the
 * ring. */
void panoramaProcess(panorama_t* pano, frame_t* pictures, frame_t* out);

/* Frees everything the open allocated and the record; null is ignored. */
void panoramaClose(panorama_t* pano);

#endif
