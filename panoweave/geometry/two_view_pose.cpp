/* Two-view relative pose through a pinhole view, pair thinning and Euler
 * angle conversions. */
#include "geometry/two_view_pose.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>

namespace {

struct ViewMatches {
    std::vector<cv::Point2f> left;
    std::vector<cv::Point2f> right;
};

// Each right point is moved up by offset in y before conversion, and a pair is kept only when both
// of its points convert, so left[i] and right[i] stay matched. Indexing pointsRight by
// pointsLeft's index needs the two lists to be the same length; the caller checks this.
ViewMatches convertIntoView(std::vector<cv::Point2f>& pointsLeft, std::vector<cv::Point2f>& pointsRight, int offset,
                            fish2commView_T& view) {
    ViewMatches matches;
    for (size_t i = 0; i < pointsLeft.size(); i++) {
        cv::Point2f right(pointsRight[i].x, pointsRight[i].y - offset);
        cv::Point2f leftInView, rightInView;
        if (CvtFromjw2CommView(pointsLeft[i], view, leftInView) && CvtFromjw2CommView(right, view, rightInView)) {
            matches.left.push_back(leftInView);
            matches.right.push_back(rightInView);
        }
    }
    return matches;
}

// Takes the points by copy because it sorts them. Equality is exact, so {(1,2), (1,2), (3,4)}
// counts 2.
size_t distinctCount(std::vector<cv::Point2f> points) {
    const auto before = [](const cv::Point2f& p, const cv::Point2f& q) {
        return p.x < q.x || (p.x == q.x && p.y < q.y);
    };
    std::sort(points.begin(), points.end(), before);
    return static_cast<size_t>(std::unique(points.begin(), points.end()) - points.begin());
}

/* Five matches fix an essential matrix only when they are five different
 * points in both views; repeats of fewer points let the solver return an
 * arbitrary matrix as if it were a pose. */
bool enoughDistinctMatches(const ViewMatches& matches) {
    return distinctCount(matches.left) >= 5 && distinctCount(matches.right) >= 5;
}

/* R and t of the matches, or false; OpenCV's failures stay in here. */
bool solveRelativePose(const ViewMatches& matches, const fish2commView_T& view, cv::Mat& R, cv::Mat& t) {
    const cv::Point2d principalPoint(view.viewWidth / 2, view.viewHeight / 2);
    try {
        // RANSAC with 0.999 confidence, a 1.0 pixel threshold and at most 1000 iterations.
        const cv::Mat E = cv::findEssentialMat(matches.left, matches.right, view.focal, principalPoint, cv::RANSAC,
                                               0.999, 1.0, 1000, cv::noArray());
        // findEssentialMat may return nothing or several stacked 3x3 solutions; only a single
        // solution is accepted.
        if (E.rows != 3 || E.cols != 3) return false;
        cv::Mat rotation, translation;
        cv::recoverPose(E, matches.left, matches.right, rotation, translation, view.focal, principalPoint,
                        cv::noArray());
        // R and t are written only on success, so after a failure the caller's matrices are
        // unchanged.
        R = rotation;
        t = translation;
        return true;
    } catch (...) {
        return false;
    }
}

// Undoes R = Rz*Ry*Rx, the product eulerAnglesToRotationMatrix builds, and gives x, y, z in
// degrees. Anything that is not a one-channel 3x3 matrix gives zeros. Any depth is first converted
// to double, which lets both public forms share this code.
cv::Vec3f eulerAnglesOf(const cv::Mat& anyRotation) {
    if (anyRotation.rows != 3 || anyRotation.cols != 3 || anyRotation.channels() != 1) return cv::Vec3f(0, 0, 0);
    cv::Mat R;
    anyRotation.convertTo(R, CV_64F, 1, 0);
    // For Rz*Ry*Rx, R00 = cos z cos y and R10 = sin z cos y, so sy = |cos y| and y stays within
    // ±90. Below 1e-6, z cannot be told apart from x, so z is set to 0 and x is read from the
    // second row.
    const float sy = static_cast<float>(
        std::sqrt(R.at<double>(0, 0) * R.at<double>(0, 0) + R.at<double>(1, 0) * R.at<double>(1, 0)));
    float x, y, z;
    if (sy < 1e-6) {
        x = static_cast<float>(std::atan2(-R.at<double>(1, 2), R.at<double>(1, 1)));
        y = static_cast<float>(std::atan2(-R.at<double>(2, 0), sy));
        z = 0;
    } else {
        x = static_cast<float>(std::atan2(R.at<double>(2, 1), R.at<double>(2, 2)));
        y = static_cast<float>(std::atan2(-R.at<double>(2, 0), sy));
        z = static_cast<float>(std::atan2(R.at<double>(1, 0), R.at<double>(0, 0)));
    }
    // Output is in degrees, while eulerAnglesToRotationMatrix takes radians, so a round trip needs
    // a conversion.
    const double toDegrees = 180 / CV_PI;
    return cv::Vec3f(static_cast<float>(x * toDegrees), static_cast<float>(y * toDegrees),
                     static_cast<float>(z * toDegrees));
}

}  // namespace

