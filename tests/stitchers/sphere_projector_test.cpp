// Sphere projector, sphere warp and levelling bodies against OpenCV's
// spherical warper and the test's own remap; matrix and mask utilities.
#include "stitchers/sphere_projector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include "stitchers/stitchers_api.h"
#include "testsupport/serial_opencv_under_tsan.h"

namespace {

// Float camera matrix with the same focal on both axes. setCameraParams rejects a CV_64F matrix,
// as the shape test below shows.
cv::Mat cameraMatrix(float focal, float cx, float cy) {
    return (cv::Mat_<float>(3, 3) << focal, 0, cx, 0, focal, cy, 0, 0, 1);
}

// Rodrigues vector in radians. The result is converted to CV_32F because that is the type the
// projector and OpenCV's float warper take.
cv::Mat rotation(double rx, double ry, double rz) {
    cv::Mat r;
    cv::Rodrigues(cv::Vec3d(rx, ry, rz), r);
    r.convertTo(r, CV_32F);
    return r;
}

// Zero translation. Unlike OpenCV's projector, the scale is passed to setCameraParams rather than
// set as a field afterwards.
ProjectorReld makeProjector(float scale, const cv::Mat& K, const cv::Mat& R) {
    ProjectorReld p{};
    p.setCameraParams(scale, K, R, cv::Mat::zeros(3, 1, CV_32F));
    return p;
}

// A smooth colour picture: no detail finer than a tenth of its size. Read
// as a panorama it is a picture of a sphere: its first and last rows (the
// poles) are single colours.
cv::Mat smoothPicture(cv::Size size) {
    cv::Mat m(size, CV_8UC3);
    for (int r = 0; r < size.height; ++r)
        for (int c = 0; c < size.width; ++c) {
            // v runs from 0 at row 0 to pi at the last row, so sin v = 0 and cos v = ±1 there:
            // each pole row is one colour. u stops one step short of 2 pi, so the last column
            // joins the first without a jump.
            const double u = 2 * CV_PI * c / size.width, v = CV_PI * r / (size.height - 1);
            const double s = std::sin(v);
            // Channels stay inside 0..255 anyway. For example, the largest first channel is 128 +
            // 30 = 158 and the smallest third is 90 - 25 = 65.
            m.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(128 + 30 * s * std::sin(u)),
                                              cv::saturate_cast<uchar>(110 + 12 * std::cos(v) + 20 * s * std::cos(u)),
                                              cv::saturate_cast<uchar>(90 + 25 * std::sin(2 * u) * s * s));
        }
    return m;
}

// Warps through sphere12InterpInvoker over the given sphere rectangle.
void warpToSphere(ProjectorReld& p, cv::Rect sphere, cv::Mat& src, cv::Mat& mask, cv::Mat& warped,
                  cv::Mat& warpedMask) {
    // The outputs are created but not cleared, so every pixel must be written by the invoker; the
    // behind-camera test relies on it writing black and zero. The range is output rows, which
    // parallel_for_ may split across threads.
    cv::Point corner = sphere.tl();
    warped.create(sphere.size(), CV_8UC3);
    warpedMask.create(sphere.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, sphere.height),
                      sphere12InterpInvoker(&p, &corner, &src, &warped, &mask, &warpedMask));
}

// The sphere warp of a picture over the rectangle OpenCV's spherical warper
// chooses, with that warper's maps as the reference.
struct SphereWarp {
    cv::Rect roi;
    cv::Mat xmap, ymap, warped, warpedMask;
};

SphereWarp warpLikeOpenCv(float scale, const cv::Mat& K, const cv::Mat& R, cv::Mat& src, cv::Mat& mask) {
    SphereWarp w;
    cv::detail::SphericalWarper warper(scale);
    // The same roi returned by buildMaps is handed to our warp, so pixel (r, c) of our output and
    // of OpenCV's maps stand for the same sphere point.
    w.roi = warper.buildMaps(src.size(), K, R, w.xmap, w.ymap);
    ProjectorReld p = makeProjector(scale, K, R);
    warpToSphere(p, w.roi, src, mask, w.warped, w.warpedMask);
    return w;
}

