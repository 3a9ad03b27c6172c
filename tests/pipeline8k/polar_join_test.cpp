// The multiband join of the zenith cap to the panorama turns only the rows
// the blend reaches; it must give exactly what turning the whole panorama,
// blending and turning back gives.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "blending/multiband_blend.h"
#include "imagecore/rotate.h"
#include "pipeline8k/stitching.h"

namespace {

// A smooth base upsampled from a grid one eighth the size, plus noise below 24; the 8-bit sum
// saturates at 255. The same seed always gives the same picture, so both join paths can get equal
// inputs.
cv::Mat randomPicture(int rows, int cols, uint64_t seed) {
    cv::Mat small(rows / 8 + 1, cols / 8 + 1, CV_8UC3), picture;
    cv::RNG(seed).fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::resize(small, picture, cv::Size(cols, rows), 0, 0, cv::INTER_LINEAR);
    cv::Mat noise(rows, cols, CV_8UC3);
    cv::RNG(seed + 1).fill(noise, cv::RNG::UNIFORM, 0, 24);
    return picture + noise;
}

// The join as written out: the whole panorama turned, blended, turned back.
cv::Mat joinTurningEverything(cv::Mat capKeep, cv::Mat halves[2], const PolarSeamGeometry& g, cv::Mat panorama) {
    // Rows from restStart to the end are the part of the panorama below the cap, band and both
    // overlaps; only they take part in the turned blend.
    const int restStart = g.top + g.band + 2 * g.overlap;
    cv::Mat rest = panorama.rowRange(restStart, panorama.rows).clone();
    myRotateAntiClockWise90(capKeep);
    myRotateAntiClockWise90(rest);
    cv::Mat capSide, bandSide, out;
    // The cap side is the kept cap followed by the first half, and the band side is the second
    // half followed by the rest; both are turned, so hconcat joins them along what were rows.
    cv::hconcat(capKeep, halves[0], capSide);
    cv::hconcat(halves[1], rest, bandSide);
    EXPECT_EQ(vemoMultibandBlend(capSide, bandSide, out, cv::Point(g.top + g.overlap, 0), g.band, 1), MULTIBAND_OK);
    // Turning back clockwise undoes the anticlockwise turns, so `out` is comparable with the
    // joined panorama.
    matRotateClockWise90(out);
    return out;
}

TEST(PolarJoin, TurningOnlyTheReachedRowsChangesNothing) {
    struct Case {
        int width, rows;
        PolarSeamGeometry g;
    };
    // The third case reuses the first geometry on a panorama of only 400 rows.
    for (const Case& c :
         {Case{512, 1000, {40, 40, 80, 100}}, Case{640, 900, {32, 24, 56, 60}}, Case{512, 400, {40, 40, 80, 100}}}) {
        SCOPED_TRACE(c.rows);
        const cv::Mat panorama = randomPicture(c.rows, c.width, 7);
        const cv::Mat capKeep = randomPicture(c.g.top, c.width, 11);
        cv::Mat halves[2] = {randomPicture(c.width, c.g.depth, 13), randomPicture(c.width, c.g.depth, 17)};
        cv::Mat expectedHalves[2] = {halves[0].clone(), halves[1].clone()};
        // Clones keep the reference path's in-place turns from altering the inputs the real join
        // gets.
        const cv::Mat expected = joinTurningEverything(capKeep.clone(), expectedHalves, c.g, panorama.clone());

        cv::Mat joined = panorama.clone();
        cv::Mat keep = capKeep.clone();
        ASSERT_EQ(blendCapIntoPanorama(keep, halves, c.g, joined), MULTIBAND_OK);
        ASSERT_EQ(joined.size(), expected.size());
        // The check is exact: a NORM_INF of 0 allows no difference in any pixel.
        EXPECT_EQ(cv::norm(joined, expected, cv::NORM_INF), 0);
    }
}

TEST(PolarJoin, MismatchedPiecesAreRefused) {
    const PolarSeamGeometry g{40, 40, 80, 100};
    cv::Mat panorama = randomPicture(1000, 512, 3);
    const cv::Mat before = panorama.clone();
    // A kept cap one row off the geometry is refused with MULTIBAND_BAD_GEOMETRY, and the panorama
    // comparison shows it was left unchanged.
    cv::Mat keep = randomPicture(99, 512, 5);  // one row short of the kept cap
    cv::Mat halves[2] = {randomPicture(512, 80, 13), randomPicture(512, 80, 17)};
    EXPECT_EQ(blendCapIntoPanorama(keep, halves, g, panorama), MULTIBAND_BAD_GEOMETRY);
    EXPECT_EQ(cv::norm(panorama, before, cv::NORM_INF), 0);
}

}  // namespace
