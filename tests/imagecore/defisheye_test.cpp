/*
 * Tests the fisheye correction charts: the lens radius formulas, the hemisphere, sphere-band and
 * ring chart builders, and the remap that applies a chart to a frame. It also covers the
 * operations that turn, clip, crop, thin and free a chart. A chart holds two floats per
 * destination pixel, source x then y, and may be mirrored by a 16-bit integer map. Entries whose
 * source falls in or past the lens picture's 4-pixel border hold both floats at or above
 * kNoSourceLimit and the integer marker kNoSourceIndex. The Lens helper fills the geometry fields
 * an open call reads.
 */
#include "imagecore/defisheye.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <memory>

#include "imagecore/rotation_matrix.h"
#include "testsupport/frame_planes.h"

namespace {

// Polynomial coefficients that make the radius proportional to the angle: 1 / (pi / 2) times pi /
// 2 gives exactly the full radius at 90 degrees.
double kEquidistant[6] = {1 / (CV_PI / 2), 0, 0, 0, 0, 0};

using pwtest::FramePtr;

// Closes the record's tables whatever the test does.
struct Lens : fisheyeC_t {
    // Starts from a zeroed record, so yaw, pitch, roll, margins and table pointers are zero or
    // null until a test sets them.
    Lens(int srcW, int srcH, int w, int h, int cx, int cy, int r) : fisheyeC_t{} {
        srcWidth = srcW;
        srcHeight = srcH;
        width = w;
        height = h;
        centerX = cx;
        centerY = cy;
        radius = r;
    }
    ~Lens() { closeFisheyeC(this); }
};

// An entry counts as having no source only when both its x and y are at or beyond the limit; k
// indexes destination pixels, so its floats sit at 2k and 2k + 1.
bool noSource(const float* m, size_t k) { return m[2 * k] >= kNoSourceLimit && m[2 * k + 1] >= kNoSourceLimit; }

TEST(LensModels, RadiusAtNinetyDegreesAndKnownAngles) {
    const double R = 1000;
    // Models 1 to 4 all map a ray at 90 degrees to the full radius R.
    for (int model = 1; model <= 4; ++model) EXPECT_NEAR(lensRadius(model, CV_PI / 2, R, nullptr), R, 1e-9) << model;
    // Stereographic uses the tangent of half the angle, so 60 degrees gives R tan 30. Orthographic
    // at 30 degrees gives R sin 30 = 0.5 R. Equisolid at 60 degrees gives R sin 30 / sin 45.
    EXPECT_NEAR(lensRadius(kLensStereographic, CV_PI / 3, R, nullptr), R * std::tan(CV_PI / 6), 1e-9);
    EXPECT_NEAR(lensRadius(kLensOrthographic, CV_PI / 6, R, nullptr), R * 0.5, 1e-9);
    EXPECT_NEAR(lensRadius(kLensEquisolid, CV_PI / 3, R, nullptr), R * 0.5 / std::sin(CV_PI / 4), 1e-9);
    const double c[6] = {1, 2, 3, 4, 5, 6};
    // The first five coefficients weight x to x^5 and the last is a constant: at x = 2 that is 1*2
    // + 2*4 + 3*8 + 4*16 + 5*32 + 6.
    EXPECT_DOUBLE_EQ(polijisuan(2, c), 2 + 8 + 24 + 64 + 160 + 6);
    EXPECT_NEAR(lensRadius(kLensPolynomial, 0.5, R, c), R * polijisuan(0.5, c), 1e-9);
}

TEST(HemisphereChart, SafetyBorderTable) {
    // The middle chart pixel looks along the axis and lands on the centre.
    struct Case {
        int cx, cy;
        bool valid;
    };
    // In a 100-pixel picture the centre is usable from 4 to 95; 3 and 96 fall in the 4-pixel
    // border, along either axis.
    const Case cases[] = {{4, 50, true},  {3, 50, false}, {96, 50, false},
                          {95, 50, true}, {50, 4, true},  {50, 96, false}};
    for (const Case& c : cases) {
        Lens lens(100, 100, 64, 64, c.cx, c.cy, 40);
        openFisheyeC(&lens, kLensEquidistant, kEquidistant);
        // k = 32 * 64 + 32 is row 32, column 32 of the 64 x 64 chart.
        const size_t k = 32 * 64 + 32;
        ASSERT_TRUE(lens.map && lens.floatMap);
        EXPECT_EQ(!noSource(lens.floatMap, k), c.valid) << c.cx << "," << c.cy;
        if (c.valid) {
            EXPECT_FLOAT_EQ(lens.floatMap[2 * k], static_cast<float>(c.cx));
            // For valid entries the integer map repeats the float source.
            EXPECT_EQ(lens.map[2 * k], c.cx);
        } else {
            EXPECT_EQ(lens.map[2 * k], kNoSourceIndex);
        }
    }
}

TEST(HemisphereChart, BackwardRaysHaveNoSource) {
    Lens lens(400, 400, 80, 40, 200, 200, 150);
    // Tipping the lens by 90 degrees turns part of the chart's view away from it.
    lens.pitch = CV_PI / 2;
    openFisheyeC(&lens, kLensStereographic, nullptr);
    double M[9];
    GenerateMatrix(M, lens.yaw, lens.pitch, lens.roll);
    int backward = 0;
    for (int i = 0; i < lens.height; ++i) {
        for (int j = 0; j < lens.width; ++j) {
            // Recomputes each chart pixel's ray as the chart lays them out: polar angle from the
            // row, azimuth from the column, both clamped to 0..pi. It rotates the ray with the
            // lens matrix and checks that every ray with a negative z component has no source.
            const double theta = std::clamp(CV_PI / 2 - CV_PI * (i - lens.height / 2) / lens.width, 0.0, CV_PI);
            const double phi = std::clamp(CV_PI / 2 - CV_PI * (j - lens.width / 2) / lens.width, 0.0, CV_PI);
            const double p[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            double q[3];
            Rotation(M, p, q);
            if (q[2] >= 0) continue;
            ++backward;
            EXPECT_TRUE(noSource(lens.floatMap, static_cast<size_t>(i) * lens.width + j));
        }
    }
    // Guards against the check passing because no ray pointed backward.
    EXPECT_GT(backward, 100);
}

TEST(HemisphereChart, MarginsPackTheTableAndShrinkTheDestination) {
    Lens lens(120, 120, 40, 30, 60, 60, 50);
    lens.marginX = 3;
    lens.marginY = 5;
    openFisheyeC(&lens, kLensEquidistant, nullptr);
    // Margins are rounded up to the next even number: 3 becomes 4 and 5 becomes 6.
    EXPECT_EQ(lens.marginX, 4);
    EXPECT_EQ(lens.marginY, 6);
    // Margins come off both sides, leaving a 32 x 18 chart packed at the start of the 40 x 30
    // table.
    const size_t inner = (40 - 8) * (30 - 12);
    for (size_t k = inner; k < 40 * 30; ++k) {  // the unused tail says "no source", not (0, 0)
        ASSERT_TRUE(noSource(lens.floatMap, k)) << k;
        ASSERT_EQ(lens.map[2 * k], kNoSourceIndex);
    }

    FramePtr src(allocframe(120, 120, 0)), dst(allocframe(40, 30, 1));
    for (int i = 0; i < 120 * 120; ++i) src->Y[i] = static_cast<unsigned char>(i * 31 % 251);
    std::memset(dst->Y, 7, 40 * 30);
    // Nearest sampling: dst is resized to the inner chart, and each pixel with a source takes the
    // source pixel at the truncated float coordinates.
    ASSERT_EQ(processFisheyeC(&lens, src.get(), dst.get(), false), 0);
    EXPECT_EQ(dst->width, 32);
    EXPECT_EQ(dst->height, 18);
    for (size_t k = 0; k < inner; ++k) {
        const unsigned char got = dst->Y[k];
        if (noSource(lens.floatMap, k)) {
            EXPECT_EQ(got, 7) << k;  // pixels without source keep what dst held
        } else {
            const int sx = static_cast<int>(lens.floatMap[2 * k]), sy = static_cast<int>(lens.floatMap[2 * k + 1]);
            EXPECT_EQ(got, src->Y[sy * 120 + sx]) << k;
        }
    }
    // Bicubic: a flat source stays flat wherever there is a source.
    std::memset(src->Y, 90, 120 * 120);
    FramePtr dst2(allocframe(40, 30, 1));
    ASSERT_EQ(processFisheyeC(&lens, src.get(), dst2.get(), true), 0);
    for (size_t k = 0; k < inner; ++k)
        if (!noSource(lens.floatMap, k)) EXPECT_NEAR(dst2->Y[k], 90, 1);
    // A destination too small for the inner chart is refused.
    FramePtr tiny(allocframe(10, 10, 1));
    EXPECT_EQ(processFisheyeC(&lens, src.get(), tiny.get(), false), -1);
}

TEST(SphereBandChart, EqualsThePointFormulaAndDeletesRows) {
    Lens lens(300, 300, 50, 40, 150, 150, 120);
    lens.yaw = 0.1;
    lens.roll = -0.2;
    double c[6] = {0.6, 0, -0.01, 0, 0, 0};
    // Builds the band chart with model 1, the given coefficients and 97 degrees; it fills only the
    // float table.
    openFisheyeC_Non180(&lens, 1, c, 97);
    ASSERT_EQ(lens.map, nullptr);
    double M[9];
    GenerateMatrix(M, lens.yaw, lens.pitch, lens.roll);
    // a and b are the band's limiting angles as passed to sphereBandPoint: 97 gives a = -7 degrees
    // and b = 187 degrees, in radians.
    const double a = (90 - 97) * CV_PI / 180, b = CV_PI - a;
    // Samples every seventh row and fifth column against the point formula. Points inside the
    // 4-pixel border of the 300-pixel picture must match; the others must be marked as having no
    // source.
    for (int i = 0; i < lens.height; i += 7) {
        for (int j = 0; j < lens.width; j += 5) {
            double x, y;
            sphereBandPoint(M, &lens, c, a, b, i, j, &x, &y);
            const size_t k = static_cast<size_t>(i) * lens.width + j;
            if (x >= 4 && x < 296 && y >= 4 && y < 296) {
                EXPECT_FLOAT_EQ(lens.floatMap[2 * k], static_cast<float>(x));
            } else {
                EXPECT_TRUE(noSource(lens.floatMap, k));
            }
        }
    }
    EXPECT_EQ(RemoveHoriUnuseFC(&lens), -1);  // the band chart has no integer chart
    // Deleting 0 degrees removes no rows; 90 degrees reports half of the 40 rows and leaves no
    // entry with a source.
    EXPECT_EQ(DeletePartChart(&lens, 0), 0);
    EXPECT_EQ(DeletePartChart(&lens, 90), 20);
    for (size_t k = 0; k < 50 * 40; ++k) ASSERT_TRUE(noSource(lens.floatMap, k));

    Lens odd(300, 300, 10, 5, 150, 150, 120);
    openFisheyeC_Non180(&odd, 1, c, 90);
    // With 5 rows, 90 degrees reports 2, and row 2, the middle one, keeps its sources.
    EXPECT_EQ(DeletePartChart(&odd, 90), 2);
    EXPECT_FALSE(noSource(odd.floatMap, 2 * 10 + 5));  // the middle row survives
}

TEST(RingCharts, AxisRowAndMaximumAngle) {
    // Ring-to-rectangle: the top row looks along the axis (the circle centre);
    // the corrected variant has the axis on the bottom row instead. Rays past
    // the maximum angle have no source.
    double c[6] = {1 / (CV_PI / 2), 0, 0, 0, 0, 0};
    Lens ring(400, 400, 36, 20, 200, 200, 150);
    openFisheyeC_rectangle(&ring, 5, c, 60);
    Lens flipped(400, 400, 36, 20, 200, 200, 150);
    JiaoZhengChartMake_1_Camera(&flipped, 5, c, 60);
    ASSERT_TRUE(ring.map && ring.floatMap && flipped.floatMap);
    // coeffTable stays null after the ring builder.
    EXPECT_EQ(ring.coeffTable, nullptr);
    for (int j = 0; j < 36; ++j) {
        const size_t top = j, bottom = 19 * 36 + j;
        EXPECT_NEAR(ring.floatMap[2 * top], 200, 1e-3);
        EXPECT_NEAR(ring.floatMap[2 * top + 1], 200, 1e-3);
        EXPECT_NEAR(flipped.floatMap[2 * bottom], 200, 1e-3);
        // Row 18 is at 60 * 18 / 19 degrees from the axis (equidistant radius).
        const size_t k = 18 * 36 + j;
        const double r = std::hypot(ring.floatMap[2 * k] - 200, ring.floatMap[2 * k + 1] - 200);
        EXPECT_NEAR(r, 150.0 * (60.0 * 18 / 19) / 90, 1e-2);
    }
    Lens tilted(400, 400, 36, 20, 200, 200, 150);
    tilted.yaw = CV_PI / 4;  // half the ring leans past 60 degrees
    openFisheyeC_rectangle(&tilted, 5, c, 60);
    int invalid = 0;
    for (size_t k = 0; k < 36 * 20; ++k) invalid += noSource(tilted.floatMap, k) ? 1 : 0;
    // A yaw of 45 degrees must leave at least one entry without a source.
    EXPECT_GT(invalid, 0);
}

TEST(ChartSurgery, TurnClipAndCrop) {
    Lens lens(200, 200, 6, 4, 100, 100, 80);
    openFisheyeC(&lens, kLensEquidistant, nullptr);
    std::vector<float> before(lens.floatMap, lens.floatMap + 6 * 4 * 2);
    // Turning with mode 1 swaps width and height and moves old row j, column 5 - i into new row i,
    // column j; mode 2 is refused.
    ASSERT_EQ(NiShiZhengChart(&lens, 1), 0);
    EXPECT_EQ(lens.width, 4);
    EXPECT_EQ(lens.height, 6);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(lens.floatMap[(i * 4 + j) * 2], before[(j * 6 + (6 - 1 - i)) * 2]);
    EXPECT_EQ(NiShiZhengChart(&lens, 2), -1);

    struct Case {
        int x0, w, result;
    };
    // Clipping a 4-wide chart refuses a span past the right edge, a negative start or a zero
    // width; start 1 with width 3 fits exactly and leaves width 3.
    for (const Case& c : {Case{3, 2, -1}, Case{-1, 2, -1}, Case{0, 0, -1}, Case{1, 3, 0}}) {
        EXPECT_EQ(clip_struct_yuyan_(&lens, c.x0, c.w), c.result) << c.x0 << "+" << c.w;
    }
    EXPECT_EQ(lens.width, 3);

    // Crop a hemisphere chart whose middle row runs out of the lens picture.
    Lens wide(60, 400, 80, 40, 30, 200, 150);
    // A 60-pixel-wide picture with the centre at x 30 and radius 150 puts much of each row outside
    // the picture.
    openFisheyeC(&wide, kLensEquidistant, nullptr);
    // Cropping must narrow the chart, keep an even width and leave every middle-row entry with a
    // source.
    ASSERT_EQ(RemoveHoriUnuseFC(&wide), 0);
    EXPECT_LT(wide.width, 80);
    EXPECT_EQ(wide.width % 2, 0);
    const uint16_t* mid = wide.map + static_cast<size_t>(wide.height / 2) * wide.width * 2;
    for (int c = 0; c < wide.width; ++c) EXPECT_NE(mid[2 * c], kNoSourceIndex) << c;
}

TEST(CloseFisheye, NullAndRepeatedCloseAreHarmless) {
    // Both close calls accept a null record.
    closeFisheyeC(nullptr);
    closeFisheyeC_IntergerInfo(nullptr);
    Lens lens(100, 100, 10, 10, 50, 50, 40);
    openFisheyeC(&lens, kLensEquidistant, nullptr);
    // Freeing the integer information drops only map; floatMap remains until the full close.
    closeFisheyeC_IntergerInfo(&lens);
    EXPECT_EQ(lens.map, nullptr);
    EXPECT_NE(lens.floatMap, nullptr);
    closeFisheyeC(&lens);
    // A second full close finds the pointers already null and is expected to do no harm.
    closeFisheyeC(&lens);
    EXPECT_EQ(lens.floatMap, nullptr);
    EXPECT_EQ(lens.width, 10);  // the head stays for a rebuild
}

}  // namespace
