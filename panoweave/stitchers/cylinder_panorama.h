/* Strip and ring cylinder panoramas over YUV 4:2:0 frames. A strip joins n
 * overlapping pictures with n - 1 seams; a ring joins n cameras all round
 * with n seams. Each neighbouring pair is related by a 3 x 3 perspective
 * matrix (9 doubles, row by row, mapping a point of picture i onto picture
 * i + 1); the handle's seam element i bends picture i progressively into
 * the frame of the next one. The processes warp the pictures through the
 * elements, match their brightness across the seams and blend a 48-column
 * band around every seam.
 *
 * Pictures are passed as chains of frames (frame_t::next). The pictures an
 * open reads must be packed I420 frames of even width and height; so must
 * the pictures a process warps, of the size its elements were built for.
 * Processes change the input pictures in place (brightness matching): the
 * caller passes fresh pictures to every call. */
#ifndef PANOWEAVE_STITCHERS_CYLINDER_PANORAMA_H
#define PANOWEAVE_STITCHERS_CYLINDER_PANORAMA_H

#include "imagecore/defisheye.h"
#include "imagecore/frame.h"
#include "imagecore/memory.h"
#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"

// Pictures (cameras) a handle joins at most.
constexpr int kMaxPanoramaPictures = 16;

/* A strip of n pictures (1 .. 16) with n - 1 seams, matrices 9 per seam.
 * Renders the warped pictures, sets each element's seam points and the
 * panorama size (width rounded up to a multiple of 4, the first picture's
 * height). Null for a null list, a count outside 1 .. 16, a list shorter
 * than n, a picture that is not packed I420 of even size, a singular
 * matrix, or no memory. */
CyclinderPanorama_t* InintCyclinderPanoramaHANDLE(frame_t* pictures, int n, double* matrices);

/* A ring of n cameras (1 .. 16) over pictures of width x height, matrices
 * 9 per camera. pictures may be null (the open then builds tables only and
 * keeps no band frames). With a fisheye record, every element's table is
 * composed with the lens's float map, so that a process carries raw lens
 * pictures straight into the panorama, and the fisheye's tables are freed.
 * A fisheye without float map pages: the map is read from "TempBufferfish0.
 * data" in folder (deleted once the open has succeeded), and each
 * element's composed tables are
 * written to "TempBufferhebing_remapIdx<i>.data" and
 * "TempBufferpCoeff_Bilinear<i>.data" as they are made; afterwards the
 * coordinate tables are read back and the fraction tables stay on disk
 * (the folder is kept in the handle for the processes).
 * The width is made a multiple of 8 by moving the first seams' ends. Null
 * for a count outside 1 .. 16, pictures that are not width x height packed
 * I420 frames, a singular matrix, no memory, or a paging file that cannot
 * be written or read back in full. */
CyclinderPanorama_t* Inint_360_CyclinderPanoramaHANDLE(frame_t* pictures, int width, int height, int n,
                                                       double* matrices, fisheyeC_t* fisheye, char* folder);

/* The same open for a paging caller that holds a buffer of at least the
 * lens map's bytes from malloc (such as the lens's own map, once written to
 * its paging file): the map is read back into it instead of into fresh
 * memory. The open takes the buffer over in every case (null: a fresh one). */
CyclinderPanorama_t* openRingReadingMapInto(frame_t* pictures, int width, int height, int n, double* matrices,
                                            fisheyeC_t* fisheye, char* folder, float* mapBuffer);

/* Free everything the opens allocated (and the strip's lastFrame) and the
 * record; null is ignored. */
void CloseCyclinderPanoramaHANDLE(CyclinderPanorama_t* pano);
void Close_360_CyclinderPanoramaHANDLE(CyclinderPanorama_t* pano);

/* Strip processes: warp, match brightness (when colorMatch is not 0), join
 * into out (at least outWidth x outHeight). They do nothing when pictures
 * or out is null, the list is short, a picture does not fit its element,
 * or out cannot hold the join.
 * - _nocolor: no matching; the optimal-seam blend; the right band of each
 *   seam from the next input picture.
 * - _color: offsets of Y, U and V from the middle half of the rows; the
 *   optimal-seam blend; clipRect on every call.
 * - _color_std: means and spreads of Y, U and V from the middle half; the
 *   linear blend; clipRect while clipPending.
 * - _color_MultiArea: offsets of Y in four row bands, each band adjusted
 *   on its own; the optimal-seam blend; clipRect on every call.
 * - _color_std_3To1_add and _color_std_3To1: raw pictures through the
 *   elements' composed tables, the last picture from lastFrame (the
 *   caller's); offsets or gains of Y from the middle 80 % of the rows; the
 *   linear blend; clipRect while clipPending. */
void CycpanoramaProcess_nocolor(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out);
void CycpanoramaProcess_color(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out);
void CycpanoramaProcess_color_std(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode);
void CycpanoramaProcess_color_MultiArea(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out);
void CycpanoramaProcess_color_std_3To1_add(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode);
void CycpanoramaProcess_color_std_3To1(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode);

/* Ring process: moves the seams off columns without source (also without
 * pictures; the moves persist), then with pictures and out warps the raw
 * pictures through the composed tables, matches Y offsets across seams
 * 0 .. n - 2 (middle 80 %), averages the bands and writes the ring, the
 * closing seam included; clipRect while clipPending. A paged ring reads
 * each element's fraction table back from its paging file for the warp and
 * frees it after; when one cannot be read (the element files were removed),
 * out is left untouched. */
void Cycpanorama_360_Process_color_std_3To1(CyclinderPanorama_t* pano, frame_t* pictures, frame_t* out, unsigned mode);

#endif
