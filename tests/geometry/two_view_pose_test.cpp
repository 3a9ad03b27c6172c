// Two-view pose against ground truth from analytically projected points (and
// against OpenCV's solver run on plain pinhole projections), its refusals,
// pair thinning, and the Euler angle conversions against cv::Rodrigues.
#include "geometry/two_view_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>

namespace {

// Multiplying radians by this gives degrees and dividing degrees by it gives radians; for example
// 0.1 rad times 57.2958 is 5.73 degrees.
constexpr double kDegrees = 180 / CV_PI;

// ---- Relative pose ----------------------------------------------------------

struct TwoCameras {
    // Maps a point from the first camera's frame into the second's, as makeTwoCameras does with Q
    // = R * P + t.
    cv::Matx33d R;  // second camera frame = R * first camera frame + t
    cv::Vec3d t;
    std::vector<cv::Vec3d> first;   // the points in the first camera's frame
    std::vector<cv::Vec3d> second;  // and in the second's
};

// The cosine is capped at 1 so that rounding on parallel vectors cannot push it just past 1 and
// make acos return NaN.
double angleBetween(const cv::Vec3d& a, const cv::Vec3d& b) {
    return std::acos(std::min(1.0, a.dot(b) / (cv::norm(a) * cv::norm(b))));
}

// A random direction within maxDegrees of forward (+z).
cv::Vec3d directionNearForward(std::mt19937& random, double maxDegrees) {
    // Rejection sampling: x and y are drawn in [-1, 1] with z fixed at 1, so no sample is more
    // than about 54.7 degrees from +z. A limit of 90 therefore accepts the first draw, while a
    // limit of 50 rejects the outer corners.
    std::uniform_real_distribution<double> unit(-1, 1);
    for (;;) {
        const cv::Vec3d d(unit(random), unit(random), 1);
        if (angleBetween(d, {0, 0, 1}) * kDegrees <= maxDegrees) return d / cv::norm(d);
    }
}

cv::Matx33d rotationAbout(cv::Vec3d axis, double degrees) {
    // The Rodrigues vector is the unit axis scaled by the angle in radians; for example 10 degrees
    // gives a vector of length 0.1745.
    cv::Matx33d R;
    cv::Rodrigues(axis / cv::norm(axis) * (degrees / kDegrees), R);
    return R;
}

// 200 points 2 to 6 m away within 50 degrees of both forward axes; the
// second camera is turned by 10 degrees and moved 0.3 m.
TwoCameras makeTwoCameras(unsigned seed) {
    // Every draw comes from this generator, so the same seed always gives the same cameras and
    // points.
    std::mt19937 random(seed);
    TwoCameras cameras;
    cameras.R = rotationAbout(directionNearForward(random, 90), 10);
    cameras.t = directionNearForward(random, 90) * 0.3;
    std::uniform_real_distribution<double> distance(2, 6);
    // P is within 50 degrees of the first camera's forward axis by construction. Q is kept only if
    // it is also within 50 degrees of the second camera's forward axis, and the loop keeps drawing
    // until 200 pairs pass.
    while (cameras.first.size() < 200) {
        const cv::Vec3d P = directionNearForward(random, 50) * distance(random);
        const cv::Vec3d Q = cameras.R * P + cameras.t;
        if (angleBetween(Q, {0, 0, 1}) * kDegrees > 50) continue;
        cameras.first.push_back(P);
        cameras.second.push_back(Q);
    }
    return cameras;
}

// The panorama pixel of a camera-frame point on a 2000 x 1000 panorama:
// polar angle from straight down, azimuth from +x towards +z, forward on the
// middle column.
cv::Point2f panoramaPixel(const cv::Vec3d& P) {
    const cv::Vec3d ray = P / cv::norm(P);
    // Straight down (+y) has polar 0 and lands on row 1000, the horizon lands on row 500, and
    // straight up lands on row 0.
    const double polar = std::acos(ray[1]);
    // Forward (+z) has azimuth pi/2 and lands on column 1000, +x lands on column 1500 and -x on
    // column 500. The points of makeTwoCameras stay near column 1000, so they never reach the wrap
    // at the edges.
    const double azimuth = std::atan2(ray[2], ray[0]);
    return cv::Point2f(static_cast<float>(1000 - (azimuth - CV_PI / 2) * 1000 / CV_PI),
                       static_cast<float>(1000 - polar * 1000 / CV_PI));
}

std::vector<cv::Point2f> panoramaPixels(const std::vector<cv::Vec3d>& points, double noise, std::mt19937& random) {
    // Noise is the standard deviation in pixels. Jitter is drawn only when the noise is positive,
    // so exact runs do not advance the generator, and noisy runs draw x before y for each point in
    // order.
    std::normal_distribution<double> jitter(0, noise);
    std::vector<cv::Point2f> pixels;
    for (const cv::Vec3d& P : points) {
        const cv::Point2f exact = panoramaPixel(P);
        pixels.emplace_back(static_cast<float>(exact.x + (noise > 0 ? jitter(random) : 0)),
                            static_cast<float>(exact.y + (noise > 0 ? jitter(random) : 0)));
    }
    return pixels;
}

fish2commView_T poseView() {
    // jwWidth and jwHeight match the 2000 x 1000 panorama of panoramaPixel, and focal with the
    // 1000 x 1000 view matches the pinhole projection of pinholePixels.
    fish2commView_T view;
    view.jwWidth = 2000;
    view.jwHeight = 1000;
    view.lonScale = 1;
    view.focal = 300;
    view.viewWidth = 1000;
    view.viewHeight = 1000;
    return view;
}

struct PoseError {
    double rotationDegrees;
    // A two-view pose fixes translation only up to sign, so an angle of 178 degrees to the truth
    // counts as 2.
    double translationDegrees;  // sign-free
};

PoseError poseError(const TwoCameras& truth, const cv::Mat& R, const cv::Mat& t) {
    // This product is the identity when R equals the truth. The length of its Rodrigues vector is
    // the remaining turn; for example 0.0035 rad reads as 0.2 degrees.
    const cv::Matx33d difference = cv::Matx33d(R) * truth.R.t();
    cv::Vec3d axisAngle;
    cv::Rodrigues(difference, axisAngle);
    const double between = angleBetween(cv::Vec3d(t), truth.t) * kDegrees;
    return {cv::norm(axisAngle) * kDegrees, std::min(between, 180 - between)};
}

void expectCloseToTruth(const TwoCameras& truth, const cv::Mat& R, const cv::Mat& t, const char* what) {
    // Shapes are asserted first so that poseError never converts a matrix of the wrong size. A
    // failed ASSERT returns only from this helper, and the caller carries on.
    ASSERT_EQ(R.size(), cv::Size(3, 3)) << what;
    ASSERT_EQ(t.size(), cv::Size(1, 3)) << what;
    const PoseError error = poseError(truth, R, t);
    EXPECT_LT(error.rotationDegrees, 0.5) << what;
    EXPECT_LT(error.translationDegrees, 3) << what;
}

TEST(EquirectPoseRelative, RecoversTheTruthFromExactAndNoisyPanoramaPoints) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const TwoCameras truth = makeTwoCameras(seed);
        for (double noise : {0.0, 0.5}) {
            // The generator is reseeded for each noise level, so the left list takes the first
            // jitter draws and the right list the next ones, identically on every run.
            std::mt19937 random(seed + 100);
            std::vector<cv::Point2f> left = panoramaPixels(truth.first, noise, random);
            std::vector<cv::Point2f> right = panoramaPixels(truth.second, noise, random);
            fish2commView_T view = poseView();
            cv::Mat R, t;
            ASSERT_TRUE(pose_estimation_2d2dReld(left, right, 0, view, R, t)) << seed << " " << noise;
            expectCloseToTruth(truth, R, t, noise > 0 ? "noisy" : "exact");
        }
    }
}

