// Factory inspection of lens pictures taken in the calibration room: the
// lens-cover check (a short diagonal near the lower right corner must start
// dark), the sharpness check (the focus chart inside the green box by each
// quarter's red dot must show strong edges) and the tilt check (the line
// through the middles of two pairs of red dots must stand upright). Each
// writes its verdict onto the picture and saves it under a failure name when
// the check fails.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/room_targets.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"

namespace {

// Failure picture names (GBK): "(不合格)面罩检查_", "(不合格)清晰度检查_",
// "(不合格)歪斜检查_" ("(failed) cover / sharpness / tilt check_").
const char* const kCoverFailurePrefix = "(\xB2\xBB\xBA\xCF\xB8\xF1)\xC3\xE6\xD5\xD6\xBC\xEC\xB2\xE9_";
const char* const kSharpnessFailurePrefix = "(\xB2\xBB\xBA\xCF\xB8\xF1)\xC7\xE5\xCE\xFA\xB6\xC8\xBC\xEC\xB2\xE9_";
const char* const kTiltFailurePrefix = "(\xB2\xBB\xBA\xCF\xB8\xF1)\xCD\xE1\xD0\xB1\xBC\xEC\xB2\xE9_";

const char* const kCoverWindow = " Check Mian Zhao ";
const char* const kCurveWindow = "Curve";
const char* const kSharpnessWindow = " Qing Xi Du Fen Xi ";
// "绿色块 红色块[原图]" (green block, red block [original]), GBK.
const char* const kCropWindow = "\xC2\xCC\xC9\xAB\xBF\xE9 \xBA\xEC\xC9\xAB\xBF\xE9[\xD4\xAD\xCD\xBC]";
// "填充前 - 过滤了小的连通域(只留最大的区域) " (before the fill: small regions
// filtered out, only the largest kept) and "填充后A" (after the fill), GBK.
const char* const kBeforeFillWindow =
    "\xCC\xEE\xB3\xE4\xC7\xB0 - \xB9\xFD\xC2\xCB\xC1\xCB\xD0\xA1\xB5\xC4\xC1\xAC\xCD\xA8\xD3\xF2("
    "\xD6\xBB\xC1\xF4\xD7\xEE\xB4\xF3\xB5\xC4\xC7\xF8\xD3\xF2) ";
const char* const kAfterFillWindow =
    "\xCC\xEE\xB3\xE4\xBA\xF3"
    "A";
const char* const kTiltWindow = "wai xie fen xi";
// "缩小倍数" (reduction factor), GBK.
const char* const kScalePattern = "\xCB\xF5\xD0\xA1\xB1\xB6\xCA\xFD:%.2f \n";

// There is one row per byte value 0..255, so a sample v plots at row 255 - v.
constexpr int kCurveRows = 256;
// Only the first three samples along the line decide the cover check.
constexpr int kCoverSamplesJudged = 3;
// This is passed to findRedDotInCell as the count for the sharpness dots; the tilt check passes
// the smaller kTiltDotMinCount.
constexpr int kSharpnessDotMinCount = 3000;
constexpr int kTiltDotMinCount = 150;
// A normalised bin 1 above this value closes the bin 3 route of the sharpness rule.
constexpr int kNormalisedBin1Limit = 15;
// This is the score of a sharp histogram. A blurred one scores 0, so a quarter passes only when
// minScore is below 30.
constexpr double kSharpScore = 30.0;
// Mask pixels below this value are left out of the gradient histogram.
constexpr uchar kHoleMaskFrom = 200;

using pwcalib::TextFont;

// failFolder + prefix + name, saved when both strings are given; a name
// that does not fit a path buffer saves nothing.
void saveFailurePicture(const char* failFolder, const char* prefix, const char* name, const cv::Mat& picture) {
    if (!failFolder || !name) return;
    char path[512];
    // snprintf returns the full length even when it truncates, so a length of 512 or more means
    // the path did not fit.
    const int length = std::snprintf(path, sizeof path, "%s%s%s", failFolder, prefix, name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return;
    writeImageFile(path, picture);
}

// ---- Lens-cover check ----------------------------------------------------

struct CoverSamples {
    std::vector<int> xs, ys;
    std::vector<int> values;  // blue bytes, -1 outside the picture
    // Starts at 0. Samples outside the picture are -1, so they never raise it.
    int brightest = 0;
    // Any sample outside the picture clears this, and the cover check then fails.
    bool allInside = true;
};

CoverSamples sampleCoverLine(const cv::Mat& picture) {
    CoverSamples s;
    const double w = picture.cols - 1, h = picture.rows - 1;
    // The line runs diagonally from 87% to 94% of the picture, shifted 80 rows down. For 2000 ×
    // 2000 it goes from (1739.13, 1819.13) to (1879.06, 1959.06), giving about 197 samples.
    Calc_Line_x_y(s.xs, s.ys, 0.87 * w, 0.87 * h + 80, 0.94 * w, 0.94 * h + 80);
    for (size_t i = 0; i < s.xs.size(); ++i) {
        const bool inside = s.xs[i] >= 0 && s.xs[i] < picture.cols && s.ys[i] >= 0 && s.ys[i] < picture.rows;
        s.allInside = s.allInside && inside;
        // Index 0 of a Vec3b is the blue byte of a BGR picture.
        s.values.push_back(inside ? picture.at<cv::Vec3b>(s.ys[i], s.xs[i])[0] : -1);
        s.brightest = std::max(s.brightest, s.values.back());
    }
    return s;
}

// The profile (green, one column a sample) with the threshold row in blue.
cv::Mat coverCurve(const CoverSamples& s, double threshold) {
    const int n = static_cast<int>(s.values.size());
    cv::Mat curve = cv::Mat::zeros(kCurveRows, n, CV_8UC3);
    for (int i = 0; i < n; ++i)
        if (s.values[i] >= 0) curve.at<cv::Vec3b>(kCurveRows - 1 - s.values[i], i)[1] = 255;
    const double thresholdRow = kCurveRows - 1 - threshold;
    // A threshold below 0 or above 255 falls outside the curve, and no threshold line is drawn.
    if (thresholdRow >= 0 && thresholdRow < kCurveRows) {
        cv::Vec3b* row = curve.ptr<cv::Vec3b>(static_cast<int>(thresholdRow));
        for (int i = 0; i < n; ++i) row[i][0] = 255;
    }
    return curve;
}

// Pass when the first three samples lie inside and below the threshold,
// and the whole line lies inside the picture.
bool coverPasses(const CoverSamples& s, double threshold) {
    // The size check also guards the loop below when the line has fewer than three samples.
    if (!s.allInside || s.values.size() < kCoverSamplesJudged) return false;
    for (int i = 0; i < kCoverSamplesJudged; ++i)
        if (!(s.values[i] < threshold)) return false;
    return true;
}

// Pastes the curve, doubled in width and height, at the picture's centre,
// clipped to the picture.
void pasteCurve(cv::Mat& picture, const cv::Mat& curve) {
    cv::Mat enlarged;
    cv::resize(curve, enlarged, cv::Size(2 * curve.cols, 2 * curve.rows), 0, 0, cv::INTER_LINEAR);
    const cv::Point at(picture.cols / 2, picture.rows / 2);
    // Clipping keeps the paste inside the picture, and the clipped size then takes the curve's top
    // left part.
    const cv::Rect placed = cv::Rect(at, enlarged.size()) & cv::Rect(0, 0, picture.cols, picture.rows);
    if (placed.area() > 0) enlarged(cv::Rect(0, 0, placed.width, placed.height)).copyTo(picture(placed));
}

// ---- Sharpness check -----------------------------------------------------

// The crop box of a dot of the given size: 5 sizes left and right, 2.5 up
// and down, limited to the picture.
cv::Rect focusBox(const cv::Point& dot, int size, const cv::Size& picture) {
    const int halfWidth = 5 * size, halfHeight = 5 * size / 2;
    int left = dot.x - halfWidth, top = dot.y - halfHeight;
    int right = dot.x + halfWidth, bottom = dot.y + halfHeight;
    // Only an edge below 1 is set to 0. Example: dot (100, 50) with size 20 gives left 0, top 0,
    // right 200 and bottom 100, a 201 × 101 box.
    if (left < 1) left = 0;
    if (top < 1) top = 0;
    right = std::min(right, picture.width - 1);
    bottom = std::min(bottom, picture.height - 1);
    // The intersection with the picture catches any box that still reaches past it.
    return cv::Rect(left, top, right - left + 1, bottom - top + 1) & cv::Rect(cv::Point(0, 0), picture);
}

// Writes the quarter's verdict at the quarter. Unpaused, a failed quarter
// shows the picture briefly; paused, the verdict also goes onto the crop,
// which is shown until a key.
void annotateQuarter(cv::Mat& picture, cv::Mat& crop, const cv::Point& quarterAt, const std::string& text, bool passed,
                     int pause) {
    const cv::Scalar colour = passed ? pwcalib::kMarkGreen : pwcalib::kMarkRed;
    // The verdict text goes 25 right and 125 down from the quarter's top left corner.
    pwcalib::writeText(picture, text, quarterAt + cv::Point(25, 125), colour, TextFont::SharpnessLarge);
    if (pause == 0) {
        if (!passed) pwcalib::showFitted(picture, kSharpnessWindow, {0, 0}, 30);
        return;
    }
    // When paused, the crop window holds until a key is pressed, so each quarter is inspected in
    // turn.
    pwcalib::writeText(crop, text, {25, 45}, colour, TextFont::Small);
    pwcalib::writeText(crop, "Program Pause", {25, 125}, pwcalib::kMarkBlue, TextFont::Small);
    pwwindow::show(kCropWindow, crop);
    pwwindow::waitKey(0);
}

// Ended stops the whole check at once. LowScore lets the remaining quarters be measured before the
// check fails.
enum class QuarterResult { Passed, LowScore, Ended };

// Holds the state of one sharpness run. measureQuarter draws onto picture, so later quarters and
// the final save see the earlier marks.
struct SharpnessRun {
    cv::Mat picture;
    const char* failFolder;
    const char* name;
    const char* note;
    int pause;
    double minScore;
    int greenMargin;
    std::string debugFolder;

    QuarterResult measureQuarter(int q, const cv::Rect& quarter) {
        const cv::Point quarterAt = quarter.tl();
        pwcalib::CellDot dot;
        // If no red dot is found, the run ends and the picture is saved as a failure at once.
        if (!pwcalib::findRedDotInCell(picture, quarter, 0, debugFolder, kSharpnessDotMinCount, dot)) {
            pwcalib::writeText(picture, pwcalib::formatText("Find no red point.  Area:%d", q),
                               quarterAt + cv::Point(25, 125), pwcalib::kMarkRed, TextFont::SharpnessLarge);
            saveFailurePicture(failFolder, kSharpnessFailurePrefix, name, picture);
            return QuarterResult::Ended;
        }
        // Marks the dot with a 10 × 10 green square starting at its centre.
        cv::rectangle(picture, dot.centre, dot.centre + cv::Point(10, 10), pwcalib::kMarkGreen, 3);
        const cv::Rect box = focusBox(dot.centre, dot.size, picture.size());
        // The crop is cloned so that marks written on it do not reach the picture.
        cv::Mat crop = picture(box).clone();
        IplImage cropHeader = MAT2IPLIMAGEHEADER(crop);
        double score = -1.0;
        cv::Mat boxMask;
        const bool scored =
            CCalibration_r::calc_LvBlock_Gradient(&cropHeader, 2 * dot.size, pause, &score, boxMask, greenMargin);
        if (note) std::printf("%s\n", note);
        if (!boxMask.empty()) {
            IplImage pictureHeader = MAT2IPLIMAGEHEADER(picture);
            // The mask is painted at the box's offset in the picture and at 0,0 in the crop. This
            // happens before the score is checked, so a bad green box is still shown.
            CCalibration_r::SetImgLvWithMask(&pictureHeader, box.x, box.y, boxMask);
            CCalibration_r::SetImgLvWithMask(&cropHeader, 0, 0, boxMask);
        }
        if (!scored) return endWithBadGreenBox(quarterAt, crop);
        // The comparison is strict: a score equal to minScore fails.
        const bool passed = score > minScore;
        annotateQuarter(picture, crop, quarterAt, pwcalib::focusVerdictText(q + 1, score, minScore, passed), passed,
                        pause);
        return passed ? QuarterResult::Passed : QuarterResult::LowScore;
    }

    // Ends the run when the green box cannot be scored, saving the failure picture at once.
    QuarterResult endWithBadGreenBox(const cv::Point& quarterAt, cv::Mat& crop) {
        const char* const text = "Green box Bad.";
        pwcalib::writeText(picture, text, quarterAt + cv::Point(25, 125), pwcalib::kMarkRed, TextFont::SharpnessLarge);
        saveFailurePicture(failFolder, kSharpnessFailurePrefix, name, picture);
        // When unpaused, the picture is shown briefly and Ended is still returned.
        if (pause == 0) {
            pwcalib::showFitted(picture, kSharpnessWindow, {0, 0}, 30);
        } else {
            pwcalib::writeText(crop, text, {25, 45}, pwcalib::kMarkRed, TextFont::Small);
            pwcalib::writeText(crop, "Program Pause", {25, 125}, pwcalib::kMarkBlue, TextFont::Small);
            pwwindow::show(kCropWindow, crop);
            pwwindow::waitKey(0);
        }
        return QuarterResult::Ended;
    }
};

// ---- Sharpness score -----------------------------------------------------

// Gradient histogram of the green channel where the mask is at least 200.
std::array<int, pwcalib::kGradientBins> gradientHistogram(const cv::Mat& green, const cv::Mat& mask) {
    std::array<int, pwcalib::kGradientBins> bins{};
    // Forward differences need the next row and column, so the last row and column are never
    // counted.
    for (int r = 0; r + 1 < green.rows; ++r) {
        const uchar* g = green.ptr<uchar>(r);
        const uchar* below = green.ptr<uchar>(r + 1);
        const uchar* m = mask.ptr<uchar>(r);
        for (int c = 0; c + 1 < green.cols; ++c) {
            if (m[c] < kHoleMaskFrom) continue;
            const double d1 = below[c] - g[c], d2 = g[c + 1] - g[c];
            // The magnitude is capped at 255, so the bin index runs 0..25: d1 = 30 and d2 = 40
            // give 50, which lands in bin 5.
            const int magnitude = static_cast<int>(std::min(255.0, std::sqrt(d1 * d1 + d2 * d2)));
            ++bins[magnitude / 10];
        }
    }
    return bins;
}

}  // namespace

int Calc_Line_x_y(std::vector<int>& xs, std::vector<int>& ys, double x0, double y0, double x1, double y1) {
    xs.clear();
    ys.clear();
    // Only lines running right and down are accepted. xs and ys are cleared first, so a rejected
    // line leaves them empty.
    if (x1 < x0 || y1 < y0) return -1;
    const double length = std::sqrt((x0 - x1) * (x0 - x1) + (y0 - y1) * (y0 - y1));
    // Lengths under 1 or beyond the int range give -2, as do non-finite values.
    if (!std::isfinite(length) || !std::isfinite(x0) || !std::isfinite(y0) || length < 1.0 ||
        length > std::numeric_limits<int>::max())
        return -2;
    // There are n = floor(length) samples at i = 1..n, so the start point itself is not sampled
    // but the end point is.
    const int n = static_cast<int>(length);
    for (int i = 1; i <= n; ++i) {
        xs.push_back(static_cast<int>((x1 - x0) * i / n + x0));
        ys.push_back(static_cast<int>((y1 - y0) * i / n + y0));
    }
    return n;
}

double panduan_duijioaban_isClear(const cv::Mat& picture, cv::Mat& mask, int /*show*/) {
    std::array<int, pwcalib::kGradientBins> bins{};
    // With the wrong types or sizes the histogram stays all zero, and sharpnessOfHistogram scores
    // that 0.
    if (picture.type() == CV_8UC3 && mask.type() == CV_8UC1 && mask.size() == picture.size()) {
        cv::Mat dilated, green;
        // A 5 × 5 dilation widens the hole mask by two pixels on each side, so the edges of the
        // chart are counted.
        cv::dilate(mask, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
        cv::extractChannel(picture, green, 1);
        bins = gradientHistogram(green, dilated);
    }
    return pwcalib::sharpnessOfHistogram(bins);
}

bool CCalibration_r::calc_LvBlock_Gradient(const IplImage* crop, int minGreen, int show, double* score,
                                           cv::Mat& boxMask, int greenMargin) {
    if (score) *score = -1.0;
    boxMask.release();
    if (!crop || !crop->imageData || crop->depth != IPL_DEPTH_8U || crop->nChannels != 3) return false;
    const cv::Mat picture = cv::cvarrToMat(crop);
    cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
    IplImage maskHeader = MAT2IPLIMAGEHEADER(mask);
    int count = 0;
    // count receives the number of green pixels found; a count of minGreen or less fails.
    FindGreenOfCaliRoom(greenMargin, crop, &maskHeader, nullptr, nullptr, &count);
    if (count <= minGreen) return false;
    // Only the largest region is kept, and that region is the mask handed back to the caller.
    OnlyBaoLiuMaxArea(mask, show);
    boxMask = mask.clone();
    if (show) pwwindow::show(kBeforeFillWindow, mask);
    // The background round the box becomes white; only holes enclosed by
    // the box stay black.
    cv::floodFill(mask, cv::Point(1, 1), cv::Scalar(255), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    if (show) pwwindow::show(kAfterFillWindow, mask);
    // An all-white mask after the fill means the box encloses no hole, so there is nothing to
    // score.
    if (IfIsAll255(mask)) return false;
    // Inverting leaves the enclosed holes white and everything else black, and the score reads
    // only that region.
    cv::bitwise_not(mask, mask);
    const double measured = panduan_duijioaban_isClear(picture, mask, show);
    if (score) *score = measured;
    return true;
}

// Returns whether the cover check passes. A picture that fails to load or yields no sample returns
// false without any display.
bool CCalibration_r::JudgeTheMianZhao(char* path, char* failFolder, int pause, double tolerance, char* name,
                                      char* note) {
    cv::Mat picture = pwcalib::loadColourPicture(path);
    if (picture.empty()) return false;
    const CoverSamples samples = sampleCoverLine(picture);
    const int n = static_cast<int>(samples.values.size());
    if (n < 1) return false;
    // Example: brightest 200 and tolerance 50.5 give 149.5, truncated to 149, so the first three
    // samples must be below 149.
    const double threshold = std::trunc(samples.brightest - tolerance);
    cv::Mat curve = coverCurve(samples, threshold);
    const bool passed = coverPasses(samples, threshold);
    const char* const verdict = passed ? "Pass ok!" : "No Pass!";
    const cv::Scalar colour = passed ? pwcalib::kMarkGreen : pwcalib::kMarkRed;
    pwcalib::writeText(curve, verdict, {25, 50}, colour, TextFont::Small);
    pwcalib::writeText(picture, verdict, {25, 100}, colour, TextFont::CoverLarge);
    pwwindow::show(kCurveWindow, curve);
    pwwindow::moveWindow(kCurveWindow, 0, 0);
    pasteCurve(picture, curve);
    if (note) pwcalib::writeText(picture, note, {25, picture.rows - 100}, pwcalib::kMarkYellow, TextFont::CoverLarge);
    // The n >= 1 check above guarantees that front and back exist.
    cv::line(picture, cv::Point(samples.xs.front(), samples.ys.front()),
             cv::Point(samples.xs.back(), samples.ys.back()), pwcalib::kMarkGreen, 2);
    if (!passed) saveFailurePicture(failFolder, kCoverFailurePrefix, name, picture);
    // The window is placed at x = n, to the right of the n-wide curve window at 0,0.
    pwcalib::showFitted(picture, kCoverWindow, {n, 0}, pwcalib::finalWaitMs(pause));
    return passed;
}

// Returns true only when all four quarters find a dot and a green box and score above minScore.
bool CCalibration_r::MeasureTheQXD_core(char* path, char* failFolder, int pause, double minScore, char* name,
                                        char* note, int greenMargin) {
    SharpnessRun run{pwcalib::loadColourPicture(path), failFolder, name, note, pause, minScore, greenMargin, {}};
    if (run.picture.empty()) return false;
    cv::Mat& picture = run.picture;
    pwcalib::clearRows(picture, picture.rows / 8, picture.rows / 8);
    if (note) pwcalib::writeText(picture, note, {25, picture.rows - 100}, pwcalib::kMarkBlue, TextFont::SharpnessLarge);
    run.debugFolder = pwcalib::createAutoChoosePointFolder();
    // A 2 × 2 grid gives four quarters, visited as q = 0..3.
    const std::vector<cv::Rect> quarters = pwcalib::gridCells(picture.size(), 2, 2);
    bool allPassed = true;
    for (int q = 0; q < 4; ++q) {
        const QuarterResult result = run.measureQuarter(q, quarters[q]);
        // Ended has already saved the failure picture, so the check returns at once.
        if (result == QuarterResult::Ended) return false;
        allPassed = allPassed && result == QuarterResult::Passed;
    }
    pwcalib::showFitted(picture, kSharpnessWindow, {0, 0}, pwcalib::finalWaitMs(pause));
    // Low scores are saved only after all four quarters are marked, so the saved picture shows
    // every verdict.
    if (!allPassed) saveFailurePicture(failFolder, kSharpnessFailurePrefix, name, picture);
    return allPassed;
}

// Returns whether the tilt passes; it also returns false when any of the eight dots is missing.
bool CCalibration_r::MeasureTheVerticalAngle(char* path, double* angle, char* note, int pause, double maxAngle, int* ok,
                                             char* failFolder, char* name) {
    cv::Mat picture = pwcalib::loadColourPicture(path);
    if (picture.empty()) return false;
    pwcalib::clearRows(picture, picture.rows / 10, 0);
    const std::string folder = pwcalib::createAutoChoosePointFolder();
    // The grid has 8 cells, 4 by 2. Each cell must yield a red dot; otherwise the check returns
    // false with nothing saved and ok untouched.
    const std::vector<cv::Rect> cells = pwcalib::gridCells(picture.size(), 4, 2);
    std::array<cv::Point, 8> dots;
    for (int i = 0; i < 8; ++i) {
        pwcalib::CellDot dot;
        if (!pwcalib::findRedDotInCell(picture, cells[i], 0, folder, kTiltDotMinCount, dot)) return false;
        dots[i] = dot.centre;
    }
    const cv::Point& p1 = dots[1];
    const cv::Point& p2 = dots[2];
    const cv::Point& p5 = dots[5];
    const cv::Point& p6 = dots[6];
    // The middles are integers: (p1 + p2) / 2 truncates each coordinate.
    const cv::Point topMiddle((p1.x + p2.x) / 2, (p1.y + p2.y) / 2);
    const cv::Point bottomMiddle((p5.x + p6.x) / 2, (p5.y + p6.y) / 2);
    const std::pair<cv::Point, cv::Point> frame[] = {{p1, p2}, {p1, p5}, {p6, p5}, {p6, p2}};
    for (const auto& [from, to] : frame) cv::line(picture, from, to, pwcalib::kMarkCyan, 2);
    cv::line(picture, bottomMiddle, topMiddle, pwcalib::kMarkGreen, 2);
    // The red upright through the bottom middle is the on-screen reference for the green line.
    cv::line(picture, cv::Point(bottomMiddle.x, 0), cv::Point(bottomMiddle.x, picture.rows - 1), pwcalib::kMarkRed, 2);
    if (note) pwcalib::writeText(picture, note, {25, 25}, pwcalib::kMarkBlue, TextFont::Small);
    if (pause)
        pwcalib::writeText(picture, "Now debug, press 'blank' key and go on...", {25, 75}, pwcalib::kMarkBlue,
                           TextFont::Small);
    // dx is how far the top middle lies right of the bottom one, and dy how far above it. A top 10
    // to the right over 573 rows gives about 1.0 degree.
    const double measured = pwcalib::tiltAngleDegrees(topMiddle.x - bottomMiddle.x, bottomMiddle.y - topMiddle.y);
    const bool passed = pwcalib::tiltPasses(measured, maxAngle);
    // ok is set before the failure picture is saved, and angle only after it.
    if (ok) *ok = passed ? 1 : 0;
    pwcalib::writeText(picture, pwcalib::tiltVerdictText(measured, passed), {25, 125},
                       passed ? pwcalib::kMarkGreen : pwcalib::kMarkRed, TextFont::Small);
    if (!passed) saveFailurePicture(failFolder, kTiltFailurePrefix, name, picture);
    if (angle) *angle = measured;
    pwcalib::showFitted(picture, kTiltWindow, {0, 0}, pwcalib::finalWaitMs(pause));
    return passed;
}

namespace pwcalib {

double sharpnessOfHistogram(const std::array<int, kGradientBins>& bins) {
    const int peak = *std::max_element(bins.begin(), bins.end());
    // The scale maps the peak bin to 100: a peak of 5000 gives scale 50.
    const float scale = static_cast<float>(peak) / 100.0f;
    std::printf(kScalePattern, scale);
    std::array<int, kGradientBins> normalised{};
    // A histogram without a counted pixel has nothing to normalise: all 0.
    if (peak > 0)
        for (int k = 0; k < kGradientBins; ++k) normalised[k] = static_cast<int>(static_cast<float>(bins[k]) / scale);
    std::printf("need satify: (bins[1] <=%d &&  bins[3] > 0)  ||  bins[7] > 0  \n", kNormalisedBin1Limit);
    for (int k = 0; k < kGradientBins; ++k)
        std::printf("%02d :%s   %d\n", k, std::string(static_cast<size_t>(normalised[k]), '*').c_str(), normalised[k]);
    std::printf("\n\n");
    // Example: with scale 50, a bin of 40 becomes 0 by truncation. The picture counts as sharp
    // when bin 7 keeps any count, or when bin 1 is at most 15 and bin 3 is above 0.
    const bool sharp = normalised[7] > 0 || (normalised[1] <= kNormalisedBin1Limit && normalised[3] > 0);
    return sharp ? kSharpScore : 0.0;
}

std::string focusVerdictText(int quarter, double score, double minScore, bool passed) {
    // quarter is counted from 1, since measureQuarter passes q + 1.
    return passed ? formatText("(%d/4)Focus OK %.2f>%.2f", quarter, score, minScore)
                  : formatText("(%d/4)Focus BAD %.2f<%.2f", quarter, score, minScore);
}

std::string tiltVerdictText(double angle, bool passed) { return formatText(passed ? "OK %.2f" : "BAD %.2f", angle); }

double tiltAngleDegrees(int dx, int dy) {
    // A dy of 0 gives ±infinity and so ±90 degrees; dx and dy both 0 give NaN.
    return std::atan(static_cast<double>(dx) / static_cast<double>(dy)) * 180.0 / CV_PI;
}

}  // namespace pwcalib
