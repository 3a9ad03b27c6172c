// Full-size four-lens shot: 4032 x 3024 lens pictures with a 195-degree
// circle of radius 2016 px (cropped at the sides of the turned picture),
// rendered from an 8000 x 4000 scene; each lens's band, remapped through the
// library's map, must match the scene.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "imagecore/sphere_remap.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(FullSizeShot, EveryLensMapsBackOntoTheScene) {
    pwtest::SceneOptions sceneOptions;
    sceneOptions.width = 8000;
    sceneOptions.height = 4000;
    sceneOptions.seed = 11;
    sceneOptions.detailPeriod = 12;
    sceneOptions.blurSigma = 1.5;
    const cv::Mat scene = pwtest::makeEquirectScene(sceneOptions);
    const pwtest::FourLensShot shot = pwtest::makeFourLensShot(scene);
    ASSERT_EQ(shot.storedPictures.size(), 4u);
    EXPECT_EQ(shot.storedPictures[0].size(), cv::Size(4032, 3024));
    EXPECT_EQ(shot.lens.width, 4311);
    EXPECT_EQ(shot.lens.height, 4000);
    EXPECT_EQ(shot.lens.radius, 2016);

    fisheyeC_t lens = shot.lens;
    cv::Mat map;
    openFisheyeC_Non180_Forremap(&lens, const_cast<double*>(shot.lenPara.data()), shot.halfFovDeg, &map, kRemapBuild);
    const LensBandRemap remap(map);
    for (int k = 0; k < 4; ++k) {
        cv::Mat band;
        remap.remap(pwtest::storedToStitchOrientation(shot.storedPictures[k]), band);
        double covered = 0;
        const double psnr =
            pwtest::bandPsnrAgainstScene(band, map, shot.lens, shot.halfFovDeg, (k - 3) * kPi / 2, scene, &covered);
        EXPECT_GE(psnr, 35.0) << "lens " << k;
        EXPECT_GT(covered, 0.5) << "lens " << k;
        RecordProperty("psnr_lens_" + std::to_string(k), std::to_string(psnr));
    }
}

}  // namespace
