/* Geometry of the strip and ring panoramas: where each seam lies and how
 * wide the panorama is. Each seam element (perspectiveTrans_t) carries two
 * seam points: its seam end a, the seam column in its own warped picture,
 * and its seam start b, the same seam in the next picture. The panorama is
 * made of the columns between one seam's b and the next seam's a of each
 * picture, so its width is the sum of a_i - b_(i-1). */
#ifndef PANOWEAVE_STITCHERS_CYLINDER_GEOMETRY_H
#define PANOWEAVE_STITCHERS_CYLINDER_GEOMETRY_H

#include "tables/perspective_charts.h"

// Seam bands are this many columns wide, centred on the seam columns.
constexpr int kStitchBandWidth = 48;
constexpr int kHalfStitchBand = kStitchBandWidth / 2;

inline int seamEnd(const perspectiveTrans_t& element) { return element.seams[0][0]; }
inline int seamStart(const perspectiveTrans_t& element) { return element.seams[1][0]; }

/* Sets the seam points of an element whose tables have been computed:
 * b = truncate(overlap width / 2), a = truncate(shift + b); rows 0. */
void setSeamPoints(perspectiveTrans_t* element);

/* Width of a strip of count + 1 pictures over its count elements: the
 * first picture's width - b of the last element + the sum of a_i - b_(i-1)
 * (b_(-1) = 0), rounded up to a multiple of 4. With no element, the first
 * picture's width rounded up. */
int stripPanoramaWidth(const perspectiveTrans_t* elements, int count, int firstWidth);

/* Sum of a_i - b_(i-1) around a ring of count elements (b_(-1) = b of the
 * last element). */
int ringSeamSum(const perspectiveTrans_t* elements, int count);

/* Makes a ring width a multiple of 8 by moving the seam ends of the first
 * two elements (a1 is the first element's again in a ring of one) by the
 * table of width mod 8; returns the new width. */
int alignRingWidth(perspectiveTrans_t* elements, int count, int width);

/* Counts the rows firstRow .. lastRow (inclusive) of the element's
 * composed table whose x coordinate at column is the no-source mark
 * 0xFFFF; rows and columns outside the table count as no source. Stores
 * the count when count is not null; true when it is below 4. An element
 * without composed table has nothing to judge: count 0, true. */
bool VR_judge_a_columnIsOk(int* count, int column, int firstRow, int lastRow, perspectiveTrans_t* element);

/* Moves the ring's seams off columns without source: for each element,
 * when a band edge column (a +- 24 in its own table, b +- 24 in the next
 * element's) holds 4 or more entries without source over the rows
 * height / 3 .. 2 height / 3, a and b move together by 4 columns at a time
 * towards the side with fewer such entries until all four columns pass; a
 * seam that would move more than b / 2 columns stays where it was. */
void placeRingSeams(perspectiveTrans_t* elements, int count, int height);

#endif
