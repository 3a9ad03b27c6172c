// Image-circle detection, the circle walks and markings, and the fixed
// 1920 x 1920 disc.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "testsupport/disc_picture.h"
#include "imagecore/circle_api.h"

namespace {

using pwtest::DiscSpec;

// A centred 1920 x 1920 disc, and an off-centre one in a wide picture.
DiscSpec offCentreDisc() {
    // The centre lies on a half pixel, and the picture is wider than the disc's bounding square.
    // Seed 5 fixes the noise.
    DiscSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.cx = 300.5;
    spec.cy = 250;
    spec.r = 200;
    spec.seed = 5;
    return spec;
}

TEST(PeripheralCircleDetect, FindsANoisyVignettedDiscWithinOnePixel) {
    for (const DiscSpec& spec : {DiscSpec{}, offCentreDisc()}) {
        cv::Mat gray = pwtest::discGray(spec);
        Circle_d circle{};
        Circle_i rounded{};
        ASSERT_EQ(GetBoundsCircle(&circle, &rounded, gray.data, gray.cols, gray.rows), 0) << spec.width;
        EXPECT_NEAR(circle.x, spec.cx, 1.0) << spec.width;
        EXPECT_NEAR(circle.y, spec.cy, 1.0) << spec.width;
        EXPECT_NEAR(circle.r, spec.r, 1.0) << spec.width;
        // The rounded output must agree with CircleConvert applied to the exact circle.
        const Circle_i expected = CircleConvert(circle);
        EXPECT_EQ(rounded.x, expected.x);
        EXPECT_EQ(rounded.y, expected.y);
        EXPECT_EQ(rounded.r, expected.r);
    }
}

// Flat pictures of any level have no edges. Both output circles must be zeroed, even though they
// start out non-zero.
TEST(PeripheralCircleDetect, PicturesWithoutEdgesGiveMinusTwoAndAZeroCircle) {
    for (int value : {0, 128, 255}) {
        cv::Mat flat(200, 300, CV_8UC1, cv::Scalar(value));
        Circle_d circle{1, 2, 3};
        Circle_i rounded{4, 5, 6};
        EXPECT_EQ(GetBoundsCircle(&circle, &rounded, flat.data, flat.cols, flat.rows), -2) << value;
        EXPECT_EQ(circle.x, 0);
        EXPECT_EQ(circle.y, 0);
        EXPECT_EQ(circle.r, 0);
        EXPECT_EQ(rounded.x, 0);
        EXPECT_EQ(rounded.y, 0);
        EXPECT_EQ(rounded.r, 0);
    }
    Circle_d circle{1, 2, 3};
    Circle_i rounded{4, 5, 6};
    // Null pixel data and a 2 × 2 picture also give -2.
    EXPECT_EQ(GetBoundsCircle(&circle, &rounded, nullptr, 10, 10), -2);
    EXPECT_EQ(circle.r, 0);
    unsigned char tiny[4] = {0, 255, 255, 0};
    EXPECT_EQ(GetBoundsCircle(&circle, &rounded, tiny, 2, 2), -2);
}

TEST(PeripheralCircleDetect, FitsPointsOnAKnownCircleExactly) {
    const int h = 400;
    // Row y keeps its left point at 2y and its right point at 2y+1. Rows without points hold
    // PW_CIRCLE_NO_POINT.
    std::vector<Point_t> points(2 * h + 16, Point_t{PW_CIRCLE_NO_POINT, PW_CIRCLE_NO_POINT});
    const double cx = 210, cy = 190, r = 150;
    // Every third row from 60 to 318 gets both chord ends, rounded to whole pixels. With cx 210,
    // cy 190 and r 150, each row y is given x = 210 ± sqrt(150² − (y − 190)²).
    for (int y = 60; y < 320; y += 3) {
        const double half = std::sqrt(r * r - (y - cy) * (y - cy));
        points[2 * y] = {int(std::lround(cx - half)), y};
        points[2 * y + 1] = {int(std::lround(cx + half)), y};
    }
    const Circle_d fit = FitCircleBaseOnPoints(nullptr, 400, h, 0, points.data());
    EXPECT_NEAR(fit.x, cx, 0.1);
    EXPECT_NEAR(fit.y, cy, 0.1);
    EXPECT_NEAR(fit.r, r, 0.1);
    // GetRnew scores how well the points fit a circle. It must stay above 0.995 for the fit, and
    // drop below 0.95 once the centre is moved 20 pixels.
    EXPECT_GT(GetRnew(points.data(), fit, 400, h), 0.995);  // points rounded to whole pixels
    EXPECT_LT(GetRnew(points.data(), {cx + 20, cy, r}, 400, h), 0.95);
}

TEST(PeripheralCircleDetect, FitsOfTooFewOrCollinearPointsGiveAZeroCircle) {
    const int h = 50;
    std::vector<Point_t> points(2 * h, Point_t{PW_CIRCLE_NO_POINT, PW_CIRCLE_NO_POINT});
    points[20] = {5, 10};
    points[40] = {9, 20};
    // Two points cannot fix a circle, so the radius is 0.
    Circle_d fit = FitCircleBaseOnPoints(nullptr, 100, h, 0, points.data());
    EXPECT_EQ(fit.r, 0) << "two points";
    // Filling every left slot with x = 7 puts all points on one vertical line. Collinear points
    // zero both the centre x and the radius.
    for (int y = 0; y < h; ++y) points[2 * y] = {7, y};  // one vertical line
    fit = FitCircleBaseOnPoints(nullptr, 100, h, 0, points.data());
    EXPECT_EQ(fit.x, 0);
    EXPECT_EQ(fit.r, 0);
}

TEST(PeripheralCircleDetect, AbandonsPointsInsideTheShrunkCircleOnly) {
    const int w = 200, h = 200;
    std::vector<Point_t> points(2 * h, Point_t{PW_CIRCLE_NO_POINT, PW_CIRCLE_NO_POINT});
    points[2 * 101] = {40, 101};       // 60 left of the centre: inside radius 77
    points[2 * 101 + 1] = {181, 101};  // 81 right: outside
    points[2 * 100] = {40, 100};       // the centre row: the walk never reaches it
    points[2 * 60] = {100, 60};        // inside
    points[2 * 2] = {100, 2};          // a row the shrunk circle does not reach
    // Going by the point comments, this circle shrinks to radius 77. It reaches rows 23 to 177, so
    // row 2 is left alone.
    const Circle_d c = {100, 100, 80};
    AbandonSomePoints(nullptr, points.data(), c, w, h, 0, 0);
    EXPECT_EQ(points[2 * 101].x, PW_CIRCLE_NO_POINT);
    EXPECT_EQ(points[2 * 101 + 1].x, 181);
    EXPECT_EQ(points[2 * 100].x, 40);
    EXPECT_EQ(points[2 * 60].x, PW_CIRCLE_NO_POINT);
    EXPECT_EQ(points[2 * 2].x, 100);
}

TEST(PeripheralCircleDetect, OtsuSplitsTwoPopulations) {
    int hist[256] = {};
    // There are two separated populations, 20 to 39 and 180 to 199. The split must fall between
    // them.
    for (int v = 20; v < 40; ++v) hist[v] = 1000;
    for (int v = 180; v < 200; ++v) hist[v] = 500;
    const int t = GetThreshValueOTSUInter(hist);
    EXPECT_GE(t, 40);
    EXPECT_LT(t, 180);
    int empty[256] = {};
    // An all-zero histogram gives 1.
    EXPECT_EQ(GetThreshValueOTSUInter(empty), 1);

    cv::Mat region(40, 30, CV_8UC1, cv::Scalar(30));
    // The left 15 columns are 30 and the right 15 are 200.
    region(cv::Rect(15, 0, 15, 40)).setTo(200);
    const int split = GetThreshValueOTSU(region.data, region.cols, region.rows, int(region.step));
    EXPECT_GE(split, 30);
    EXPECT_LT(split, 200);
}

TEST(PeripheralCircleDetect, AvgPixIsTheRoundedNeighbourhoodMean) {
    unsigned char plane[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 10, 0}};
    // The 3 × 3 block around plane[1][1], read with row stride 4, sums to 1+2+3+4+5+6+7+8+10 = 46.
    // Adding 5 before dividing by 9 rounds to nearest: 51 / 9 = 5.
    EXPECT_EQ(AvgPix(&plane[1][1], 4), (46 + 5) / 9);
}