// Pixels of the points in a pinhole view of focal 300 centred on (500, 500).
std::vector<cv::Point2f> pinholePixels(const std::vector<cv::Vec3d>& points) {
    std::vector<cv::Point2f> pixels;
    // All points lie within 50 degrees of forward, so P[2] is positive and the division puts each
    // point in front of the view.
    for (const cv::Vec3d& P : points)
        pixels.emplace_back(static_cast<float>(500 + 300 * P[0] / P[2]), static_cast<float>(500 + 300 * P[1] / P[2]));
    return pixels;
}

TEST(EquirectPoseRelative, OpenCVOnPinholeProjectionsAgrees) {
    const TwoCameras truth = makeTwoCameras(1);
    const std::vector<cv::Point2f> left = pinholePixels(truth.first), right = pinholePixels(truth.second);
    const cv::Matx33d camera(300, 0, 500, 0, 300, 500, 0, 0, 1);
    // RANSAC with 0.999 confidence and a 1 px threshold. The essential matrix then goes to
    // recoverPose, whose R and t serve as a second reference for the panorama solver below.
    const cv::Mat E = cv::findEssentialMat(left, right, camera, cv::RANSAC, 0.999, 1.0);
    cv::Mat R, t;
    cv::recoverPose(E, left, right, camera, R, t);
    expectCloseToTruth(truth, R, t, "OpenCV on pinhole points");

    std::mt19937 random(0);
    std::vector<cv::Point2f> panoLeft = panoramaPixels(truth.first, 0, random);
    std::vector<cv::Point2f> panoRight = panoramaPixels(truth.second, 0, random);
    fish2commView_T view = poseView();
    cv::Mat ourR, ourT;
    ASSERT_TRUE(pose_estimation_2d2dReld(panoLeft, panoRight, 0, view, ourR, ourT));
    EXPECT_LT(cv::norm(ourR, R, cv::NORM_INF), 0.01);
    // The translation is compared with both signs because either sign describes the same pose.
    EXPECT_LT(std::min(cv::norm(ourT - t), cv::norm(ourT + t)), 0.05);
}

