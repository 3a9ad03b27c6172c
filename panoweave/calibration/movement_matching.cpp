// How far one lens picture is displaced against another of the same scene:
// the central shift, its correction, a local correlation search, and the
// check view of the working homography.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"

namespace {

// Written to both dx and dy when no shift was measured; Move_img_match_anotherOne_k4 treats it the
// same as a zero shift.
constexpr int kNoShift = 10000;
// A shift this large or larger on either axis is refused and not applied.
constexpr int kLargestCorrectedShift = 8;
// "Showing whether the manually chosen points match---Anykey Exit." in GBK bytes.
const char* const kCheckViewTitle =
    "\xCF\xD4\xCA\xBE\xCA\xD6\xB6\xAF\xD1\xA1\xB5\xE3\xB5\xC4\xC6\xA5\xC5\xE4\xB5\xC4\xD5\xFD\xC8\xB7\xD0\xD4---"
    "Anykey Exit.";

// A 1-channel picture comes back sharing its pixels; every other picture gets a new grey matrix.
cv::Mat greyOf(const cv::Mat& picture) {
    if (picture.channels() == 1) return picture;
    cv::Mat grey;
    cv::cvtColor(picture, grey, picture.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    return grey;
}

bool isGreyable(const cv::Mat& m) {
    return !m.empty() && m.depth() == CV_8U && (m.channels() == 1 || m.channels() == 3 || m.channels() == 4);
}

// The quadrilateral the homography carries a width x height frame to.
std::vector<cv::Point2f> carriedCorners(const double* homography, int width, int height) {
    const std::vector<cv::Point2f> corners{{0, 0},
                                           {static_cast<float>(width), 0},
                                           {static_cast<float>(width), static_cast<float>(height)},
                                           {0, static_cast<float>(height)}};
    std::vector<cv::Point2f> carried;
    // The matrix wraps the caller's nine doubles without copying; const_cast only satisfies the
    // constructor, and perspectiveTransform just reads the values.
    cv::perspectiveTransform(corners, carried, cv::Mat(3, 3, CV_64F, const_cast<double*>(homography)));
    return carried;
}

// Corners that stay within pixel coordinates a drawing can take (a
// degenerate homography sends them to infinity).
bool drawable(const std::vector<cv::Point2f>& corners) {
    constexpr float kLimit = 1e6f;
    for (const cv::Point2f& c : corners)
        if (!(std::fabs(c.x) < kLimit && std::fabs(c.y) < kLimit)) return false;
    return true;
}

}  // namespace

// Moves b back by its measured shift: dx 3 and dy -2 move b by (-3, 2). A zero or unmeasured shift
// returns true, and a shift of 8 or more returns false; in both cases b is unchanged.
bool CCalibration_r::Move_img_match_anotherOne_k4(cv::Mat& a, cv::Mat& b) {
    int dx = 0, dy = 0;
    calc_movement_Fisheye_k4(a, b, dx, dy, nullptr);
    if ((dx == 0 && dy == 0) || (dx == kNoShift && dy == kNoShift)) return true;
    if (std::abs(dx) >= kLargestCorrectedShift || std::abs(dy) >= kLargestCorrectedShift) return false;
    Img_move(b, -dx, -dy);
    return true;
}

void CCalibration_r::calc_movement_Fisheye_k4(cv::Mat& a, cv::Mat& b, int& dx, int& dy, cv::Rect* region) {
    // Central window of half size on each axis: 1920x1080 gives origin (480,270) and size 960x540.
    const cv::Rect centre(a.cols / 2 - a.cols / 4, a.rows / 2 - a.rows / 4, 2 * (a.cols / 4), 2 * (a.rows / 4));
    if (region) *region = centre;
    // Both values start at kNoShift so an early return reports no measurement; region is still
    // written first.
    dx = dy = kNoShift;
    // The sizes must match because the same rectangle cuts both pictures.
    if (centre.area() == 0 || b.size() != a.size()) return;
    cv::Mat centreA = a(centre), centreB = b(centre);
    calc_movement_orb(centreA, centreB, dx, dy);
}

void CCalibration_r::Img_move(cv::Mat& picture, const int& dx, const int& dy) {
    if (picture.empty()) return;
    const cv::Mat move = (cv::Mat_<float>(2, 3) << 1, 0, static_cast<float>(dx), 0, 1, static_cast<float>(dy));
    cv::Mat moved;
    // Pixels moved in from outside are black, and nearest sampling keeps whole-pixel shifts exact.
    cv::warpAffine(picture, moved, move, picture.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    picture = moved;
}

void CCalibration_r::calc_movement_orb(cv::Mat& a, cv::Mat& b, int& dx, int& dy) {
    calc_movement_orb_Core_test(a, b, dx, dy);
}

void CCalibration_r::calc_movement_surf(cv::Mat&, cv::Mat&, int&, int&) {}

bool CCalibration_r::find_homograph_GG_part(cv::Mat&, cv::Mat&, bool flag) { return flag; }

void CCalibration_r::Cor_point_with_box(cv::Point& pointA, cv::Mat& pictureA, cv::Point& pointB, cv::Mat& pictureB,
                                        int window, int radius, int& bestDx, int& bestDy, double& bestScore) {
    // Tries every offset within radius of pointB, (2r+1)^2 candidates, and scores each against
    // pointA with Ostrandcor. Only a strictly higher positive score replaces the best, so ties
    // keep the first hit from (-r,-r) in row order. With no positive score bestDx and bestDy are
    // left as passed in and bestScore is 0.
    double best = 0.0;
    if (isGreyable(pictureA) && isGreyable(pictureB)) {
        cv::Mat greyA = greyOf(pictureA), greyB = greyOf(pictureB);
        cv::Point2f at(pointA);
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                cv::Point2f candidate(static_cast<float>(pointB.x + dx), static_cast<float>(pointB.y + dy));
                const double score = Ostrandcor(at, candidate, greyA, greyB, window);
                if (score <= best) continue;
                best = score;
                bestDx = dx;
                bestDy = dy;
            }
        }
    }
    bestScore = best;
}