struct ConvertCase {
    Circle_d in;
    Circle_i out;
};

// Halves move away from zero, so 2.5 becomes 3 and -2.5 becomes -3. ±1e12 clamps to INT_MAX and
// INT_MIN, and a NaN radius becomes 0.
TEST(PeripheralCircleDetect, CircleConvertRoundsHalfAwayFromZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ConvertCase cases[] = {
        {{2.5, -2.5, 5e-7}, {3, -3, 0}},
        {{0.49, -0.49, 1e-6}, {0, 0, 0}},
        {{0.5, -0.5, 0.0}, {1, -1, 0}},
        {{959.5, 960.4999, 800.5}, {960, 960, 801}},
        {{1e12, -1e12, nan}, {INT_MAX, INT_MIN, 0}},
    };
    for (const ConvertCase& c : cases) {
        const Circle_i got = CircleConvert(c.in);
        EXPECT_EQ(got.x, c.out.x) << c.in.x;
        EXPECT_EQ(got.y, c.out.y) << c.in.y;
        EXPECT_EQ(got.r, c.out.r) << c.in.r;
    }
}

TEST(PeripheralCircleWalks, MidpointWalkEmitsEightPointsPerStepOnTheCircle) {
    for (int r : {1, 5, 40, 333}) {
        // Null outputs only count the points. The count is always a whole number of eight-way
        // steps.
        const int count = Bresenhamcircle2(0, 0, r, nullptr, nullptr, 0, 0);
        ASSERT_EQ(count % 8, 0);
        // One spare entry set to 7 past the counted points catches a write beyond the count.
        std::vector<Point_t> points(size_t(count) + 1, Point_t{7, 7});
        EXPECT_EQ(Bresenhamcircle2(100, 50, r, points.data(), nullptr, 0, 0), count);
        EXPECT_EQ(points.back().x, 7) << "wrote past the points it counted";
        EXPECT_LE(count, 8 * (r + 1));
        for (int i = 0; i < count; ++i) {
            const double distance = std::hypot(points[i].x - 100, points[i].y - 50);
            EXPECT_NEAR(distance, r, 0.75) << "r " << r << " point " << i;
            // The four points at x = 0 of the walk are never emitted.
            const bool axisEnd = (points[i].x == 100 && std::abs(points[i].y - 50) == r) ||
                                 (points[i].y == 50 && std::abs(points[i].x - 100) == r);
            if (r >= 5) EXPECT_FALSE(axisEnd) << "r " << r << " point " << i;
        }
    }
}

