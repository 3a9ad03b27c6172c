/*
 * Exercises the small routines of lens_routines: quaternion turns checked against OpenCV's
 * Rodrigues matrices, the phone-attitude to view-angle conversion, the circle fit against an
 * independent algebraic fit, the I420 chart remap InterpolationDefisheye and the clamped float
 * resize. I420 views one byte buffer as its three planes. shiftChart builds interleaved (x, y)
 * charts whose result is known in advance, so every output pixel can be predicted. The edge cases
 * run as named lambdas under SCOPED_TRACE, so each failure carries its case name.
 */
#include "imagecore/lens_routines.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "imagecore/float_chart_remap.h"
#include "imagecore/pano_view.h"
#include "imagecore/quaternion.h"
#include "tests/imagecore/view_request.h"

namespace {

constexpr int kKernelSlack = 4;  // levels a bicubic copy at a whole position may differ

/* An I420 picture in one buffer: Y, then U at w * h, then V at w * h * 5 / 4. */
struct I420 {
    int w, h;
    std::vector<unsigned char> bytes;
    // The buffer holds w * h luma bytes plus two quarter-size chroma planes; for 16 x 12 that is
    // 192 + 48 + 48 = 288 bytes, and with odd sizes the integer division drops the remainder.
    I420(int width, int height, unsigned char fill) : w(width), h(height), bytes(width * height * 3 / 2, fill) {}
    cv::Mat Y() { return cv::Mat(h, w, CV_8UC1, bytes.data()); }
    // U starts straight after the luma plane and is half as wide and half as high.
    cv::Mat U() { return cv::Mat(h / 2, w / 2, CV_8UC1, bytes.data() + w * h); }
    // w * h * 5 / 4 is w * h plus one quarter plane, so V follows U; for 16 x 12 it begins at byte
    // 240.
    cv::Mat V() { return cv::Mat(h / 2, w / 2, CV_8UC1, bytes.data() + w * h * 5 / 4); }
};

I420 randomI420(int w, int h) {
    I420 p(w, h, 0);
    // A single-row header over the whole vector lets one randu call fill Y, U and V together; it
    // writes into p.bytes rather than into a copy.
    cv::Mat all(1, static_cast<int>(p.bytes.size()), CV_8UC1, p.bytes.data());
    // The upper bound of randu is exclusive, so the bytes span 0..255.
    cv::randu(all, 0, 256);
    return p;
}

// Chart of (x, y) source positions: each destination pixel reads (j + dx, i + dy).
std::vector<float> shiftChart(int w, int h, float dx, float dy) {
    // Two floats per destination pixel, x first, in row-major order.
    std::vector<float> map(static_cast<size_t>(w) * h * 2);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            map[2 * (i * w + j)] = j + dx;
            map[2 * (i * w + j) + 1] = i + dy;
        }
    return map;
}

// The centre pixel of a narrow view of a panorama with a blue first row, a
// red last row and grey between.
cv::Vec3b viewCentreLookingAtPitch(double pitch) {
    // Only the first and last rows are coloured, so the centre pixel shows which end of the
    // panorama a pitch samples.
    cv::Mat pano(64, 128, CV_8UC3, cv::Scalar(128, 128, 128));
    pano.row(0).setTo(cv::Scalar(255, 0, 0));
    pano.row(pano.rows - 1).setTo(cv::Scalar(0, 0, 255));
    _ViewDirection v = viewRequest(pano, 10, 10, 0, pitch, 0);
    EXPECT_EQ(GetImageWithViewDirection(&v), 0);
    // The middle pixel of the output view.
    return v.outMat.at<cv::Vec3b>(v.outHeight / 2, v.outWidth / 2);
}

struct RoutineCase {
    const char* name;
    std::function<void()> check;
};