// Compares on a grid of sphere points, with u in -900..900 by 37.5 and v in 50..900 by 41.25. The
// tolerance is relative: an expected x of 200 allows 0.201.
TEST(SphereSixProjector, MapBackwardMatchesOpenCvSphericalProjector) {
    const cv::Mat K = cameraMatrix(300, 160, 120);
    const cv::Mat R = rotation(0.2, -0.7, 0.1);
    const ProjectorReld ours = makeProjector(300, K, R);
    cv::detail::SphericalProjector theirs;
    theirs.setCameraParams(K, R, cv::Mat::zeros(3, 1, CV_32F));
    // OpenCV's SphericalProjector keeps scale as a public field, set separately from the camera
    // parameters.
    theirs.scale = 300;
    for (float u = -900; u <= 900; u += 37.5f)
        for (float v = 50; v <= 900; v += 41.25f) {
            float x, y, ex, ey;
            ours.mapBackward(u, v, x, y);
            theirs.mapBackward(u, v, ex, ey);
            ASSERT_NEAR(x, ex, 1e-3f * (1 + std::fabs(ex))) << u << "," << v;
            ASSERT_NEAR(y, ey, 1e-3f * (1 + std::fabs(ey))) << u << "," << v;
        }
}

// Three bad inputs: a double K, a 2 x 3 R and a 2 x 2 T. Each must raise a StsAssert from
// setCameraParams. The last call shows that a 1 x 3 row vector T passes.
TEST(SphereSixProjector, WrongMatrixShapesRaiseOpenCvAssertion) {
    ProjectorReld p{};
    const cv::Mat K = cameraMatrix(1, 0, 0), R = cv::Mat::eye(3, 3, CV_32F), T = cv::Mat::zeros(1, 3, CV_32F);
    const cv::Mat doubleK = cv::Mat::eye(3, 3, CV_64F), wrongT = cv::Mat::zeros(2, 2, CV_32F);
    for (auto [k, r, t] :
         {std::tuple{doubleK, R, T}, std::tuple{K, cv::Mat(R.rowRange(0, 2)), T}, std::tuple{K, R, wrongT}}) {
        try {
            p.setCameraParams(1, k, r, t);
            FAIL() << "accepted a wrong shape";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.func, "setCameraParams");
        }
    }
    EXPECT_NO_THROW(p.setCameraParams(1, K, R, T));
}

// With the identity rotation, u = pi x scale is longitude pi, straight behind the camera;
// mapBackward marks it with (-1, -1).
TEST(SphereSixProjector, PointBehindCameraGivesMinusOneAndBlackMaskedPixel) {
    const ProjectorReld forward = makeProjector(100, cameraMatrix(100, 50, 40), cv::Mat::eye(3, 3, CV_32F));
    float x = 0, y = 0;
    // u = pi x scale looks straight backwards; the equator is v = pi / 2 x scale.
    forward.mapBackward(static_cast<float>(CV_PI * 100), static_cast<float>(CV_PI / 2 * 100), x, y);
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);

    // A copy, because warpToSphere takes a non-const projector. A 10 x 10 sphere patch centred
    // behind the camera must come out with an all-zero mask and black pixels.
    ProjectorReld p = forward;
    cv::Mat src(80, 100, CV_8UC3, cv::Scalar(200, 150, 100)), mask(80, 100, CV_8U, cv::Scalar(255));
    cv::Mat warped, warpedMask;
    const cv::Rect behind(static_cast<int>(CV_PI * 100) - 5, static_cast<int>(CV_PI / 2 * 100) - 5, 10, 10);
    warpToSphere(p, behind, src, mask, warped, warpedMask);
    EXPECT_EQ(cv::countNonZero(warpedMask), 0);
    EXPECT_EQ(cv::norm(warped, cv::NORM_INF), 0.0);
}

