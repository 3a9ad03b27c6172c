// Pinhole views of a panorama: point conversion against worked examples and
// an independent projection, the remap tables and their ownership, the view
// image against the test's own gnomonic rendering, and disparities.
#include "geometry/equirect_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "testsupport/synthetic_scene.h"

namespace {

// Default geometry shared by the helpers and tests: a 2000 x 1000 panorama, focal 320 and a 640 x
// 480 view. Its principal pixel is (320, 240) and the panorama centre is (1000, 500), which the
// hand-worked numbers below rely on.
struct ViewSize {
    double jwWidth = 2000, jwHeight = 1000, focal = 320;
    int viewWidth = 640, viewHeight = 480;
};

// Fills a fresh record with lonScale fixed at 1 and builds no tables. Tests that need the remap
// tables call CalcMapofWuJiBianToJW on the result themselves.
fish2commView_T makeView(const ViewSize& size = ViewSize()) {
    fish2commView_T view;
    view.jwWidth = size.jwWidth;
    view.jwHeight = size.jwHeight;
    view.lonScale = 1;
    view.focal = size.focal;
    view.viewWidth = size.viewWidth;
    view.viewHeight = size.viewHeight;
    return view;
}

// Panorama pixel of the direction `degreesRight` of forward and
// `degreesDown` below the horizon, on a 2000 x 1000 panorama.
cv::Point2f panoramaPoint(double degreesRight, double degreesDown) {
    // Half the width spans 180 degrees, so one degree is 1000/180 = 5.56 columns or rows. For
    // example, (45, -30) gives column 1250 and row 333.33.
    return cv::Point2f(static_cast<float>(1000 + degreesRight * 1000 / 180),
                       static_cast<float>(500 + degreesDown * 1000 / 180));
}

// On refusal the tests below expect `out` to keep whatever it held before the call.
bool converts(cv::Point2f jw, fish2commView_T& view, cv::Point2f& out) { return CvtFromjw2CommView(jw, view, out); }

// CV_MAT_ELEM takes the row before the column, the reverse of this helper's argument order. The
// result pairs the panorama column from mapX with the panorama row from mapY.
cv::Point2f tableEntry(const fish2commView_T& view, int column, int row) {
    return cv::Point2f(CV_MAT_ELEM(*view.mapX, float, row, column), CV_MAT_ELEM(*view.mapY, float, row, column));
}

// Panorama point of a view pixel of the default view, by the test's own
// projection of its ray.
cv::Point2f panoramaOfViewPixel(cv::Point2f pixel) {
    // The ray runs from the principal point with y pointing down. The column comes from the
    // longitude, atan2(X, Z), and the row from the polar angle measured from straight up, acos(-Y
    // / length). For pixel (320, 240), X = Y = 0 gives column 1000 and acos(0) = pi/2 gives row
    // 500.
    const double X = pixel.x - 320, Y = pixel.y - 240, Z = 320;
    const double length = std::sqrt(X * X + Y * Y + Z * Z);
    return cv::Point2f(static_cast<float>(1000 + std::atan2(X, Z) * 1000 / CV_PI),
                       static_cast<float>(std::acos(-Y / length) * 1000 / CV_PI));
}

// ---- Point conversion -------------------------------------------------------

TEST(EquirectPoseViewPoints, WorkedExamples) {
    fish2commView_T view = makeView();
    struct Case {
        cv::Point2f jw, expected;
    };
    // (875, 500) lies 125 columns left, which is 22.5 degrees; 320 * tan(22.5) = 132.55, so x =
    // 320 - 132.55 = 187.45. (1000, 562.5) lies 62.5 rows down, which is 11.25 degrees; 320 *
    // tan(11.25) = 63.65, so y = 303.65.
    const Case cases[] = {
        {{875, 500}, {187.45f, 240}},
        {{1000, 562.5f}, {320, 303.65f}},
        {{1000, 500}, {320, 240}},  // the panorama's centre is the principal point
    };
    for (const Case& c : cases) {
        cv::Point2f out;
        ASSERT_TRUE(converts(c.jw, view, out)) << c.jw;
        EXPECT_NEAR(out.x, c.expected.x, 0.01) << c.jw;
        EXPECT_NEAR(out.y, c.expected.y, 0.01) << c.jw;
    }
}

TEST(EquirectPoseViewPoints, OddViewSizesUseIntegerHalves) {
    // Halves of 641 and 481 by integer division are 320 and 240. The centre therefore lands
    // exactly there rather than at (320.5, 240.5).
    fish2commView_T view = makeView({2000, 1000, 320, 641, 481});
    cv::Point2f out;
    ASSERT_TRUE(converts({1000, 500}, view, out));
    EXPECT_EQ(out, cv::Point2f(320, 240));
}

TEST(EquirectPoseViewPoints, AgreesWithAPinholeProjectionOfTheRay) {
    fish2commView_T view = makeView();
    for (double right = -40; right <= 40; right += 5) {
        for (double down = -30; down <= 30; down += 5) {
            const double lon = right * CV_PI / 180, lat = down * CV_PI / 180;
            // Latitude is taken down-positive, so sin(lat) is the downward y of the unit ray. The
            // pinhole projection then divides by the forward component z.
            const cv::Vec3d ray(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
            const double u = 320 + 320 * ray[0] / ray[2], v = 240 + 320 * ray[1] / ray[2];
            cv::Point2f out;
            // The accepted range is closed, 0 to 639 and 0 to 479. The grid covers both outcomes:
            // at 30 degrees down, lon 0 gives v = 424.75 (inside), while lon 40 gives 240 + 184.75
            // / cos 40 = 481.2 (outside).
            const bool inside = u >= 0 && u <= 639 && v >= 0 && v <= 479;
            ASSERT_EQ(converts(panoramaPoint(right, down), view, out), inside) << right << " " << down;
            if (!inside) continue;
            EXPECT_NEAR(out.x, u, 1e-3) << right << " " << down;
            EXPECT_NEAR(out.y, v, 1e-3) << right << " " << down;
        }
    }
}

TEST(EquirectPoseViewPoints, ANinetyDegreeViewHoldsFortyButNotSixtyDegreesOffAxis) {
    // Here the half width 320 equals the focal, so each side reaches 45 degrees. 40 degrees maps
    // to 320 + 320 * tan 40 = 588.5, inside. 60 degrees maps to 320 + 554 = 874, outside.
    fish2commView_T view = makeView({2000, 1000, 320, 640, 640});
    cv::Point2f out;
    EXPECT_TRUE(converts(panoramaPoint(40, 0), view, out));
    EXPECT_TRUE(converts(panoramaPoint(0, -40), view, out));
    EXPECT_FALSE(converts(panoramaPoint(60, 0), view, out));
    EXPECT_FALSE(converts(panoramaPoint(0, 60), view, out));
}

TEST(EquirectPoseViewPoints, PointsBehindTheViewAreRefusedAndOutIsLeftAlone) {
    // Wide enough to hold directions 80 degrees off axis, where the mirror
    // image of a point 100 degrees off axis would land.
    fish2commView_T view = makeView({2000, 1000, 320, 4000, 4000});
    // For 100 degrees right, X / Z equals -tan 80, so a plain division would put the point at 2000
    // - 1814.8 = 185.2. That lies well inside this 4000-pixel view, which is why this view size
    // exposes the mirror case.
    const cv::Point2f behind[] = {
        {0, 500},                  // straight behind, whose mirror is the principal point
        {1999.9f, 500},            // the same direction at the right end
        panoramaPoint(100, 0),     // 100 degrees off axis, right
        panoramaPoint(-100, 0),    // and left
        panoramaPoint(135, 45),    // behind, below the horizon
        panoramaPoint(-170, -20),  // behind, above it
        panoramaPoint(90, 0),      // exactly sideways
    };
    for (const cv::Point2f& jw : behind) {
        // Preset to a value no conversion would produce, so the test can see that a refusal leaves
        // `out` untouched.
        cv::Point2f out(-7, -7);
        EXPECT_FALSE(converts(jw, view, out)) << jw;
        EXPECT_EQ(out, cv::Point2f(-7, -7)) << jw;
    }
    cv::Point2f out;
    // A control case: 80 degrees on the facing side converts, so the refusals above come from the
    // direction facing away, not from the view's extent.
    EXPECT_TRUE(converts(panoramaPoint(80, 0), view, out));
}

TEST(EquirectPoseViewPoints, NonFiniteInputOrViewIsRefused) {
    fish2commView_T view = makeView();
    cv::Point2f out(-7, -7);
    EXPECT_FALSE(converts({NAN, 500}, view, out));
    EXPECT_FALSE(converts({1000, NAN}, view, out));
    EXPECT_FALSE(converts({INFINITY, 500}, view, out));
    // A zero horizontal scale is refused even though the point is the panorama centre.
    view.lonScale = 0;
    EXPECT_FALSE(converts({1000, 500}, view, out));
    fish2commView_T noPanorama = makeView({0, 0, 320, 640, 480});
    EXPECT_FALSE(converts({1000, 500}, noPanorama, out));
    // This single check covers all five refusals in this test, because `out` is never reset
    // between them.
    EXPECT_EQ(out, cv::Point2f(-7, -7));
}

// ---- Remap tables -----------------------------------------------------------

TEST(EquirectPoseViewTables, WorkedExamples) {
    fish2commView_T view = makeView();
    CalcMapofWuJiBianToJW(view);
    ASSERT_NE(view.mapX, nullptr);
    ASSERT_NE(view.mapY, nullptr);
    // The tables have one entry per view pixel: rows equal viewHeight and columns equal viewWidth.
    EXPECT_EQ(view.mapX->rows, 480);
    EXPECT_EQ(view.mapX->cols, 640);
    EXPECT_EQ(CV_MAT_TYPE(view.mapY->type), CV_32FC1);
    EXPECT_NEAR(tableEntry(view, 320, 240).x, 1000, 1e-3);
    EXPECT_NEAR(tableEntry(view, 320, 240).y, 500, 1e-3);
    // Column 187 is 133 left of 320: atan(133 / 320) = 22.57 degrees, times 1000/180 gives 125.38.
    // So the panorama column is 1000 - 125.38 = 874.62, and the row stays on the horizon.
    EXPECT_NEAR(tableEntry(view, 187, 240).x, 874.62, 0.01);
    EXPECT_NEAR(tableEntry(view, 187, 240).y, 500, 1e-3);
}

// From the worked example, where (187, 240) lies 125.38 columns left of the
// middle: with lonScale 2 it lies twice as far. An odd view's principal
// pixel is at its integer halves. Rows below the nadir's last row stop there.
TEST(EquirectPoseViewTables, HorizontalScaleOddSizesAndTheLastRow) {
    fish2commView_T wide = makeView();
    wide.lonScale = 2;
    CalcMapofWuJiBianToJW(wide);
    ASSERT_NE(wide.mapX, nullptr);
    // The 0.02 tolerance allows for 125.38 being itself a rounded figure, which is then doubled.
    EXPECT_NEAR(tableEntry(wide, 187, 240).x, 1000 - 2 * 125.38, 0.02);
    EXPECT_NEAR(tableEntry(wide, 187, 240).y, 500, 1e-3);

    fish2commView_T odd = makeView({2000, 1000, 320, 641, 481});
    CalcMapofWuJiBianToJW(odd);
    ASSERT_NE(odd.mapX, nullptr);
    EXPECT_EQ(tableEntry(odd, 320, 240), cv::Point2f(1000, 500));

    // Focal 1 and 2000 rows: the bottom row looks 0.057 degrees from
    // straight down, row 999.68 before it is held at 999.
    fish2commView_T down = makeView({2000, 1000, 1, 3, 2000});
    // Column 1 is the principal column of a 3-wide view, so X = 0 and only the row's polar angle
    // matters.
    CalcMapofWuJiBianToJW(down);
    ASSERT_NE(down.mapX, nullptr);
    EXPECT_EQ(tableEntry(down, 1, 1999).y, 999);
}

TEST(EquirectPoseViewTables, EveryViewPixelComesBackThroughThePointConversion) {
    fish2commView_T view = makeView();
    CalcMapofWuJiBianToJW(view);
    ASSERT_NE(view.mapX, nullptr);
    // The tables hold floats: a pixel of the view's last row or column may
    // come back a hair beyond it and so outside. Such a pixel, moved 0.01
    // inwards, must come back too.
    double worst = 0;
    for (int row = 0; row < view.viewHeight; row++) {
        for (int column = 0; column < view.viewWidth; column++) {
            // Table entries are compared against pixel centres, which sit at whole coordinates.
            const cv::Point2f pixel(column, row);
            cv::Point2f jw = tableEntry(view, column, row), out;
            if (!CvtFromjw2CommView(jw, view, out)) {
                // Only pixels on the outer ring of the view may fail the round trip; a failure
                // anywhere else stops the test.
                const bool onTheEdge = row == 0 || column == 0 || row == 479 || column == 639;
                ASSERT_TRUE(onTheEdge) << pixel;
                // Moves 0.01 toward the interior on each axis where the pixel touches an edge; a
                // corner pixel moves on both axes.
                const cv::Point2f inwards(column == 639 ? -0.01f
                                          : column == 0 ? 0.01f
                                                        : 0,
                                          row == 479 ? -0.01f
                                          : row == 0 ? 0.01f
                                                     : 0);
                // The nudged pixel goes through the test's own projection rather than the table,
                // so it does not inherit the table's float rounding.
                cv::Point2f nearJw = panoramaOfViewPixel(pixel + inwards);
                ASSERT_TRUE(CvtFromjw2CommView(nearJw, view, out)) << pixel;
                // The error is measured against the nudged position, not the original pixel.
                worst = std::max(worst, cv::norm(out - (pixel + inwards)));
                continue;
            }
            worst = std::max(worst, cv::norm(out - pixel));
        }
    }
    EXPECT_LT(worst, 0.01);
}

TEST(EquirectPoseViewTables, ASecondBuildKeepsTheTables) {
    fish2commView_T view = makeView();
    CalcMapofWuJiBianToJW(view);
    CvMat* const mapX = view.mapX;
    CvMat* const mapY = view.mapY;
    const float before = tableEntry(view, 100, 100).x;
    // A changed focal is applied before the second build. The assertions below show that the
    // tables are neither reallocated nor rewritten: entry (100, 100) keeps its focal-320 value.
    view.focal = 600;
    CalcMapofWuJiBianToJW(view);
    EXPECT_EQ(view.mapX, mapX);
    EXPECT_EQ(view.mapY, mapY);
    EXPECT_EQ(tableEntry(view, 100, 100).x, before);
}

TEST(EquirectPoseViewTables, NothingIsBuiltForAViewThatIsNotPositive) {
    struct Case {
        const char* name;
        // A plain function pointer, which the captureless lambdas below convert to.
        void (*spoil)(fish2commView_T&);
    };
    // Each case spoils one field of an otherwise valid record. The NaN and infinite cases show
    // that non-finite values are refused as well as zero or negative ones.
    const Case cases[] = {
        {"view width 0", [](fish2commView_T& v) { v.viewWidth = 0; }},
        {"view height -1", [](fish2commView_T& v) { v.viewHeight = -1; }},
        {"focal 0", [](fish2commView_T& v) { v.focal = 0; }},
        {"focal NaN", [](fish2commView_T& v) { v.focal = NAN; }},
        {"lonScale -1", [](fish2commView_T& v) { v.lonScale = -1; }},
        {"panorama width 0", [](fish2commView_T& v) { v.jwWidth = 0; }},
        {"panorama height -1000", [](fish2commView_T& v) { v.jwHeight = -1000; }},
        {"panorama height infinite", [](fish2commView_T& v) { v.jwHeight = INFINITY; }},
    };
    for (const Case& c : cases) {
        fish2commView_T view = makeView();
        c.spoil(view);
        CalcMapofWuJiBianToJW(view);
        EXPECT_EQ(view.mapX, nullptr) << c.name;
        EXPECT_EQ(view.mapY, nullptr) << c.name;
    }
}

// The record frees its tables when it goes (the sanitizer build's leak
// check watches this), and a move hands them over.
TEST(EquirectPoseViewTables, TheRecordOwnsItsTables) {
    // Three records are built and dropped in turn; any leak would show in the leak check.
    for (int i = 0; i < 3; i++) {
        fish2commView_T view = makeView();
        CalcMapofWuJiBianToJW(view);
        ASSERT_NE(view.mapX, nullptr);
    }
    fish2commView_T first = makeView();
    CalcMapofWuJiBianToJW(first);
    CvMat* const mapX = first.mapX;
    // Move construction leaves both source pointers null and carries the plain fields, such as
    // focal, across.
    fish2commView_T second(std::move(first));
    EXPECT_EQ(first.mapX, nullptr);
    EXPECT_EQ(first.mapY, nullptr);
    EXPECT_EQ(second.mapX, mapX);
    EXPECT_EQ(second.focal, 320);
    fish2commView_T third = makeView({2000, 1000, 300, 100, 100});
    // `third` already owns its own 100 x 100 tables before the move assignment. The test keeps no
    // pointer to them, so the leak check also covers their release.
    CalcMapofWuJiBianToJW(third);
    third = std::move(second);
    EXPECT_EQ(third.mapX, mapX);
    EXPECT_EQ(third.viewWidth, 640);
    EXPECT_EQ(second.mapX, nullptr);
}

// ---- View image -------------------------------------------------------------

// The view rendered by the test itself: every view ray (dx, dy, focal) looks
// up its longitude and polar angle in the scene.
cv::Mat gnomonicView(const cv::Mat& scene, const ViewSize& size) {
    cv::Mat columns(size.viewHeight, size.viewWidth, CV_32FC1), rows(size.viewHeight, size.viewWidth, CV_32FC1);
    for (int r = 0; r < size.viewHeight; r++) {
        for (int c = 0; c < size.viewWidth; c++) {
            // Halves use integer division, matching the principal point the record uses for odd
            // sizes.
            const double X = c - size.viewWidth / 2, Y = r - size.viewHeight / 2, Z = size.focal;
            const double length = std::sqrt(X * X + Y * Y + Z * Z);
            // Longitude is scaled by jwHeight per pi radians, which corresponds to a lonScale of
            // 1.
            columns.at<float>(r, c) = static_cast<float>(size.jwWidth / 2 + std::atan2(X, Z) * size.jwHeight / CV_PI);
            rows.at<float>(r, c) = static_cast<float>(std::acos(-Y / length) * size.jwHeight / CV_PI);
        }
    }
    cv::Mat view;
    // Rays whose lookup falls outside the scene come out black.
    cv::remap(scene, view, columns, rows, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return view;
}

TEST(EquirectPoseViewImage, MatchesAnIndependentGnomonicRendering) {
    cv::Mat scene = pwtest::makeEquirectScene();
    ASSERT_EQ(scene.size(), cv::Size(2000, 1000));
    const ViewSize size;
    fish2commView_T view = makeView(size);
    CalcMapofWuJiBianToJW(view);
    const cv::Mat cut = CreateImage_Basefish2comm(view, scene);
    ASSERT_EQ(cut.size(), cv::Size(640, 480));
    ASSERT_EQ(cut.type(), scene.type());
    // The threshold of 40 dB allows for small interpolation differences while still catching any
    // wrong geometry.
    EXPECT_GE(cv::PSNR(cut, gnomonicView(scene, size)), 40);
}

TEST(EquirectPoseViewImage, KeepsTheSourceType) {
    fish2commView_T view = makeView();
    CalcMapofWuJiBianToJW(view);
    for (int type : {CV_8UC1, CV_8UC4, CV_16UC3, CV_32FC1}) {
        // A constant source gives back the same constant under interpolation. A zero infinity norm
        // therefore checks type and channels together.
        cv::Mat src(1000, 2000, type, cv::Scalar::all(9));
        const cv::Mat cut = CreateImage_Basefish2comm(view, src);
        EXPECT_EQ(cut.type(), type);
        EXPECT_EQ(cut.size(), cv::Size(640, 480));
        EXPECT_EQ(cv::norm(cut, cv::Mat(480, 640, type, cv::Scalar::all(9)), cv::NORM_INF), 0) << type;
    }
}

TEST(EquirectPoseViewImage, MissingOrUnfittingTablesOrSourceGiveAnEmptyResult) {
    cv::Mat scene(1000, 2000, CV_8UC3, cv::Scalar::all(50));
    fish2commView_T noTables = makeView();
    EXPECT_TRUE(CreateImage_Basefish2comm(noTables, scene).empty());

    fish2commView_T view = makeView();
    CalcMapofWuJiBianToJW(view);
    cv::Mat empty;
    EXPECT_TRUE(CreateImage_Basefish2comm(view, empty).empty());
    // cvReleaseMat nulls mapY, leaving a record with only one table.
    cvReleaseMat(&view.mapY);
    EXPECT_TRUE(CreateImage_Basefish2comm(view, scene).empty());

    fish2commView_T resized = makeView();
    CalcMapofWuJiBianToJW(resized);
    // The tables were built for a width of 640 and no longer fit 800, so the result must be empty.
    resized.viewWidth = 800;
    EXPECT_TRUE(CreateImage_Basefish2comm(resized, scene).empty());
}

// ---- Disparity --------------------------------------------------------------

// View row of the panorama point (column, row) by the test's own projection
// of its direction; NaN outside the view or behind it.
double expectedViewRow(double column, double row, const ViewSize& size) {
    // The longitude uses jwHeight per pi, as in gnomonicView.
    const double lon = (column - size.jwWidth / 2) * CV_PI / size.jwHeight;
    const double lat = (row - size.jwHeight / 2) * CV_PI / size.jwHeight;  // down positive
    const double X = std::cos(lat) * std::sin(lon), Y = std::sin(lat), Z = std::cos(lat) * std::cos(lon);
    // Directions at or behind the sideways plane have no view row.
    if (Z <= 1e-10) return NAN;
    const double u = size.viewWidth / 2 + size.focal * X / Z, v = size.viewHeight / 2 + size.focal * Y / Z;
    // The closed bounds match those of the point-conversion test.
    if (u < 0 || u > size.viewWidth - 1 || v < 0 || v > size.viewHeight - 1) return NAN;
    return v;
}

int disparityByte(double viewDisparity) {
    // Written as !(x > 0) so that NaN, zero and negative values all give 0. Anything else is
    // capped at 255 and truncated, for example 12.7 gives 12.
    if (!(viewDisparity > 0)) return 0;
    return viewDisparity > 255 ? 255 : static_cast<int>(viewDisparity);
}

struct DisparityCase {
    const char* name;
    ViewSize size;
    // Disparity value at panorama (row, column); it is sampled over the whole 2000 x 1000 map.
    float (*field)(int row, int column);
    int atLeastPositive;  // pixels expected above 0
    int atLeastCapped;    // pixels expected at 255
};

TEST(EquirectPoseDisparity, EveryValueIsTheTruncatedDifferenceOfTheTwoViewRows) {
    const DisparityCase cases[] = {
        {"smooth field", ViewSize(), [](int i, int j) { return 2.0f + 60.0f * (i % 113) / 113 + 0.01f * j; }, 100000,
         0},
        {"zero", ViewSize(), [](int, int) { return 0.0f; }, 0, 0},
        {"negative", ViewSize(), [](int i, int) { return -5.0f - i % 20; }, 0, 0},
        {"large, capped", {2000, 1000, 320, 640, 960}, [](int, int) { return 220.0f; }, 1000, 1000},
        {"NaN", ViewSize(), [](int, int) { return NAN; }, 0, 0},
    };
    for (const DisparityCase& c : cases) {
        cv::Mat disparity(1000, 2000, CV_32FC1);
        for (int i = 0; i < disparity.rows; i++)
            for (int j = 0; j < disparity.cols; j++) disparity.at<float>(i, j) = c.field(i, j);
        fish2commView_T view = makeView(c.size);
        const cv::Mat result = CvtDisparity_jw_commImg(disparity, view);
        ASSERT_EQ(result.size(), disparity.size()) << c.name;
        ASSERT_EQ(result.type(), CV_8UC1) << c.name;
        int positive = 0, capped = 0;
        for (int i = 0; i < disparity.rows; i++) {
            for (int j = 0; j < disparity.cols; j++) {
                const double diff =
                    expectedViewRow(j, i, c.size) - expectedViewRow(j, i - disparity.at<float>(i, j), c.size);
                // Float and double arithmetic may truncate apart right at an
                // integer; either side is right there.
                const int low = disparityByte(diff - 1e-3), high = disparityByte(diff + 1e-3);
                const int got = result.at<uchar>(i, j);
                ASSERT_TRUE(got >= low && got <= high)
                    << c.name << " at " << j << ", " << i << ": " << got << " for a difference of " << diff;
                positive += got > 0;
                capped += got == 255;
            }
        }
        EXPECT_GE(positive, c.atLeastPositive) << c.name;
        EXPECT_GE(capped, c.atLeastCapped) << c.name;
        // Cases that expect no positive pixels must have none at all, not merely fewer than some
        // count.
        if (c.atLeastPositive == 0) EXPECT_EQ(positive, 0) << c.name;
    }
}

TEST(EquirectPoseDisparity, OnlyOneChannelFloatMapsAreConverted) {
    fish2commView_T view = makeView();
    // Only CV_32FC1 is converted. Integer types, double precision and a second channel are each
    // refused.
    for (int type : {CV_8UC1, CV_64FC1, CV_32FC2, CV_16SC1}) {
        cv::Mat disparity(1000, 2000, type, cv::Scalar::all(3));
        EXPECT_TRUE(CvtDisparity_jw_commImg(disparity, view).empty()) << type;
    }
    cv::Mat empty;
    EXPECT_TRUE(CvtDisparity_jw_commImg(empty, view).empty());
}

}  // namespace
