/*
 * Checks the test-support pieces the lens tests rely on. The synthetic equirectangular scene must
 * be the same for the same seed and differ for another, with a sky bluer than its ground. The lens
 * renderer must store its picture turned to landscape, survive a round trip through the two
 * orientation helpers and leave everything outside the image circle black. The inverse lens
 * polynomial must undo the forward one.
 */
#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>

namespace {

TEST(SyntheticScene, SameSeedSamePictureOtherSeedOther) {
    pwtest::SceneOptions options;
    options.width = 600;
    options.height = 300;
    const cv::Mat a = pwtest::makeEquirectScene(options), b = pwtest::makeEquirectScene(options);
    ASSERT_EQ(a.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
    options.seed = 2;
    // An L1 norm above zero only needs one pixel to differ between the two seeds.
    EXPECT_GT(cv::norm(a, pwtest::makeEquirectScene(options), cv::NORM_L1), 0);
    // Sky above the horizon is bluer than the ground below it.
    const cv::Scalar sky = cv::mean(a.rowRange(0, 100)), ground = cv::mean(a.rowRange(200, 300));
    // Channels are BGR, so index 0 minus index 2 is blue minus red for the top third against the
    // bottom third.
    EXPECT_GT(sky[0] - sky[2], ground[0] - ground[2]);
}

TEST(LensRenderer, StoredOrientationAndDarkOutsideTheCircle) {
    pwtest::SceneOptions sceneOptions;
    sceneOptions.width = 600;
    sceneOptions.height = 300;
    const cv::Mat scene = pwtest::makeEquirectScene(sceneOptions);
    fisheyeC_t lens{};
    lens.srcWidth = 150;
    lens.srcHeight = 200;
    lens.width = 160;
    lens.height = 150;
    lens.centerX = 75;
    lens.centerY = 100;
    lens.radius = 70;
    const cv::Mat stored = pwtest::renderLensPicture(scene, lens, pwtest::makeLenPara(195));
    // A lens record of srcWidth 150 and srcHeight 200 comes back as a Mat 200 wide and 150 high.
    ASSERT_EQ(stored.size(), cv::Size(200, 150));  // turned back to landscape
    const cv::Mat turned = pwtest::storedToStitchOrientation(stored);
    EXPECT_EQ(cv::norm(pwtest::stitchToStoredOrientation(turned), stored, cv::NORM_INF), 0);
    for (int y = 0; y < turned.rows; y += 3) {
        for (int x = 0; x < turned.cols; x += 3) {
            // The limit of 72 skips a two-pixel ring just past radius 70, so only pixels clearly
            // outside the circle must be black.
            if (std::hypot(x - 75, y - 100) > 72)
                ASSERT_EQ(turned.at<cv::Vec3b>(y, x), cv::Vec3b(0, 0, 0)) << x << "," << y;
        }
    }
    // The 40 by 40 square spans 55..94 and 80..119, centred on (75, 100) and well inside radius
    // 70.
    EXPECT_GT(cv::mean(turned(cv::Rect(55, 80, 40, 40)))[1], 20);  // the scene inside the circle
}

TEST(LensRenderer, InversePolynomialFitsTheForwardOne) {
    const pwtest::LenPara para = pwtest::makeLenPara(195);
    // Half of 195 degrees in radians, which the forward polynomial must map to 1.
    const double maxAngle = 97.5 * 3.14159265358979323846 / 180;
    EXPECT_NEAR(polijisuan(maxAngle, para.data()), 1.0, 1e-12);
    for (int i = 0; i <= 20; ++i) {
        const double t = maxAngle * i / 20;
        // The coefficients from index 6 invert the first six: at 21 angles from 0 to maxAngle,
        // forward then inverse must return within 1e-4.
        EXPECT_NEAR(polijisuan(polijisuan(t, para.data()), para.data() + 6), t, 1e-4) << t;
    }
}

}  // namespace