TEST(PeripheralCircleWalks, RowBoundsHoldTheLeftAndRightColumnOfEachRow) {
    const int w = 60, h = 50, cx = 50, cy = 20, r = 15;
    std::vector<int> clipped(2 * h, PW_CIRCLE_NO_POINT), rows(2 * h, PW_CIRCLE_NO_POINT);
    // The row-bounds output is an array of [left, right] pairs. With cx 50 and r 15, the right
    // side reaches x = 65, past w = 60. The clipped form must keep the last right point that is
    // still inside.
    const int count = Bresenhamcircle(cx, cy, r, nullptr, reinterpret_cast<int(*)[2]>(clipped.data()), w, h);
    EXPECT_EQ(count, Bresenhamcircle2(cx, cy, r, nullptr, reinterpret_cast<int(*)[2]>(rows.data()), w, h));
    std::vector<Point_t> points(static_cast<size_t>(count));
    Bresenhamcircle2(cx, cy, r, points.data(), nullptr, w, h);
    for (int y = 0; y < h; ++y) {
        // Reference: the last walked point of the row on each side.
        int left = PW_CIRCLE_NO_POINT, right = PW_CIRCLE_NO_POINT, rightInside = PW_CIRCLE_NO_POINT;
        for (const Point_t& p : points) {
            if (p.y != y) continue;
            (p.x >= cx ? right : left) = p.x;
            if (p.x >= cx && p.x < w) rightInside = p.x;
        }
        EXPECT_EQ(rows[2 * y], left) << y;
        EXPECT_EQ(rows[2 * y + 1], right) << y;
        EXPECT_EQ(clipped[2 * y + 1], rightInside) << y;
    }
}