TEST(SphereSixProjector, WarpMatchesRemapThroughOpenCvSphericalWarperMaps) {
    const cv::Mat K = cameraMatrix(120, 80, 60), R = rotation(0.05, 0.3, -0.05);
    cv::Mat src = smoothPicture({160, 120});
    cv::Mat mask(src.size(), CV_8U);
    // A random mask makes each pixel's mask check meaningful; a flat mask would pass with any
    // source position.
    cv::randu(mask, 0, 256);
    const auto [roi, xmap, ymap, warped, warpedMask] = warpLikeOpenCv(120, K, R, src, mask);

    cv::Mat expected;
    cv::remap(src, expected, xmap, ymap, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    int inside = 0;
    for (int r = 0; r < roi.height; ++r)
        for (int c = 0; c < roi.width; ++c) {
            const float x = xmap.at<float>(r, c), y = ymap.at<float>(r, c);
            // Positions past -1 or past the last column or row count as outside the picture. There
            // both the mask and the colour must be zero.
            const bool in = x > -1 && y > -1 && x < src.cols && y < src.rows;
            if (!in) {
                ASSERT_EQ(warpedMask.at<uchar>(r, c), 0);
                ASSERT_EQ(warped.at<cv::Vec3b>(r, c), cv::Vec3b(0, 0, 0));
                continue;
            }
            ++inside;
            // The mask is not interpolated: the value at the truncated position.
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            // Only positions more than 0.01 from an integer on both axes are checked. There, small
            // float differences from OpenCV's maps cannot change which pixel truncation picks.
            if (std::fabs(x - std::round(x)) > 1e-2 && std::fabs(y - std::round(y)) > 1e-2)
                ASSERT_EQ(warpedMask.at<uchar>(r, c), mask.at<uchar>(iy, ix)) << r << "," << c;
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(warped.at<cv::Vec3b>(r, c)[ch], expected.at<cv::Vec3b>(r, c)[ch], 2) << r << "," << c;
        }
    // At least a third of the rectangle must fall inside the picture, so the loop above checked a
    // real area.
    EXPECT_GT(inside, roi.area() / 3);
}

TEST(SphereSixProjector, LastColumnAndRowSampleThemselves) {
    // Black but for the last column and row: a sample anchored in them reads
    // only them (the missing neighbour is the pixel itself), so it is 160.
    cv::Mat src(4, 4, CV_8UC3, cv::Scalar::all(0));
    src.col(3).setTo(cv::Scalar::all(160));
    src.row(3).setTo(cv::Scalar::all(160));
    cv::Mat mask(4, 4, CV_8U, cv::Scalar(7));
    // Focal 4 against scale 400 gives each source pixel about 100 sphere pixels, so many samples
    // land inside the last column and row.
    const cv::Mat K = cameraMatrix(4, 2, 2), R = cv::Mat::eye(3, 3, CV_32F);
    const auto [roi, xmap, ymap, warped, warpedMask] = warpLikeOpenCv(400, K, R, src, mask);
    int anchoredAtEdge = 0;
    for (int r = 0; r < roi.height; ++r)
        for (int c = 0; c < roi.width; ++c) {
            const float x = xmap.at<float>(r, c), y = ymap.at<float>(r, c);
            // The windows keep 0.05 clear of whole positions, so a sample cannot sit on the
            // boundary between an edge pixel and its neighbour.
            const bool lastColumn = x > 3.05f && x < 3.95f && y > 0.05f && y < 3.95f;
            const bool lastRow = y > 3.05f && y < 3.95f && x > 0.05f && x < 3.95f;
            if (!lastColumn && !lastRow) continue;
            ++anchoredAtEdge;
            ASSERT_EQ(warped.at<cv::Vec3b>(r, c), cv::Vec3b(160, 160, 160)) << x << "," << y;
            ASSERT_EQ(warpedMask.at<uchar>(r, c), 7);
        }
    // More than 50 such samples are required, so the edge rule was exercised and not skipped.
    EXPECT_GT(anchoredAtEdge, 50);
}

TEST(SphereSixLevelling, IdentityReproducesPanoramaWithinOneLevel) {
    const cv::Mat pano = smoothPicture({400, 200});
    cv::Mat out(pano.size(), CV_8UC3, cv::Scalar::all(0));
    double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Levelling with the identity returns 0 and must give the panorama back, off by no more than
    // one level per channel.
    EXPECT_EQ(GyroCorrect_reld_12k_base_LM(pano, out, identity), 0);
    cv::Mat diff;
    cv::absdiff(out, pano, diff);
    double worst;
    cv::Point at;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst, nullptr, &at);
    EXPECT_LE(worst, 1.0) << "at row " << at.y << ", column " << at.x / 3;
}