// Wider than high, so that the principal point (600, 400) differs from its
// mirror image (400, 600).
TEST(EquirectPoseRelative, AWideViewRecoversTheTruthToo) {
    const TwoCameras truth = makeTwoCameras(1);
    std::mt19937 random(0);
    std::vector<cv::Point2f> left = panoramaPixels(truth.first, 0, random);
    std::vector<cv::Point2f> right = panoramaPixels(truth.second, 0, random);
    fish2commView_T view = poseView();
    // The principal point is taken here as the view centre, (600, 400).
    view.viewWidth = 1200;
    view.viewHeight = 800;
    cv::Mat R, t;
    ASSERT_TRUE(pose_estimation_2d2dReld(left, right, 0, view, R, t));
    expectCloseToTruth(truth, R, t, "1200 x 800 view");
}

TEST(EquirectPoseRelative, OffsetShiftsTheSecondList) {
    const TwoCameras truth = makeTwoCameras(4);
    std::mt19937 random(0);
    std::vector<cv::Point2f> left = panoramaPixels(truth.first, 0, random);
    std::vector<cv::Point2f> right = panoramaPixels(truth.second, 0, random);
    // Every right-hand row is moved down 37 px. Passing 37 as the offset must undo this, giving
    // the unshifted result to within 1e-9.
    std::vector<cv::Point2f> lowered = right;
    for (cv::Point2f& p : lowered) p.y += 37;
    fish2commView_T view = poseView();
    cv::Mat R, t, loweredR, loweredT;
    ASSERT_TRUE(pose_estimation_2d2dReld(left, right, 0, view, R, t));
    ASSERT_TRUE(pose_estimation_2d2dReld(left, lowered, 37, view, loweredR, loweredT));
    expectCloseToTruth(truth, loweredR, loweredT, "offset 37");
    EXPECT_LT(cv::norm(loweredR, R, cv::NORM_INF), 1e-9);
    EXPECT_LT(cv::norm(loweredT, t, cv::NORM_INF), 1e-9);
}

