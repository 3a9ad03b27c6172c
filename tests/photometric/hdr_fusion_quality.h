/* Quality checks of the panorama exposure fusion on the synthetic scene,
 * shared by the default-size and the full-size tests. */
#ifndef PANOWEAVE_TESTS_PHOTOMETRIC_HDR_FUSION_QUALITY_H
#define PANOWEAVE_TESTS_PHOTOMETRIC_HDR_FUSION_QUALITY_H

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "photometric/VM_HDR.h"
#include "photometric/enhance.h"
#include "testsupport/hdr_synthetic_scene.h"

namespace hdrtest {

/* Fusion of a synthetic scene rendered at 0, -2 and +2 EV. */
inline void checkFusionQuality(cv::Size size) {
    // Log radiance with seed 11 is rendered at 0, -2 and +2 EV, so all three frames show the same
    // scene.
    const cv::Mat logRadiance = hdrtest::radianceMap(size, 11);
    const cv::Mat normal = hdrtest::renderExposure(logRadiance, 0);
    const cv::Mat dark = hdrtest::renderExposure(logRadiance, -2);
    const cv::Mat bright = hdrtest::renderExposure(logRadiance, 2);
    const cv::Mat brightClipped = hdrtest::clippedMask(bright);
    // These assert the scene itself: more than a tenth of the bright frame must clip, and under
    // 0.1% of the dark frame may, so there is clipped detail to recover. At 2000x1000 that means
    // over 200000 clipped pixels; a failure here means the scene is wrong, not the fusion.
    ASSERT_GT(cv::countNonZero(brightClipped), static_cast<int>(size.area() / 10));
    ASSERT_LT(hdrtest::clippedFraction(dark), 0.001);

    // Clones are passed because a successful HDR_Process leaves its frame vector empty, as
    // HdrProgress expects, and the originals are still needed for the comparisons below.
    std::vector<cv::Mat> frames{normal.clone(), dark.clone(), bright.clone()};
    HDRParameters req;
    req.frames = &frames;
    req.fusionMode = 4;
    req.frameCount = 3;
    cv::Mat out;
    ASSERT_EQ(HDR_Process(&req, out, nullptr), 0);

    // Only pixels clipped in the bright frame count, and at most 1% of them may still clip after
    // fusion.
    const cv::Mat outClipped = hdrtest::clippedMask(out) & brightClipped;
    const double clippedShare = static_cast<double>(cv::countNonZero(outClipped)) / cv::countNonZero(brightClipped);
    EXPECT_LE(clippedShare, 0.01);
    const double correlation = hdrtest::structureCorrelation(out, {normal, dark, bright});
    EXPECT_GE(correlation, 0.9);

    // Identical exposures give back the (sharpened) exposure.
    std::vector<cv::Mat> same{normal.clone(), normal.clone()};
    // The request is reused, so it must point at a new vector and a new count.
    req.frames = &same;
    req.frameCount = 2;
    cv::Mat fusedSame;
    ASSERT_EQ(HDR_Process(&req, fusedSame, nullptr), 0);
    cv::Mat reference = normal.clone();
    // The expected result for identical frames is the exposure after unsharp masking with
    // threshold 20 and amount 0.5, which must match within 40 dB PSNR.
    En_UnsharpMasking(reference, 20.0f, 0.5f);
    const double psnr = cv::PSNR(fusedSame, reference);
    EXPECT_GE(psnr, 40.0);
    std::printf("fusion %dx%d: clipped share %.4f, structure correlation %.3f, PSNR identical %.2f dB\n", size.width,
                size.height, clippedShare, correlation, psnr);
}

}  // namespace hdrtest

#endif