void CCalibration_r::DrawManualMatch(frame_t* a, frame_t* b) {
    const cv::Mat first = pwcalib::bgrOfFrame(a), second = pwcalib::bgrOfFrame(b);
    // Shows a beside b and outlines where workingHomography carries a's frame, shifted onto b's
    // half. Corners past the drawable limit leave the pair shown without an outline, and the view
    // waits for any key.
    if (first.empty() || second.size() != first.size()) return;
    cv::Mat canvas;
    cv::hconcat(first, second, canvas);
    const std::vector<cv::Point2f> carried = carriedCorners(workingHomography, first.cols, first.rows);
    if (drawable(carried)) {
        std::vector<cv::Point> outline;
        // pointAdd cuts the summed coordinates toward zero.
        for (const cv::Point2f& corner : carried) outline.push_back(pointAdd(corner, cv::Point2f(first.cols, 0)));
        cv::polylines(canvas, outline, true, cv::Scalar(0, 255, 0), 3);
    }
    const cv::Mat shown = ReldShowImage_mat(canvas, 0, 0, 0);
    pwwindow::show(kCheckViewTitle, shown);
    pwwindow::waitKey(0);
    pwwindow::destroyWindow(kCheckViewTitle);
}

cv::Point CCalibration_r::pointAdd(const cv::Point2f& p, const cv::Point2f& q) {
    return cv::Point(static_cast<int>(p.x + q.x), static_cast<int>(p.y + q.y));
}

void CCalibration_r::ShowHomodialog(double* matrix) {
    if (!matrix) return;
    char text[500] = {};
    std::snprintf(text, sizeof text, "%.8f\r\n%.8f\r\n%.8f\r\n%.8f\r\n%.8f\r\n%.8f\r\n%.8f\r\n%.8f\r\n%.8f", matrix[0],
                  matrix[1], matrix[2], matrix[3], matrix[4], matrix[5], matrix[6], matrix[7], matrix[8]);
}