TEST(EquirectPoseRelative, RefusalsLeaveRAndTAlone) {
    const TwoCameras truth = makeTwoCameras(5);
    std::mt19937 random(0);
    const std::vector<cv::Point2f> left = panoramaPixels(truth.first, 0, random);
    const std::vector<cv::Point2f> right = panoramaPixels(truth.second, 0, random);
    struct Case {
        const char* name;
        std::vector<cv::Point2f> left, right;
    };
    std::vector<Case> cases = {
        {"four convertible matches", {left.begin(), left.begin() + 4}, {right.begin(), right.begin() + 4}},
        {"no matches", {}, {}},
        {"all points equal", std::vector<cv::Point2f>(200, left[0]), std::vector<cv::Point2f>(200, right[0])},
        {"unequal lengths", left, {right.begin(), right.end() - 1}},
        {"all behind the view", std::vector<cv::Point2f>(200, {0, 500}), std::vector<cv::Point2f>(200, {1999, 500})},
    };
    // Four good matches among many that fall behind the view.
    Case fourAmongBehind{"four convertible among points behind", left, right};
    // Points 4 onwards are moved to columns 14 to 209, far from the forward column 1000, which
    // leaves only the first four matches usable.
    for (size_t i = 4; i < fourAmongBehind.left.size(); i++) fourAmongBehind.left[i].x = 10 + i;
    cases.push_back(fourAmongBehind);
    for (Case& c : cases) {
        fish2commView_T view = poseView();
        // R and t are given a shape and type that no pose would have, filled with 7 and 9. keptR
        // and keptT share their buffers, so comparing data pointers detects a reallocation, and
        // the values detect an overwrite.
        cv::Mat R = cv::Mat::ones(2, 2, CV_8UC1) * 7, t = cv::Mat::ones(1, 1, CV_8UC1) * 9;
        const cv::Mat keptR = R, keptT = t;
        bool result = true;
        EXPECT_NO_THROW(result = pose_estimation_2d2dReld(c.left, c.right, 0, view, R, t)) << c.name;
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(R.data, keptR.data) << c.name;
        EXPECT_EQ(t.data, keptT.data) << c.name;
        EXPECT_EQ(R.at<uchar>(1, 1), 7) << c.name;
        EXPECT_EQ(t.at<uchar>(0, 0), 9) << c.name;
    }
}

// ---- Pair thinning ----------------------------------------------------------

TEST(EquirectPoseFilter, KeepsPairsAtLeastMinDistApart) {
    struct Case {
        const char* name;
        std::vector<cv::Point2f> a;
        int minDist;
        std::vector<int> kept;  // indices of the kept pairs
    };
    // Pairs are kept greedily in order: a pair is kept only if its point in a is at least minDist
    // from every point already kept. In the worked example, (5, 0) is 5 from (0, 0) and is
    // dropped, while (20, 0) is 20 away and is kept.
    const Case cases[] = {
        {"worked example", {{0, 0}, {5, 0}, {20, 0}}, 10, {0, 2}},
        {"exactly minDist apart is kept", {{0, 0}, {10, 0}, {0, 10}}, 10, {0, 1, 2}},
        {"near any kept point, not only the last", {{0, 0}, {30, 0}, {3, 4}, {60, 0}}, 10, {0, 1, 3}},
        {"minDist 0 keeps everything", {{1, 1}, {1, 1}, {1, 1}}, 0, {0, 1, 2}},
        {"a single pair", {{4, 4}}, 10, {0}},
    };
    for (const Case& c : cases) {
        std::vector<cv::Point2f> a = c.a, b;
        // Each b point records its original index as x = 100 + i, so the test can check that b is
        // thinned at the same indices as a.
        for (size_t i = 0; i < a.size(); i++) b.emplace_back(100.0f + i, 0.0f);
        FilterVector(a, b, c.minDist);
        ASSERT_EQ(a.size(), c.kept.size()) << c.name;
        ASSERT_EQ(b.size(), c.kept.size()) << c.name;
        for (size_t k = 0; k < c.kept.size(); k++) {
            EXPECT_EQ(a[k], c.a[c.kept[k]]) << c.name;
            EXPECT_EQ(b[k], cv::Point2f(100.0f + c.kept[k], 0.0f)) << c.name;
        }
    }
}

