// Checks of the zenith fusion shared with the low-memory lens-row road.
#ifndef PANOWEAVE_PIPELINE360_ZENITH_FUSION_H
#define PANOWEAVE_PIPELINE360_ZENITH_FUSION_H

#include "tables/stitch_handles.h"

/* The record describes a plane the top fusion can fill: two top lenses,
 * top charts of one size with tables, a plane picture of at least 2R
 * columns and the views' rows, and a centre band inside the plane. */
bool zenithPlaneUsable(const _ForDingBu2MuPinjie& rec);

#endif
