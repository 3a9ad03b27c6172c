// The six-picture stitch at full size: 12000 wide from full-size pictures,
// against the scene the pictures were rendered from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "six_shot.h"

namespace {

// Full-size pictures, stitched unscaled: about 120 degrees across.
constexpr sixtest::ShotSize kFullShot{12000, 6000, 4500, 1732.0, 1000};

TEST(SphereSixStitchFull, TwelveThousandWideFromFullSizePictures) {
    const cv::Mat scene = sixtest::smoothScene(kFullShot);
    sixtest::SixShot shot(kFullShot, scene);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(shot.stitch(), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("six-picture stitch at 12000 wide: %.2f s\n", seconds);
    const sixtest::SceneMatch match = sixtest::compareWithScene(shot, scene);
    EXPECT_GT(match.coveredShare, 0.97);
    EXPECT_GE(match.psnr, 28.0);
    EXPECT_LE(std::abs(match.shift.x), 1.0);
    EXPECT_LE(std::abs(match.shift.y), 1.0);
    std::printf("psnr %.2f dB, shift (%.2f, %.2f)\n", match.psnr, match.shift.x, match.shift.y);
}

}  // namespace