TEST(EquirectPoseFilter, EmptyAndUnequalListsAreLeftAlone) {
    // With an empty list there is nothing to thin. With lists of unequal length both are expected
    // back untouched rather than cut to a common length.
    std::vector<cv::Point2f> a, b;
    FilterVector(a, b, 10);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    a = {{0, 0}, {1, 0}, {2, 0}};
    b = {{0, 0}, {1, 0}};
    FilterVector(a, b, 10);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(b.size(), 2u);
}

// ---- Rotations --------------------------------------------------------------

// Rz * Ry * Rx composed from cv::Rodrigues of the three axes.
cv::Mat composedRotation(const cv::Vec3d& radians) {
    cv::Mat Rx, Ry, Rz;
    cv::Rodrigues(cv::Vec3d(radians[0], 0, 0), Rx);
    cv::Rodrigues(cv::Vec3d(0, radians[1], 0), Ry);
    cv::Rodrigues(cv::Vec3d(0, 0, radians[2]), Rz);
    // With this order, x is applied first to a column vector, then y, then z; the Euler
    // conversions are checked against it.
    return Rz * Ry * Rx;
}

TEST(EquirectPoseRotation, IsRotationMatrix) {
    cv::Mat identity = cv::Mat::eye(3, 3, CV_64F);
    EXPECT_TRUE(isRotationMatrix(identity));
    cv::Mat scaledRow = identity.clone();
    // Scaling a single row by 1.01 is enough to break orthonormality.
    scaledRow.row(1) *= 1.01;
    EXPECT_FALSE(isRotationMatrix(scaledRow));
    cv::Mat turned = composedRotation({0.4, -1.1, 2.5});
    EXPECT_TRUE(isRotationMatrix(turned));
    cv::Mat wrongShape = cv::Mat::eye(4, 4, CV_64F), empty;
    EXPECT_FALSE(isRotationMatrix(wrongShape));
    EXPECT_FALSE(isRotationMatrix(empty));
}

TEST(EquirectPoseRotation, WorkedExampleInDegrees) {
    // The angles go in as radians and come back in degrees: 0.1, 0.2 and 0.3 rad are 5.73, 11.46
    // and 17.19 degrees.
    cv::Mat R = composedRotation({0.1, 0.2, 0.3});
    const cv::Vec3f degrees = rotationMatrixToEulerAngles(R);
    EXPECT_NEAR(degrees[0], 5.73, 0.005);
    EXPECT_NEAR(degrees[1], 11.46, 0.005);
    EXPECT_NEAR(degrees[2], 17.19, 0.005);
}

TEST(EquirectPoseRotation, AnglesAndMatricesAgreeWithRodriguesBothWays) {
    std::mt19937 random(27);
    // y is kept within 80 degrees so that it stays clear of gimbal lock and each matrix has a
    // single set of angles. x and z range over the full circle.
    std::uniform_real_distribution<double> anyAngle(-CV_PI, CV_PI), tilt(-80 / kDegrees, 80 / kDegrees);
    for (int i = 0; i < 200; i++) {
        const cv::Vec3f radians(static_cast<float>(anyAngle(random)), static_cast<float>(tilt(random)),
                                static_cast<float>(anyAngle(random)));
        cv::Vec3f theta = radians;
        const cv::Mat R = eulerAnglesToRotationMatrix(theta);
        // eulerAnglesToRotationMatrix is expected to return single precision, so it is widened
        // before the comparison.
        ASSERT_EQ(R.type(), CV_32FC1);
        cv::Mat expected = composedRotation(radians);
        cv::Mat R64;
        R.convertTo(R64, CV_64F);
        EXPECT_LT(cv::norm(R64, expected, cv::NORM_INF), 1e-6) << i;

        const cv::Vec3f degrees = rotationMatrixToEulerAngles(expected);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(degrees[k], radians[k] * kDegrees, 1e-3) << i << " " << k;
    }
}