TEST(ScalerViewsRoutines, EdgeCasesOfTheSmallRoutines) {
    // Each entry pairs a description with a check; the loop below runs every check under its own
    // trace.
    const RoutineCase cases[] = {
        {"the zero quaternion normalises to the identity",
         [] {
             // A zero-length quaternion has no direction to keep; the test expects the identity
             // with w = 1.
             const quaternion_t q = normalize({0, 0, 0, 0});
             EXPECT_EQ(q.x, 0);
             EXPECT_EQ(q.y, 0);
             EXPECT_EQ(q.z, 0);
             EXPECT_EQ(q.w, 1);
         }},
        {"a quarter turn about z takes x to y",
         [] {
             const double axis[3] = {0, 0, 1}, in[3] = {1, 0, 0};
             double out[3];
             // A turn of pi / 2 about +z takes +x to +y, the right-handed sense.
             RotateAPoint(in, out, SetToRotateAboutAxis(axis, CV_PI / 2));
             EXPECT_NEAR(out[0], 0, 1e-12);
             EXPECT_NEAR(out[1], 1, 1e-12);
             EXPECT_NEAR(out[2], 0, 1e-12);
         }},
        {"a phone flat and rolled by 30 degrees looks 60 degrees down, to the side",
         [] {
             int a = 0, b = 0;
             // Pitch 0 with roll 30 must give a = -60 and b = -90, the same result as a row of the
             // attitude table below.
             calc_direction_of_cellPhone(0, 0, 30, nullptr, &a, &b);
             EXPECT_EQ(a, -60);
             EXPECT_EQ(b, -90);
         }},
        {"latitude 0 samples the last panorama row, latitude pi the first",
         [] {
             // Pitch +pi / 2 must show the red last row (BGR 0, 0, 255) and -pi / 2 the blue first
             // row.
             EXPECT_EQ(viewCentreLookingAtPitch(CV_PI / 2), cv::Vec3b(0, 0, 255));
             EXPECT_EQ(viewCentreLookingAtPitch(-CV_PI / 2), cv::Vec3b(255, 0, 0));
         }},
        {"sources within two pixels of the border are painted Y 40 with zero chroma",
         [] {
             // dst starts at 99 so that any byte the remap leaves unwritten would stand out.
             I420 src = randomI420(16, 12), dst(16, 12, 99);
             // An identity chart: each destination pixel reads its own position.
             const std::vector<float> map = shiftChart(16, 12, 0, 0);
             InterpolationDefisheye(map.data(), src.bytes.data(), dst.bytes.data(), 16, 12, 16, 12);
             // With 16 x 12, positions with row or column below 2, column at least 14 or row at
             // least 10 are too close to the border; (0, 5), (6, 1), (6, 14) and (10, 6) each hit
             // one side.
             EXPECT_EQ(dst.Y().at<uint8_t>(0, 5), 40);
             EXPECT_EQ(dst.Y().at<uint8_t>(6, 1), 40);
             EXPECT_EQ(dst.Y().at<uint8_t>(6, 14), 40);
             EXPECT_EQ(dst.Y().at<uint8_t>(10, 6), 40);
             // Chroma sample (0, 3) covers luma rows 0..1, which lie inside the border band.
             EXPECT_EQ(dst.U().at<uint8_t>(0, 3), 0);
             EXPECT_EQ(dst.V().at<uint8_t>(3, 0), 0);
             // Pixel (6, 6) is far enough from every border to be read, within the slack of the
             // bicubic kernel.
             EXPECT_NEAR(dst.Y().at<uint8_t>(6, 6), src.Y().at<uint8_t>(6, 6), kKernelSlack);
         }},
        {"Sleep returns at once",
         [] {
             const auto start = std::chrono::steady_clock::now();
             // The check only needs Sleep to return well within the 30-second bound, whatever its
             // argument.
             Sleep(60000);
             EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
         }},
        {"collinear points have radius 0",
         [] {
             // All four points lie on y = 2x + 1.
             const double x[4] = {0, 1, 2, 3}, y[4] = {1, 3, 5, 7};
             double cx = -1, cy = -1, r = -1;
             CircleSim1(x, y, 4, &cx, &cy, &r);
             EXPECT_EQ(r, 0);
             // For a degenerate fit the centre is the mean of the points: x averages 1.5 and y
             // averages 4.
             EXPECT_DOUBLE_EQ(cx, 1.5);
             EXPECT_DOUBLE_EQ(cy, 4);
         }},
    };
    for (const RoutineCase& c : cases) {
        // Failures inside c.check() are reported with this name attached.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// Twenty turns of random axis, angle and point from a fixed seed, so every run checks the same
// cases.
TEST(ScalerViewsRoutines, QuaternionTurnsMatchRotationVectors) {
    cv::RNG rng(7);
    for (int k = 0; k < 20; ++k) {
        cv::Vec3d axis(rng.uniform(-1.0, 1.0), rng.uniform(-1.0, 1.0), rng.uniform(-1.0, 1.0));
        // SetToRotateAboutAxis is given a unit axis, as Rodrigues' vector axis * angle assumes.
        axis /= cv::norm(axis);
        const double angle = rng.uniform(-3.0, 3.0);
        cv::Matx33d R;
        cv::Rodrigues(axis * angle, R);
        const cv::Vec3d p(rng.uniform(-5.0, 5.0), rng.uniform(-5.0, 5.0), rng.uniform(-5.0, 5.0));
        const quaternion_t q = SetToRotateAboutAxis(axis.val, angle);
        // A turn quaternion built from a unit axis must itself have unit length.
        EXPECT_NEAR(getLength(q), 1, 1e-12);
        double out[3];
        RotateAPoint(p.val, out, q);
        // The quaternion turn must agree with Rodrigues' matrix R applied to p.
        EXPECT_LT(cv::norm(cv::Vec3d(out) - R * p), 1e-9) << k;
        // The inverse turn brings the point back; RotateAPoint may work in place.
        RotateAPoint(out, out, conjugate(q));
        EXPECT_LT(cv::norm(cv::Vec3d(out) - p), 1e-9) << k;
    }
}

TEST(ScalerViewsRoutines, QuaternionProductsComposeTurns) {
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    // The three single-axis builders must agree with SetToRotateAboutAxis on the matching unit
    // axis to 1e-7.
    const float angle = 0.7f;
    struct Axis {
        quaternion_t single;
        const double* axis;
    };
    for (const Axis& a :
         {Axis{setRotateAboutX(angle), x}, Axis{setRotateAboutY(angle), y}, Axis{setRotateAboutZ(angle), z}}) {
        const quaternion_t d = SetToRotateAboutAxis(a.axis, angle);
        EXPECT_NEAR(a.single.x, d.x, 1e-7);
        EXPECT_NEAR(a.single.y, d.y, 1e-7);
        EXPECT_NEAR(a.single.z, d.z, 1e-7);
        EXPECT_NEAR(a.single.w, d.w, 1e-7);
    }
    // Turning by a, then by b, is turning by b * a.
    const quaternion_t a = SetToRotateAboutAxis(x, 0.4), b = SetToRotateAboutAxis(z, -1.1);
    const double p[3] = {0.3, -2, 1.5};
    double once[3], twice[3], composed[3];
    RotateAPoint(p, once, a);
    RotateAPoint(once, twice, b);
    // mult(b, a) must act like turning by a first and then by b.
    RotateAPoint(p, composed, mult(b, a));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(twice[k], composed[k], 1e-12);
    // q times its conjugate is the squared length.
    const quaternion_t q{1, -2, 3, 0.5}, n = mult(q, conjugate(q));
    EXPECT_NEAR(n.w, getLength(q) * getLength(q), 1e-12);
    EXPECT_NEAR(std::abs(n.x) + std::abs(n.y) + std::abs(n.z), 0, 1e-12);
    // normalize must return a unit quaternion for a non-zero q.
    EXPECT_NEAR(getLength(normalize(q)), 1, 1e-12);
}

// The algebraic circle x^2 + y^2 + D x + E y + F = 0 by least squares.
cv::Vec3d algebraicCircle(const std::vector<double>& x, const std::vector<double>& y) {
    // Each point gives the row x D + y E + F = -(x^2 + y^2); the SVD solve returns the
    // least-squares D, E, F.
    cv::Mat A(static_cast<int>(x.size()), 3, CV_64F), b(static_cast<int>(x.size()), 1, CV_64F);
    for (size_t i = 0; i < x.size(); ++i) {
        A.at<double>(int(i), 0) = x[i];
        A.at<double>(int(i), 1) = y[i];
        A.at<double>(int(i), 2) = 1;
        b.at<double>(int(i)) = -(x[i] * x[i] + y[i] * y[i]);
    }
    cv::Mat s;
    cv::solve(A, b, s, cv::DECOMP_SVD);
    const double cx = -s.at<double>(0) / 2, cy = -s.at<double>(1) / 2;
    // The centre is (-D / 2, -E / 2) and r^2 = cx^2 + cy^2 - F; a circle of radius 10 about the
    // origin has D = E = 0 and F = -100, so r = 10.
    return {cx, cy, std::sqrt(cx * cx + cy * cy - s.at<double>(2))};
}

// Forty points from a fixed seed, scattered with Gaussian noise of sigma 2 around a circle of
// radius 733 centred at (1504.5, 1496).
TEST(ScalerViewsRoutines, CircleFitIsTheAlgebraicLeastSquaresCircle) {
    cv::RNG rng(3);
    std::vector<double> x, y;
    for (int k = 0; k < 40; ++k) {
        const double t = rng.uniform(0.0, 2 * CV_PI), r = 733 + rng.gaussian(2.0);
        x.push_back(1504.5 + r * std::cos(t));
        y.push_back(1496 + r * std::sin(t));
    }
    double cx, cy, r;
    CircleSim1(x.data(), y.data(), static_cast<int>(x.size()), &cx, &cy, &r);
    const cv::Vec3d reference = algebraicCircle(x, y);
    // CircleSim1 must match the reference fit to 1e-4, which shows it minimises the same algebraic
    // error.
    EXPECT_NEAR(cx, reference[0], 1e-4);
    EXPECT_NEAR(cy, reference[1], 1e-4);
    EXPECT_NEAR(r, reference[2], 1e-4);
    // Only two pixels of tolerance to the true radius, because of the noise.
    EXPECT_NEAR(r, 733, 2);

    // Three exact points, and the degenerate inputs.
    const double tx[3] = {10, 0, -10}, ty[3] = {0, 10, 0};
    CircleSim1(tx, ty, 3, &cx, &cy, &r);
    EXPECT_NEAR(cx, 0, 1e-9);
    EXPECT_NEAR(cy, 0, 1e-9);
    EXPECT_NEAR(r, 10, 1e-9);
    const double same[3] = {4, 4, 4};
    // Three copies of (4, 4) span no circle; the test expects radius 0 and the centre at that
    // point.
    CircleSim1(same, same, 3, &cx, &cy, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(cx, 4);
    // With no points the test expects a zero centre and radius rather than a division by zero.
    CircleSim1(tx, ty, 0, &cx, &cy, &r);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(r, 0);
    EXPECT_DOUBLE_EQ(Average(tx, 3), 0);
    // The mean of 0, 10 and 0 is 10 / 3; an empty array averages to 0.
    EXPECT_DOUBLE_EQ(Average(ty, 3), 10.0 / 3);
    EXPECT_EQ(Average(ty, 0), 0);
}

// Each row gives pitch and roll in degrees and the two view angles the routine must return.
TEST(ScalerViewsRoutines, PhoneAttitudeGivesViewAngles) {
    struct Case {
        int pitch, roll, a, b;
    };
    // Closed cases, and two tilted ones computed apart from the code.
    const Case cases[] = {
        {0, 0, -90, 0}, {0, 30, -60, -90}, {0, -30, -60, 90}, {0, 90, 0, -90},     {-30, 0, -60, 0},    {-89, 0, -1, 0},
        {-90, 0, 0, 0}, {-90, 25, 0, -25}, {-90, -25, 0, 25}, {-30, 20, -52, -34}, {-60, 10, -27, -11},
    };
    for (const Case& c : cases) {
        // 1234 is a sentinel that shows whether the routine wrote its outputs.
        int a = 1234, b = 1234;
        calc_direction_of_cellPhone(0, c.pitch, c.roll, nullptr, &a, &b);
        EXPECT_EQ(a, c.a) << c.pitch << " " << c.roll;
        EXPECT_EQ(b, c.b) << c.pitch << " " << c.roll;
    }
    // Rolling the other way mirrors the turn.
    int a1, b1, a2, b2;
    // Rolls of +20 and -20 at the same pitch must give the same a and opposite b.
    calc_direction_of_cellPhone(0, -30, 20, nullptr, &a1, &b1);
    calc_direction_of_cellPhone(0, -30, -20, nullptr, &a2, &b2);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, -b2);
    // Past a roll of 90 - |pitch| the view is held at the horizon instead of
    // giving a number from an undefined angle.
    calc_direction_of_cellPhone(0, -45, 46, nullptr, &a1, &b1);
    EXPECT_EQ(a1, 0);
    EXPECT_NEAR(b1, -45, 1);
    // Pitches outside -90 .. 0 write nothing.
    for (int pitch : {10, -91, 180}) {
        int a = 1234, b = 1234;
        // Pitches 10, -91 and 180 fall outside -90 .. 0, so both sentinels must survive.
        calc_direction_of_cellPhone(0, pitch, 10, nullptr, &a, &b);
        EXPECT_EQ(a, 1234) << pitch;
        EXPECT_EQ(b, 1234) << pitch;
    }
}

// At a whole position the bicubic kernel's weights are 127/128 and 1/128
// (the weight 128 does not fit its signed byte), so a copy is within a few
// levels of the source.
TEST(ScalerViewsRoutines, ChartRemapCopiesWholePixelShifts) {
    // A shift of (3, -2) makes destination (i, j) read source (j + 3, i - 2).
    const int w = 20, h = 14;
    I420 src = randomI420(w, h), dst(w, h, 7);
    const std::vector<float> map = shiftChart(w, h, 3, -2);
    InterpolationDefisheye(map.data(), src.bytes.data(), dst.bytes.data(), w, h, w, h);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const int x = j + 3, y = i - 2;
            // Reads within two pixels of any border are refused: with w = 20, j = 14 gives x = 17
            // and is read, while j = 15 gives x = 18 and is painted; i = 3 gives y = 1 and is
            // painted.
            const bool inside = x >= 2 && x < w - 2 && y >= 2 && y < h - 2;
            if (inside)
                ASSERT_NEAR(dst.Y().at<uint8_t>(i, j), src.Y().at<uint8_t>(y, x), kKernelSlack) << i << "," << j;
            else
                ASSERT_EQ(dst.Y().at<uint8_t>(i, j), 40) << i << "," << j;
            // One chroma sample serves each 2 x 2 luma block, so chroma is checked only at even
            // positions.
            if (i % 2 || j % 2) continue;
            // Unlike luma, chroma must come across exactly, with no kernel slack.
            ASSERT_EQ(dst.U().at<uint8_t>(i / 2, j / 2), inside ? src.U().at<uint8_t>(y / 2, x / 2) : 0);
            ASSERT_EQ(dst.V().at<uint8_t>(i / 2, j / 2), inside ? src.V().at<uint8_t>(y / 2, x / 2) : 0);
        }
    }
}

