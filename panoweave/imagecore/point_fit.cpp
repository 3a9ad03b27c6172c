/*
 * Fits matched 2D points by linear least squares. Each fit stacks the x equations of all pairs in
 * rows 0..n-1 and the y equations in rows n..2n-1 of a system A u = b, then solves it by SVD
 * through solveLeastSquares. lsq_rotatehomog solves the four unknowns of a similarity transform,
 * and its Mat overload wraps the array form. _2of4_Rotatelsp picks the source pair of four that
 * lies farthest apart and fits only that pair. lsq_FangShehomog solves the six affine unknowns.
 */
#include "imagecore/point_fit.h"

#include <cmath>
#include <cstring>

namespace {

bool pairedLists(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, size_t minimum) {
    return src.size() == dst.size() && src.size() >= minimum;
}

/* Least-squares solution of A u = b by singular value decomposition. */
cv::Mat solveLeastSquares(const cv::Mat& A, const cv::Mat& b) {
    cv::Mat u;
    // With DECOMP_SVD, cv::solve returns a least-squares solution for both overdetermined and
    // rank-deficient systems.
    cv::solve(A, b, u, cv::DECOMP_SVD);
    return u;
}

}  // namespace

bool lsq_rotatehomog(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double H[9]) {
    if (!pairedLists(src, dst, 2)) return false;
    const int n = static_cast<int>(src.size());
    // The matrix starts zeroed, so the entries not set below (column 3 of x rows, column 2 of y
    // rows) stay 0.
    cv::Mat A = cv::Mat::zeros(2 * n, 4, CV_64F);
    cv::Mat b(2 * n, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
        const double x = src[i].x, y = src[i].y;
        double* rowX = A.ptr<double>(i);
        double* rowY = A.ptr<double>(n + i);
        // These rows encode x' = a x - b y + c and y' = b x + a y + d.
        rowX[0] = x;
        rowX[1] = -y;
        rowX[2] = 1.0;
        rowY[0] = y;
        rowY[1] = x;
        rowY[3] = 1.0;
        b.at<double>(i) = dst[i].x;
        b.at<double>(n + i) = dst[i].y;
    }
    const cv::Mat u = solveLeastSquares(A, b);
    const double a = u.at<double>(0), bb = u.at<double>(1), c = u.at<double>(2), d = u.at<double>(3);
    const double result[9] = {a, -bb, c, bb, a, d, 0.0, 0.0, 1.0};
    std::memcpy(H, result, sizeof result);
    return true;
}

cv::Mat lsq_rotatehomog(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    cv::Mat H(3, 3, CV_64F);
    if (!lsq_rotatehomog(src, dst, H.ptr<double>())) return cv::Mat();
    return H;
}

cv::Mat _2of4_Rotatelsp(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double* H) {
    if (src.size() != 4 || dst.size() != 4) return cv::Mat();
    // These six index pairs are every unordered pair of the four points.
    static const int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    int best = 0;
    // Starting at -1 means the first pair wins even at distance 0. Because the test is strict,
    // later ties keep the earlier pair.
    float bestDistance = -1.0f;
    for (int p = 0; p < 6; ++p) {
        const cv::Point2f d = src[kPairs[p][0]] - src[kPairs[p][1]];
        const float distance = std::sqrt(d.x * d.x + d.y * d.y);
        if (distance > bestDistance) {
            bestDistance = distance;
            best = p;
        }
    }
    const std::vector<cv::Point2f> from = {src[kPairs[best][0]], src[kPairs[best][1]]};
    const std::vector<cv::Point2f> to = {dst[kPairs[best][0]], dst[kPairs[best][1]]};
    cv::Mat result = lsq_rotatehomog(from, to);
    // The chosen pair always gives two points per list, so the fit meets its minimum and the
    // result is never empty here.
    if (H) std::memcpy(H, result.ptr<double>(), 9 * sizeof(double));
    return result;
}

void lsq_FangShehomog(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double H[9]) {
    if (!pairedLists(src, dst, 3)) return;
    const int n = static_cast<int>(src.size());
    cv::Mat A = cv::Mat::zeros(2 * n, 6, CV_64F);
    cv::Mat b(2 * n, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
        double* rowX = A.ptr<double>(i);
        double* rowY = A.ptr<double>(n + i);
        rowX[0] = src[i].x;
        rowX[1] = src[i].y;
        rowX[2] = 1.0;
        rowY[3] = src[i].x;
        rowY[4] = src[i].y;
        rowY[5] = 1.0;
        b.at<double>(i) = dst[i].x;
        b.at<double>(n + i) = dst[i].y;
    }
    const cv::Mat u = solveLeastSquares(A, b);
    // H becomes [u0 u1 u2; u3 u4 u5; 0 0 1].
    for (int k = 0; k < 6; ++k) H[k] = u.at<double>(k);
    H[6] = 0.0;
    H[7] = 0.0;
    H[8] = 1.0;
}
