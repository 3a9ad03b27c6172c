// A panorama-view request over a BGR panorama, zoom 1, for the view tests.
#ifndef PANOWEAVE_TESTS_IMAGECORE_VIEW_REQUEST_H
#define PANOWEAVE_TESTS_IMAGECORE_VIEW_REQUEST_H

#include <opencv2/core.hpp>

#include "imagecore/pano_view.h"

inline _ViewDirection viewRequest(cv::Mat& pano, int hFov, int vFov, double yaw, double pitch, double roll) {
    _ViewDirection v{};
    v.hFovDeg = hFov;
    v.vFovDeg = vFov;
    v.zoom = 1;
    v.panoData = pano.data;
    v.panoStep = static_cast<int>(pano.step);
    v.panoWidth = pano.cols;
    v.panoHeight = pano.rows;
    v.yaw = yaw;
    v.pitch = pitch;
    v.roll = roll;
    return v;
}

#endif