TEST(ScalerViewsRoutines, ChartRemapPaintsPositionsItCannotRead) {
    const int w = 12, h = 10;
    I420 src = randomI420(w, h), dst(w, h, 7);
    std::vector<float> map = shiftChart(w, h, 0, 0);
    // NaN, values far outside the picture and infinity each name a position that cannot be read.
    const float unreadable[] = {std::nanf(""), 1e30f, -1e30f, -1e7f, INFINITY};
    // Only the x of pixels (4, 4) to (4, 8) is replaced; their y stays 4.
    for (size_t k = 0; k < std::size(unreadable); ++k) map[2 * (4 * w + 4 + k)] = unreadable[k];
    InterpolationDefisheye(map.data(), src.bytes.data(), dst.bytes.data(), w, h, w, h);
    for (size_t k = 0; k < std::size(unreadable); ++k) EXPECT_EQ(dst.Y().at<uint8_t>(4, 4 + int(k)), 40) << k;
    // Chroma sample (2, 2) covers luma rows 4..5 and columns 4..5, including the unreadable pixel
    // at (4, 4).
    EXPECT_EQ(dst.U().at<uint8_t>(2, 2), 0);

    // An odd-sized destination has no chroma sample under its last row or
    // column: the buffer ends where its planes do.
    const int ow = 9, oh = 7;
    // 9 x 7 needs 63 * 3 / 2 = 94 bytes by integer division; the 16 bytes after them are a 0xEE
    // guard.
    std::vector<unsigned char> odd(ow * oh * 3 / 2 + 16, 0xEE);
    const std::vector<float> oddMap = shiftChart(ow, oh, 2, 2);
    // The source is the 12 x 10 picture from above while the destination is 9 x 7, so the source
    // size is passed apart from the chart size.
    InterpolationDefisheye(oddMap.data(), src.bytes.data(), odd.data(), w, h, ow, oh);
    // Every guard byte must still hold 0xEE.
    for (size_t k = ow * oh * 3 / 2; k < odd.size(); ++k) EXPECT_EQ(odd[k], 0xEE) << k;
}

