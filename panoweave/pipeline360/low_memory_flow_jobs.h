/* Optical-flow jobs of the low-memory lens-row road: each job element
 * (_limit_op_jiasu_ele) fuses the two band pictures of one seam on a
 * thread of its own into its result, which is then copied into the
 * panorama on the starter's thread. Two running elements must not share a
 * flow memory slot. */
#ifndef PANOWEAVE_PIPELINE360_LOW_MEMORY_FLOW_JOBS_H
#define PANOWEAVE_PIPELINE360_LOW_MEMORY_FLOW_JOBS_H

#include "tables/chart_colour_remap.h"

// Thread entry: runs the core on the element; catches every exception
// (the element's result then stays empty). Returns null.
void* ThreadProc_limitMem_op_speed(void* element);

/* Fuses imgA and imgB by the older seam warp (shift flowPara[1], overlap
 * flowPara[0], dump, two pictures and keep-state flowPara[2..4]) in the
 * element's memory slot into its result, then resets the slot. The result
 * stays empty when the pictures are missing, the slot is outside 0..15 or
 * the warp refuses; a warp that stopped on a failure throws
 * (worker_failures.h). */
void ThreadProc_limitMem_op_speed_core(_limit_op_jiasu_ele* element);

/* Copies the element's result into the panorama (panoCols x panoRows, row
 * stride dstStride) at dstRect, only where the result, dstRect and the
 * panorama meet; then releases the result. An empty result copies nothing. */
void last_step_copyPano2Big(_limit_op_jiasu_ele* element, unsigned char* pano, int panoCols, int panoRows);

#endif