TEST(EquirectPoseRotation, QuarterTurnAboutYIsGimbalLockWithZZero) {
    // At y = 90 degrees only x - z is fixed; the turn is given to x.
    for (const cv::Vec3d radians : {cv::Vec3d(0, CV_PI / 2, 0), cv::Vec3d(0.2, CV_PI / 2, 0.3)}) {
        cv::Mat R = composedRotation(radians);
        const cv::Vec3f degrees = rotationMatrixToEulerAngles(R);
        // For (0.2, pi/2, 0.3), z reads exactly 0 and x reads 0.2 - 0.3 = -0.1 rad, which is -5.73
        // degrees.
        EXPECT_EQ(degrees[2], 0) << radians;
        EXPECT_NEAR(degrees[1], 90, 1e-3) << radians;
        EXPECT_NEAR(degrees[0], (radians[0] - radians[2]) * kDegrees, 1e-3) << radians;
        // Rebuilding from the reported x and y with z set to 0 must give the same matrix, which
        // shows that nothing is lost in the lock.
        cv::Vec3f back(static_cast<float>(degrees[0] / kDegrees), static_cast<float>(degrees[1] / kDegrees), 0);
        cv::Mat rebuilt;
        eulerAnglesToRotationMatrix(back).convertTo(rebuilt, CV_64F);
        EXPECT_LT(cv::norm(rebuilt, R, cv::NORM_INF), 1e-5) << radians;
    }
}

TEST(EquirectPoseRotation, JustOffGimbalLockKeepsAllThreeAngles) {
    // y 0.006 degrees short of 90: sy is 1e-4, well above the lock's 1e-6.
    const cv::Vec3d radians(0.2, CV_PI / 2 - 1e-4, 0.3);
    cv::Mat R = composedRotation(radians);
    const cv::Vec3f degrees = rotationMatrixToEulerAngles(R);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(degrees[k], radians[k] * kDegrees, 1e-3) << k;
}

TEST(EquirectPoseRotation, FloatFormAgreesWithTheDoubleForm) {
    for (const cv::Vec3d radians : {cv::Vec3d(0.1, 0.2, 0.3), cv::Vec3d(-2, 1.2, 3), cv::Vec3d(0, CV_PI / 2, 0)}) {
        cv::Mat R = composedRotation(radians);
        const cv::Vec3f fromDouble = rotationMatrixToEulerAngles(R);
        // The float form must accept both single and double matrices and match the double form
        // within 1e-3 degrees, including in the locked case.
        for (int type : {CV_32F, CV_64F}) {
            cv::Mat converted;
            R.convertTo(converted, type);
            const cv::Vec3f fromAny = rotationMatrixToEulerAngles_float(converted);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(fromAny[k], fromDouble[k], 1e-3) << radians << " " << type;
        }
    }
}

TEST(EquirectPoseRotation, MatricesOfAnotherShapeGiveZero) {
    cv::Mat twoByTwo = cv::Mat::eye(2, 2, CV_64F), threeByFour = cv::Mat::ones(3, 4, CV_64F), empty;
    cv::Mat threeChannels(3, 3, CV_64FC3, cv::Scalar::all(0.5));
    // A matrix that is not 3 x 3 with a single channel gives the zero vector in both forms instead
    // of failing.
    for (cv::Mat* R : {&twoByTwo, &threeByFour, &empty, &threeChannels}) {
        EXPECT_EQ(rotationMatrixToEulerAngles(*R), cv::Vec3f(0, 0, 0));
        EXPECT_EQ(rotationMatrixToEulerAngles_float(*R), cv::Vec3f(0, 0, 0));
    }
}

}  // namespace