TEST(PeripheralCircleWalks, DotIsAFilledDisc) {
    const int r = 5;
    const int count = BresenhamDot(10, 10, r, nullptr, 0, 0);
    std::vector<Point_t> points(static_cast<size_t>(count));
    EXPECT_EQ(BresenhamDot(10, 10, r, points.data(), 0, 0), count);
    // The count is bounded by 4(r+1)(2r+2), which for r = 5 is 288.
    EXPECT_LE(count, 4 * (r + 1) * (2 * r + 2));
    std::set<std::pair<int, int>> covered;
    for (const Point_t& p : points) {
        EXPECT_LE(std::hypot(p.x - 10, p.y - 10), r + 0.5);
        covered.insert({p.x, p.y});
    }
    // Every pixel within r − 1 of the centre must be covered. No pixel beyond r + 0.5 may be
    // emitted.
    for (int y = 10 - r; y <= 10 + r; ++y)
        for (int x = 10 - r; x <= 10 + r; ++x)
            if (std::hypot(x - 10, y - 10) <= r - 1) EXPECT_TRUE(covered.count({x, y})) << x << "," << y;
}

// A YUV 4:2:0 buffer of w x h with guard bytes on both sides.
struct MarkedFrame {
    int w, h;
    std::vector<unsigned char> bytes;
    // 64 zero bytes sit before and after the frame, so any stray write shows up.
    static constexpr size_t kGuard = 64;

    // The Y plane takes w·h bytes and each chroma plane a quarter of that, which gives w·h·3/2.
    MarkedFrame(int width, int height) : w(width), h(height), bytes(size_t(w) * h * 3 / 2 + 2 * kGuard, 0) {}
    unsigned char* yuv() { return bytes.data() + kGuard; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0 || bytes[bytes.size() - 1 - i] != 0) return false;
        return true;
    }
    // A pixel counts as marked when its luma is 76.
    bool marked(int x, int y) const { return bytes[kGuard + size_t(y) * w + x] == 76; }
};

