/* Quality of the second fusion generation on the synthetic scene, shared by
 * the default-size and the full-size tests: two raw exposures 2 EV apart
 * (the normal one first, the darker one the reference), fused by the driver. */
#ifndef PANOWEAVE_TESTS_PHOTOMETRIC_HDR_V20_QUALITY_H
#define PANOWEAVE_TESTS_PHOTOMETRIC_HDR_V20_QUALITY_H

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "photometric/VM_HDR_V20.h"
#include "testsupport/hdr_synthetic_scene.h"
#include "tests/photometric/hdr_v20_raw_frames.h"

namespace hdrtest {

inline double meanGrey(const cv::Mat& bgr) { return cv::mean(bgr.reshape(1))[0]; }

inline void checkV20FusionQuality(cv::Size size) {
    const cv::Mat logRadiance = radianceMap(size, 11);
    const cv::Mat normal = renderExposure(logRadiance, 0);
    const cv::Mat dark = renderExposure(logRadiance, -2);
    const cv::Mat normalClipped = clippedMask(normal);
    ASSERT_GT(cv::countNonZero(normalClipped), static_cast<int>(size.area() / 10));
    ASSERT_LT(clippedFraction(dark), 0.001);

    RawFrames files({normal, dark});
    HDRParameters_v20 request;
    request.paths = files.table();
    request.frameSize = size;
    cv::Mat out;
    ASSERT_EQ(HDR_Process_v20(&request, out, nullptr), 0);
    ASSERT_EQ(out.size(), size);

    const cv::Mat outClipped = clippedMask(out) & normalClipped;
    const double clippedShare = static_cast<double>(cv::countNonZero(outClipped)) / cv::countNonZero(normalClipped);
    EXPECT_LE(clippedShare, 0.01);
    const double meanOut = meanGrey(out), meanNormal = meanGrey(normal), meanDark = meanGrey(dark);
    EXPECT_GT(meanOut, meanDark);
    EXPECT_LT(meanOut, meanNormal);
    const double correlation = structureCorrelation(out, {normal, dark});
    EXPECT_GE(correlation, 0.85);
    std::printf("fusion of two raw frames %dx%d: clipped share %.4f, means %.1f < %.1f < %.1f, structure %.3f\n",
                size.width, size.height, clippedShare, meanDark, meanOut, meanNormal, correlation);
}

}  // namespace hdrtest

#endif