bool pose_estimation_2d2dReld(std::vector<cv::Point2f>& pointsLeft, std::vector<cv::Point2f>& pointsRight, int offset,
                              fish2commView_T& view, cv::Mat& R, cv::Mat& t) {
    if (pointsLeft.size() != pointsRight.size()) return false;
    const ViewMatches matches = convertIntoView(pointsLeft, pointsRight, offset, view);
    // Tested after conversion because conversion can drop pairs.
    if (!enoughDistinctMatches(matches)) return false;
    return solveRelativePose(matches, view, R, t);
}

// Thins pairs by their a-points only. The first pair is always kept, and each later pair is kept
// when its a-point is at least minDist from every kept a-point. With minDist 5 and a = (0,0),
// (3,4), (4,4): (3,4) lies exactly 5 away and stays, and (4,4) lies 1 from (3,4) and goes. Empty
// or mismatched input is left as it is.
void FilterVector(std::vector<cv::Point2f>& a, std::vector<cv::Point2f>& b, int minDist) {
    if (a.empty() || a.size() != b.size()) return;
    // The inputs are moved out so that a and b can be rebuilt from their first pair.
    const std::vector<cv::Point2f> allA = std::move(a), allB = std::move(b);
    a.assign(1, allA[0]);
    b.assign(1, allB[0]);
    const float minDistSquared = static_cast<float>(minDist) * static_cast<float>(minDist);
    for (size_t i = 1; i < allA.size(); i++) {
        bool crowded = false;
        for (const cv::Point2f& kept : a) {
            const float dx = allA[i].x - kept.x, dy = allA[i].y - kept.y;
            if (dx * dx + dy * dy < minDistSquared) {
                crowded = true;
                break;
            }
        }
        if (crowded) continue;
        a.push_back(allA[i]);
        b.push_back(allB[i]);
    }
}

// Tests only that R^T R is within 1e-6 of the identity in the L2 norm.
bool isRotationMatrix(cv::Mat& R) {
    if (R.rows != 3 || R.cols != 3 || R.channels() != 1) return false;
    cv::Mat R64;
    R.convertTo(R64, CV_64F);
    const cv::Mat shouldBeIdentity = R64.t() * R64;
    return cv::norm(cv::Mat::eye(3, 3, CV_64F), shouldBeIdentity) < 1e-6;
}

cv::Vec3f rotationMatrixToEulerAngles(cv::Mat& R) { return eulerAnglesOf(R); }

cv::Vec3f rotationMatrixToEulerAngles_float(cv::Mat& R) { return eulerAnglesOf(R); }

// Angles are in radians. The matrix is built as Rz*Ry*Rx in double and returned as CV_32F.
cv::Mat eulerAnglesToRotationMatrix(cv::Vec3f& theta) {
    const double c0 = std::cos(theta[0]), s0 = std::sin(theta[0]);
    const double c1 = std::cos(theta[1]), s1 = std::sin(theta[1]);
    const double c2 = std::cos(theta[2]), s2 = std::sin(theta[2]);
    const cv::Mat Rx = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, c0, -s0, 0, s0, c0);
    const cv::Mat Ry = (cv::Mat_<double>(3, 3) << c1, 0, s1, 0, 1, 0, -s1, 0, c1);
    const cv::Mat Rz = (cv::Mat_<double>(3, 3) << c2, -s2, 0, s2, c2, 0, 0, 0, 1);
    cv::Mat R;
    cv::Mat(Rz * Ry * Rx).convertTo(R, CV_32F);
    return R;
}