TEST(PeripheralCircleWalks, DrawCircleMarksOnlyTheVisiblePointsInRed) {
    MarkedFrame frame(64, 48);
    // The circle rounds to (60, 10) with radius 20. DrawCircle returns only the count of a
    // radius-5 dot at the centre.
    const Circle_d c = {60.2, 10.4, 20.3};  // partly outside on the right and the top
    const int dots = DrawCircle(frame.yuv(), frame.w, frame.h, c);
    EXPECT_EQ(dots, BresenhamDot(60, 10, 5, nullptr, 0, 0));
    EXPECT_TRUE(frame.guardsIntact());

    std::set<std::pair<int, int>> expected;
    std::vector<Point_t> points(size_t(Bresenhamcircle(60, 10, 20, nullptr, nullptr, 0, 0) + dots));
    const int circlePoints = Bresenhamcircle(60, 10, 20, points.data(), nullptr, 0, 0);
    BresenhamDot(60, 10, 5, points.data() + circlePoints, 0, 0);
    for (const Point_t& p : points)
        if (p.x >= 0 && p.x < frame.w && p.y >= 0 && p.y < frame.h) expected.insert({p.x, p.y});
    int markedCount = 0;
    for (int y = 0; y < frame.h; ++y)
        for (int x = 0; x < frame.w; ++x) {
            EXPECT_EQ(frame.marked(x, y), expected.count({x, y}) == 1) << x << "," << y;
            markedCount += frame.marked(x, y);
        }
    EXPECT_GT(markedCount, 20);
    // The chroma of a marked pixel: U 85 and V 255 at its 2 x 2 block.
    const size_t luma = size_t(frame.w) * frame.h;
    // The chroma planes are 32 wide. The centre's 2 × 2 block sits in row 5, column 30: offset
    // 5·32 + 30 = 190 in U, then the same offset in V, one quarter-plane further on.
    const size_t block = size_t(10 / 2) * frame.w / 2 + 60 / 2;
    EXPECT_EQ(frame.yuv()[luma + block], 85);
    EXPECT_EQ(frame.yuv()[luma + luma / 4 + block], 255);
}

TEST(PeripheralCircleWalks, DrawingFarOutsideTheFrameMarksNothing) {
    MarkedFrame frame(32, 32);
    DrawCircle(frame.yuv(), frame.w, frame.h, {1e9, -1e9, 3});
    DrawCircle(frame.yuv(), frame.w, frame.h, {-500, 16, 100});
    // Column 32 equals the width and -1 lies before the first column, so neither may be painted.
    SetColor(frame.yuv(), frame.w, frame.h, 32, 0);
    SetColor(frame.yuv(), frame.w, frame.h, -1, 5);
    EXPECT_TRUE(frame.guardsIntact());
    EXPECT_EQ(std::count(frame.bytes.begin(), frame.bytes.end(), 0), long(frame.bytes.size()));
}

TEST(PeripheralFixedDisc, MeanOverTheDiscBeforeAndAfterItIsBuilt) {
    cv::Mat picture(1920, 1920, CV_8UC1, cv::Scalar(0));
    // Until Init_boundry_array runs, calc_mean returns 1 and draw_boundry paints nothing.
    EXPECT_EQ(calc_mean(picture.data, int(picture.step), 1920, 1920), 1) << "disc not built yet";
    draw_boundry(picture.data, int(picture.step), 1920, 1920);
    EXPECT_EQ(cv::countNonZero(picture), 0) << "painted before the disc was built";

    Init_boundry_array();
    draw_boundry(picture.data, int(picture.step), 1920, 1920);
    // The disc holds the pixels strictly inside radius 816.
    int inside = 0;
    for (int y = 0; y < 1920; ++y)
        for (int x = 0; x < 1920; ++x) {
            // π·816² is about 2.09 million pixels. That is why more than 2,000,000 are expected
            // inside.
            const bool in = (x - 960) * (x - 960) + (y - 960) * (y - 960) < 816 * 816;
            inside += in;
            ASSERT_EQ(picture.at<uint8_t>(y, x), in ? 255 : 0) << x << "," << y;
        }
    EXPECT_GT(inside, 2000000);

    cv::Mat grey(1920, 1920, CV_8UC1, cv::Scalar(37));
    // The bright corner lies outside the disc, so the mean stays 37.
    grey(cv::Rect(0, 0, 100, 100)).setTo(250);  // outside the disc: not counted
    EXPECT_EQ(calc_mean(grey.data, int(grey.step), 1920, 1920), 37);
    // A height other than 1920 gives -1, and a 10 × 10 picture is left unpainted.
    EXPECT_EQ(calc_mean(grey.data, int(grey.step), 1920, 1919), -1);
    cv::Mat other(10, 10, CV_8UC1, cv::Scalar(0));
    draw_boundry(other.data, 10, 10, 10);
    EXPECT_EQ(cv::countNonZero(other), 0);
}

}  // namespace
