// How far picture B is displaced against picture A (two overlapping seam
// bands, two shots of a turning rig), from ORB feature matches: the mean
// displacement of the best 15% of the matches that stay inside a window.
// The full form also shows and saves what it matched; the quiet form keeps
// only matches moving upwards and hands the matched points back.
#include <opencv2/core/core_c.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "calibration/calibration_api.h"
#include "imagecore/debug_folders.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"

namespace {

constexpr int kNoOrbShift = 10000;
constexpr double kKeptMatchShare = 0.15;
// Movement measurement: matches within 20 pixels, more than 9 of them.
constexpr double kMovementWindow = 20;
constexpr double kMovementMinCount = 9;

// What a match must satisfy to count.
struct ShiftWindow {
    double maxDx;
    double maxDy;
    bool upwardOnly;  // B's point must lie higher than A's
};

struct ShiftEstimate {
    std::vector<cv::KeyPoint> keyPointsA, keyPointsB;
    bool matched = false;              // key points on both sides gave matches
    std::vector<cv::DMatch> kept;      // the best matches examined
    std::vector<cv::DMatch> accepted;  // those inside the window
    int positive = 0;                  // accepted with B's point not left of A's
    int negative = 0;
    int dx = kNoOrbShift;
    int dy = kNoOrbShift;
};

cv::Ptr<cv::ORB> makeDetector() { return cv::ORB::create(500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20); }

// The best share of the matches, nearest first.
std::vector<cv::DMatch> bestShare(std::vector<cv::DMatch> matches) {
    std::stable_sort(matches.begin(), matches.end());
    const size_t keep = static_cast<size_t>(static_cast<float>(matches.size()) * kKeptMatchShare);
    matches.resize(std::min(keep, matches.size()));
    return matches;
}

bool insideWindow(const cv::Point2f& a, const cv::Point2f& b, const ShiftWindow& window) {
    return std::fabs(b.x - a.x) < window.maxDx && std::fabs(b.y - a.y) < window.maxDy &&
           (!window.upwardOnly || b.y < a.y);
}

// Detects, matches and averages; no estimate (10000, 10000) without key
// points or matches, or with at most minCount accepted matches.
ShiftEstimate estimateShift(const cv::Mat& a, const cv::Mat& b, const ShiftWindow& window, double minCount,
                            int matcherNorm = cv::NORM_HAMMING) {
    ShiftEstimate estimate;
    cv::Ptr<cv::ORB> orb = makeDetector();
    cv::Mat descriptorsA, descriptorsB;
    orb->detectAndCompute(a, cv::noArray(), estimate.keyPointsA, descriptorsA);
    orb->detectAndCompute(b, cv::noArray(), estimate.keyPointsB, descriptorsB);
    if (estimate.keyPointsA.empty() || estimate.keyPointsB.empty()) return estimate;
    std::vector<cv::DMatch> matches;
    cv::BFMatcher(matcherNorm, false).match(descriptorsA, descriptorsB, matches);
    estimate.matched = !matches.empty();
    estimate.kept = bestShare(std::move(matches));
    double sumX = 0, sumY = 0;
    for (const cv::DMatch& match : estimate.kept) {
        const cv::Point2f pa = estimate.keyPointsA[match.queryIdx].pt, pb = estimate.keyPointsB[match.trainIdx].pt;
        if (!insideWindow(pa, pb, window)) continue;
        estimate.accepted.push_back(match);
        (pb.x >= pa.x ? estimate.positive : estimate.negative) += 1;
        sumX += pb.x - pa.x;
        sumY += pb.y - pa.y;
    }
    const double n = static_cast<double>(estimate.accepted.size());
    if (n > minCount && n > 0) {
        estimate.dx = static_cast<int>(sumX / n);
        estimate.dy = static_cast<int>(sumY / n);
    }
    return estimate;
}

bool isPicture(const cv::Mat& m) {
    return !m.empty() && m.depth() == CV_8U && (m.channels() == 1 || m.channels() == 3 || m.channels() == 4);
}

cv::Mat greyPictureOf(const cv::Mat& picture) {
    if (picture.channels() == 1) return picture;
    cv::Mat grey;
    cv::cvtColor(picture, grey, picture.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    return grey;
}

std::string debugPath(int index, const char* suffix) {
    return std::string(kFusionDebugFolder) + std::to_string(index) + suffix;
}

cv::Mat drawnMatches(const cv::Mat& a, const cv::Mat& b, const ShiftEstimate& estimate,
                     const std::vector<cv::DMatch>& matches) {
    cv::Mat drawn;
    cv::drawMatches(a, estimate.keyPointsA, b, estimate.keyPointsB, matches, drawn, cv::Scalar::all(-1),
                    cv::Scalar::all(-1), std::vector<char>(), cv::DrawMatchesFlags::NOT_DRAW_SINGLE_POINTS);
    return drawn;
}

// A shrunk copy of the picture, padded to at least 1000 x 500.
cv::Mat paddedDisplayCopy(cv::Mat& picture) {
    IplImage header = MAT2IPLIMAGEHEADER(picture);
    IplImage* shrunk = ReldShowImage_same(&header, 0, 1280, 768);
    IplImage* padded = kuochong_width_height(shrunk);
    cv::Mat copy = padded ? cv::cvarrToMat(padded).clone() : cv::Mat();
    cvReleaseImage(&padded);
    cvReleaseImage(&shrunk);
    return copy;
}

void writeCaption(cv::Mat& display, const ShiftEstimate& estimate) {
    const std::string lines[] = {
        "good pair: " + std::to_string(estimate.accepted.size()) + ".   Program pause,any key continue...",
        "Zheng:" + std::to_string(estimate.positive) + "   Fu:" + std::to_string(estimate.negative),
        "Movement Calced X:" + std::to_string(estimate.dx) + " Y:" + std::to_string(estimate.dy)};
    for (int i = 0; i < 3; ++i)
        cv::putText(display, lines[i], cv::Point(25, 25 + 60 * i), cv::FONT_HERSHEY_COMPLEX, 1.0, cv::Scalar(255, 0, 0),
                    2, cv::LINE_8);
}

// Shows every kept match, saves the accepted ones at full size and as a
// captioned display copy, then waits for a key. Unwritable files are skipped.
void showAndSaveMatches(int index, const cv::Mat& a, const cv::Mat& b, const ShiftEstimate& estimate) {
    cv::Mat all = drawnMatches(a, b, estimate, estimate.kept);
    pwwindow::show("match_All", paddedDisplayCopy(all));
    cv::Mat good = drawnMatches(a, b, estimate, estimate.accepted);
    writeImageFile(debugPath(index, "_orb(big img).jpg"), good);
    cv::Mat display = paddedDisplayCopy(good);
    writeCaption(display, estimate);
    pwwindow::show("match_2  Good match", display);
    writeImageFile(debugPath(index, "_orb(small img).jpg"), display);
    cvWaitKeyF(0);
}

cv::Point truncatedPoint(float x, float y) {
    return cv::Point(cv::saturate_cast<int>(std::trunc(x)), cv::saturate_cast<int>(std::trunc(y)));
}

// Line colours of DrawMatchPoints: (channel 0, channel 1) pairs, each with
// three values of channel 2.
constexpr int kPaletteSize = 23;
const cv::Scalar& paletteColour(size_t i) {
    static const std::vector<cv::Scalar> palette = [] {
        const int pairs[8][2] = {{32, 85}, {154, 134}, {169, 204}, {18, 59}, {0, 171}, {209, 229}, {39, 136}, {64, 0}};
        const int firstThird[8] = {234, 238, 227, 113, 247, 235, 176, 215};
        std::vector<cv::Scalar> colours;
        for (int k = 0; k < kPaletteSize; ++k) {
            const int pair = k % 8;
            const int third = k < 8 ? firstThird[pair] : (k < 16 ? 11 : 88);
            colours.emplace_back(pairs[pair][0], pairs[pair][1], third);
        }
        return colours;
    }();
    return palette[i % kPaletteSize];
}

}  // namespace

double calc_movement_orb_Core(int index, cv::Mat& A, cv::Mat& B, int& dx, int& dy, double maxDx, double maxDy,
                              double minCount) {
    dx = dy = kNoOrbShift;
    if (!isPicture(A) || !isPicture(B)) return 0;
    const ShiftEstimate estimate =
        estimateShift(greyPictureOf(A), greyPictureOf(B), ShiftWindow{maxDx, maxDy, false}, minCount);
    if (!estimate.matched) return 0;
    dx = estimate.dx;
    dy = estimate.dy;
    showAndSaveMatches(index, A, B, estimate);
    return static_cast<double>(estimate.accepted.size());
}

double TeDingcalc_movement_orb_Core(cv::Mat& A, cv::Mat& B, int& dx, int& dy, double maxDx, double maxDy,
                                    double minCount, std::vector<cv::Point2f>& pointsA,
                                    std::vector<cv::Point2f>& pointsB) {
    dx = dy = kNoOrbShift;
    if (!isPicture(A) || !isPicture(B)) return 0;
    const ShiftEstimate estimate = estimateShift(A, B, ShiftWindow{maxDx, maxDy, true}, minCount);
    for (const cv::DMatch& match : estimate.accepted) {
        pointsA.push_back(estimate.keyPointsA[match.queryIdx].pt);
        pointsB.push_back(estimate.keyPointsB[match.trainIdx].pt);
    }
    dx = estimate.dx;
    dy = estimate.dy;
    return static_cast<double>(estimate.accepted.size());
}

void DrawMatchPoints(cv::Mat& A, cv::Mat& B, std::vector<cv::Point2f>& pointsLeft,
                     std::vector<cv::Point2f>& pointsRight, std::string name) {
    if (pointsLeft.size() != pointsRight.size() || A.empty() || B.size() != A.size() || B.type() != A.type()) return;
    cv::Mat canvas = cv::Mat::zeros(A.rows, 2 * A.cols, A.type());
    A.copyTo(canvas.colRange(0, A.cols));
    B.copyTo(canvas.colRange(A.cols, 2 * A.cols));
    for (size_t i = 0; i < pointsLeft.size(); ++i) {
        const cv::Point from = truncatedPoint(pointsLeft[i].x, pointsLeft[i].y);
        const cv::Point to = truncatedPoint(pointsRight[i].x + A.cols, pointsRight[i].y);
        cv::line(canvas, from, to, paletteColour(i), 1, cv::LINE_AA);
    }
    writeImageFile(std::string(kFusionDebugFolder) + name, canvas);
}

cv::Point2f pixel2cam(const cv::Point2d& p, const cv::Mat& K) {
    if (K.type() != CV_64FC1 || K.rows < 2 || K.cols < 3) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return cv::Point2f(nan, nan);
    }
    return cv::Point2f(static_cast<float>((p.x - K.at<double>(0, 2)) / K.at<double>(0, 0)),
                       static_cast<float>((p.y - K.at<double>(1, 2)) / K.at<double>(1, 1)));
}

void CCalibration_r::calc_movement_orb_Core_test(cv::Mat& a, cv::Mat& b, int& dx, int& dy) {
    // The movement tools match ORB descriptors by their L2 distance.
    const ShiftWindow window{kMovementWindow, kMovementWindow, false};
    dx = dy = kNoOrbShift;
    if (!isPicture(a) || !isPicture(b)) return;
    const ShiftEstimate estimate =
        estimateShift(greyPictureOf(a), greyPictureOf(b), window, kMovementMinCount, cv::NORM_L2);
    dx = estimate.dx;
    dy = estimate.dy;
}