TEST(ScalerViewsRoutines, FloatResizeFollowsALinearRamp) {
    // A ramp of 2x + 3y + 40c lets each output be predicted from its source position.
    const int srcW = 50, srcH = 30, dstW = 23, dstH = 17;
    std::vector<float> src(srcW * srcH * 3);
    for (int y = 0; y < srcH; ++y)
        for (int x = 0; x < srcW; ++x)
            for (int c = 0; c < 3; ++c) src[(y * srcW + x) * 3 + c] = 2.0f * x + 3.0f * y + 40.0f * c;
    std::vector<float> dst(dstW * dstH * 3, -1);
    resize_floatImg(src.data(), srcW * 3, srcW, srcH, dst.data(), srcW * 3, dstW, dstH, 3);
    for (int i = 0; i < dstH; ++i) {
        for (int j = 0; j < dstW; ++j) {
            // Output (i, j) samples from source position ((j + 1) / dstW * (srcW - 1.001), (i + 1)
            // / dstH * (srcH - 1.001)); the last row i = 16 lands at y = 28.999.
            const double sy = (i + 1.0) / dstH * (srcH - 1.001), sx = (j + 1.0) / dstW * (srcW - 1.001);
            for (int c = 0; c < 3; ++c) {
                const float v = dst[(i * dstW + j) * 3 + c];
                // The ramp reaches 2 * 49 + 3 * 29 + 80 = 265 in channel 2, so the expected value
                // is capped at 255.
                const double expected = std::min(255.0, 2 * sx + 3 * sy + 40 * c);
                // The resize must write whole numbers, not fractions.
                EXPECT_EQ(v, std::floor(v)) << "whole values";
                EXPECT_NEAR(v, expected, 2.0) << i << "," << j << "," << c;
            }
        }
    }
    // One channel: rows of dstW floats; values are clamped into 0 .. 255.
    std::vector<float> flat(srcW * srcH * 3, 300.0f), one(dstW * dstH, -1);
    // A source of 300 everywhere must come out as 255.
    resize_floatImg(flat.data(), srcW * 3, srcW, srcH, one.data(), srcW * 3, dstW, dstH, 1);
    for (float v : one) EXPECT_EQ(v, 255);
    std::fill(flat.begin(), flat.end(), -20.0f);
    // A source of -20 everywhere must come out as 0.
    resize_floatImg(flat.data(), srcW * 3, srcW, srcH, one.data(), srcW * 3, dstW, dstH, 1);
    for (float v : one) EXPECT_EQ(v, 0);
    // A source of one column has no neighbour to read: nothing is written.
    std::vector<float> untouched(4, -1);
    // srcW is 1 here.
    resize_floatImg(flat.data(), 3, 1, srcH, untouched.data(), 3, 2, 2, 1);
    for (float v : untouched) EXPECT_EQ(v, -1);
}

}  // namespace