// The test's own levelling: every output pixel's direction turned by R,
// the panorama sampled there by cv::remap.
cv::Mat levelByRemap(const cv::Mat& pano, cv::Size outSize, const cv::Matx33d& R) {
    cv::Mat xmap(outSize, CV_32F), ymap(outSize, CV_32F);
    for (int r = 0; r < outSize.height; ++r)
        for (int c = 0; c < outSize.width; ++c) {
            // theta is pi at row 0 and pi / 2 at the middle row. t runs from 3 pi / 2 at column 0
            // down to -pi / 2 at the last column.
            const double theta = CV_PI / 2 - CV_PI * (r - outSize.height / 2) / outSize.height;
            const double t = 3 * CV_PI / 2 - 2 * CV_PI * c / (outSize.width - 1);
            const cv::Vec3d q =
                R * cv::Vec3d(std::sin(theta) * std::cos(t), std::cos(theta), std::sin(theta) * std::sin(t));
            double lon = std::atan2(q[2], q[0]);      // (-pi, pi]
            // Moving lon into (-pi / 2, 3 pi / 2] puts 3 pi / 2 - lon in [0, 2 pi). So lon = 3 pi
            // / 2 maps to column 0, and lon just above -pi / 2 maps to nearly the last column.
            if (lon <= -CV_PI / 2) lon += 2 * CV_PI;  // (-pi / 2, 3 pi / 2]
            const double lat = std::acos(std::clamp(q[1], -1.0, 1.0));
            xmap.at<float>(r, c) = static_cast<float>((pano.cols - 1) * (3 * CV_PI / 2 - lon) / (2 * CV_PI));
            // lat = pi, with q pointing to y = -1, lands on row 0; lat = 0 lands on the last row.
            ymap.at<float>(r, c) = static_cast<float>((pano.rows - 1) * (CV_PI - lat) / CV_PI);
        }
    cv::Mat out;
    cv::remap(pano, out, xmap, ymap, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

TEST(SphereSixLevelling, KnownRotationMatchesOwnRemapWithin40dB) {
    const cv::Mat pano = smoothPicture({600, 300});
    cv::Mat rot;
    cv::Rodrigues(cv::Vec3d(0.15, 0.4, -0.1), rot);
    double R[9];
    // Copies the rotation row-major into the nine doubles the levelling takes.
    for (int i = 0; i < 9; ++i) R[i] = rot.at<double>(i / 3, i % 3);
    // The output is 500 x 250 against a 600 x 300 panorama, so resampling to another size is
    // covered too.
    cv::Mat out(cv::Size(500, 250), CV_8UC3);
    ASSERT_EQ(GyroCorrect_reld_12k_base_LM(pano, out, R), 0);
    const cv::Mat expected = levelByRemap(pano, out.size(), cv::Matx33d(R));
    // Leave out the first and last columns (the seam of the panorama).
    const cv::Rect inner(2, 0, out.cols - 4, out.rows);
    EXPECT_GE(cv::PSNR(out(inner), expected(inner)), 40.0);
}

TEST(SphereSixArccos, ArgumentsPastOneAreClampedAndTableIsExact) {
    // Arguments past ±1 are clamped, and NaN gives 0.
    EXPECT_EQ(arccosShun(1.0000001), 0.0);
    EXPECT_NEAR(arccosShun(-1.0000001), CV_PI, 1e-12);
    EXPECT_EQ(arccosShun(1e300), 0.0);
    EXPECT_EQ(arccosShun(std::numeric_limits<double>::quiet_NaN()), 0.0);
    // Every 997th entry of yacos must equal acos over 50000 equal steps of [-1, 1]. That is a step
    // of 4e-5 in the argument.
    for (int i = 0; i < kArccosTableSize; i += 997) EXPECT_DOUBLE_EQ(yacos[i], std::acos(2.0 * i / 50000 - 1));
    // Truncating lookup: within one table step of the true arccosine.
    for (double v = -0.99; v < 1; v += 0.0731) EXPECT_NEAR(arccosShun(v), std::acos(v), 5e-4) << v;
}

TEST(SphereSixArccos, ConcurrentFirstUseSeesAFullTable) {
    // Run under ThreadSanitizer by hand: first use from several threads.
    std::vector<std::thread> threads;
    std::vector<double> seen(8);
    // Eight threads call it at once, with arguments 0.5 down to -0.2.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&seen, t] { seen[t] = arccosShun(0.5 - 0.1 * t); });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_NEAR(seen[t], std::acos(0.5 - 0.1 * t), 5e-4);
}

// One entry of the identity is replaced by value; identity is the expected answer.
struct IdentityCase {
    int index;
    double value;
    bool identity;
};

class SphereSixIdentityMatrix : public testing::TestWithParam<IdentityCase> {};

// The cases put the bound at 1e-4 and keep it strict. Off by 1e-4 (1.0001, 0.9999, ±0.0001) is
// rejected, while off by 0.9e-4 is accepted, on the diagonal and off it.
TEST_P(SphereSixIdentityMatrix, BoundsAreStrict) {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m[GetParam().index] = GetParam().value;
    EXPECT_EQ(IsDanWeiMatrix(m), GetParam().identity);
}

INSTANTIATE_TEST_SUITE_P(SphereSixCases, SphereSixIdentityMatrix,
                         testing::Values(IdentityCase{0, 1.0, true}, IdentityCase{0, 1.0001, false},
                                         IdentityCase{4, 0.9999, false}, IdentityCase{8, 1.00009, true},
                                         IdentityCase{1, 0.0001, false}, IdentityCase{3, -0.0001, false},
                                         IdentityCase{7, 0.00009, true}, IdentityCase{6, -0.00009, true},
                                         IdentityCase{5, 0.5, false}));

TEST(SphereSixMasks, CountsCoverageAndMakesItVisible) {
    cv::Mat big(6, 8, CV_8U, cv::Scalar(0));
    const cv::Rect roi(10, 20, 8, 6);
    cv::Mat a(3, 4, CV_8U, cv::Scalar(255)), b(3, 4, CV_8U, cv::Scalar(1));
    b.at<uchar>(0, 0) = 0;
    // Offsets are in panorama coordinates, and roi starts at (10, 20), so this mask lands at
    // big(0, 0).
    AddAMask2BigMask(big, a, {10, 20}, roi);
    // b covers rows 1..3 and columns 2..5. Each nonzero pixel adds 1 whatever its value (1 here,
    // 255 in a), so b's zero leaves big(1, 2) at 1.
    AddAMask2BigMask(big, b, {12, 21}, roi);
    // A mask reaching past the panorama counts only inside it.
    AddAMask2BigMask(big, a, {16, 24}, roi);
    EXPECT_EQ(big.at<uchar>(0, 0), 1);
    EXPECT_EQ(big.at<uchar>(1, 2), 1);  // b's zero pixel
    EXPECT_EQ(big.at<uchar>(1, 3), 2);
    EXPECT_EQ(big.at<uchar>(3, 5), 1);
    EXPECT_EQ(big.at<uchar>(5, 7), 1);
    EXPECT_EQ(cv::sum(big)[0], 12 + 11 + 4);

    big.at<uchar>(0, 1) = 9;  // 270 keeps its low 8 bits
    // Each count is multiplied by 30 in 8 bits: 2 gives 60, and 9 gives 270 - 256 = 14.
    threshold_mask(big);
    EXPECT_EQ(big.at<uchar>(1, 3), 60);
    EXPECT_EQ(big.at<uchar>(0, 1), 14);
    cv::Mat wrong(2, 2, CV_16U);
    // Both functions reject a 16-bit mask with a cv::Exception.
    EXPECT_THROW(threshold_mask(wrong), cv::Exception);
    EXPECT_THROW(AddAMask2BigMask(big, wrong, {0, 0}, roi), cv::Exception);
}

}  // namespace
