/* The common fusion buffer of the lens-row seams, inside this folder: its
 * exported functions are in pipeline360_api.h. */
#ifndef PANOWEAVE_PIPELINE360_COMMON_FUSION_BUFFER_H
#define PANOWEAVE_PIPELINE360_COMMON_FUSION_BUFFER_H

#include "tables/stitch_handles.h"

/* Whether the buffer holds its tables and common pictures: false for a
 * zeroed or released buffer, and for one whose allocation failed. */
bool commonFusionBufferUsable(const _gong_zi_rh* g);

#endif
