/* Zenith (top) repair record of the real-time roads: the _ForDingBu2MuPinjie
 * record (tables/stitch_handles.h) opened from a calibration folder's
 * "IF_DB.if", its top charts, the square plane picture the two top lenses
 * are rendered into, and the maps that carry the plane onto the top band of
 * the panorama.
 *
 * Life of a record: OpenDingBuXiuFu (the head), load_dingbu_some_memory
 * (charts, plane picture and maps), release_dingbu_some_memory (frees those,
 * the head stays), CloseDingBuXiuFu (frees everything and zeroes the record).
 * The record owns what it holds: the top charts' tables (FreefinalChart),
 * the plane picture (new cv::Mat, 2R x 2R, 8-bit, 3 channels) and the two
 * maps (mem_alloc blocks of map height x map width floats, row by row). */
#ifndef PANOWEAVE_STITCHERS_ZENITH_REPAIR_H
#define PANOWEAVE_STITCHERS_ZENITH_REPAIR_H

#include "tables/stitch_handles.h"

// Result of load_dingbu_some_memory when the plane picture or the maps
// cannot be allocated.
constexpr int kZenithNoMemory = -1;

/* Resets the colour-gain history, zeroes the record and reads its 44-byte
 * head from folder + "IF_DB.if"; 0 (the record opened) or the head reader's
 * code (4444, 3333), the record then zeroed. */
int OpenDingBuXiuFu(_ForDingBu2MuPinjie* record, const char* folder);
// When the record is opened: frees what it holds and zeroes it.
void CloseDingBuXiuFu(_ForDingBu2MuPinjie* record);

/* Frees what an earlier load left, then reads the record's top charts
 * ("YSChart_DB_B_%03d", with their tables), makes the plane picture and the
 * two maps (GenDingBu2NormalJW). 0; the first chart reader's code (2221,
 * 2222); 3333 for a head that describes no usable top (a chart count outside
 * 1..2, R below 1, a map of fewer than 2 rows or columns, or a plane or map
 * larger than the largest chart of chart_records.h); kZenithNoMemory. On
 * failure nothing stays loaded. */
int load_dingbu_some_memory(_ForDingBu2MuPinjie* record, const char* folder);
// Frees the top charts' tables, the plane picture and the maps (pointers cleared).
void release_dingbu_some_memory(_ForDingBu2MuPinjie* record);

/* The top-view map: for every row r and column c of the map (mapHeight x
 * mapWidth), the point of the 2R x 2R plane picture that shows it, as a
 * float pair (x, y) written row by row into out (mapHeight x mapWidth x 2
 * floats). With span S, heading offset P (degrees) and f = R / tan(S):
 * theta = S x r / (rows - 1), phi = P + 2 pi - 2 pi c / (columns - 1),
 * x = R - f tan(theta) sin(phi), y = R - f tan(theta) cos(phi); a point
 * with x or y outside [1, 2R - 2] gives (-1, -1). A map of one row or
 * column takes theta or phi of its first row or column. */
void GenDingBu2NormalJW(const _ForDingBu2MuPinjie* record, float* out);

#endif
