// Helpers of the zenith fusion shared with the lens-row roads that repair the top.
#ifndef PANOWEAVE_PIPELINE360_ZENITH_FUSION_H
#define PANOWEAVE_PIPELINE360_ZENITH_FUSION_H

#include <opencv2/core.hpp>

#include "tables/stitch_handles.h"

/* The record describes a plane the top fusion can fill: two top lenses,
 * top charts of one size with tables, a plane picture of at least 2R
 * columns and the views' rows, and a centre band inside the plane. */
bool zenithPlaneUsable(const _ForDingBu2MuPinjie& rec);

/* The plane picture carried onto the cap (mapHeight x mapWidth) through the
 * record's two maps, bilinear, black where they point outside the plane;
 * all black while the maps or the plane are not loaded. */
cv::Mat zenithCapFromPlane(const _ForDingBu2MuPinjie& top);

#endif
