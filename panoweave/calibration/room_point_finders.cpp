// Point finders of the calibration room: the red-dot pair of one lens
// picture in chart coordinates, the automatic and the manual four-point
// choosers of two neighbouring lenses, one operator rectangle, and the
// working homography of the rig's fixed geometry.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "calibration/room_targets.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/inverse_lens.h"
#include "imagecore/rotate.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"

namespace {

const char* const kPairPointsWindow = "\xD1\xA1\xB5\xE3";  // "选点" (choose points), GBK
const char* const kAutoFindingWindow = "Auto Finding points";
const char* const kManualPrompt =
    "(Horizontal version)Choose (%d) points. 'q': cancel and choose again. 's': make sure a choose and go next";
const char* const kOneRectPrompt = "Choose (1) rect. 'q': cancel and choose again. 's': make sure a choose and go next";

constexpr int kRoomDotMinCount = 3000;
constexpr int kAutoDotMinCount = 800;
// The search window is a square 240 pixels on a side, centred on the predicted fourth dot and
// measured in the half-size picture.
constexpr int kSearchHalfSide = 120;  // half-size pixels: 60 times the factor 2
constexpr int kDotMarkSide = 80;
constexpr int kPairPauseMs = 100;
constexpr int kAutoShowMs = 30;
constexpr int kLensModelPolynomial = 1;

// Maps a pixel with the polynomial lens model (1) and truncates both results toward zero, so
// (12.7, -3.4) becomes (12, -3).
cv::Point2d toChart(fisheyeC_t* lens, const double* coeffs, const cv::Point& dot, int halfFieldAngle) {
    double x = 0, y = 0;
    GetMapCordinateFisheye_Non180(lens, kLensModelPolynomial, coeffs, dot.x, dot.y, &x, &y, halfFieldAngle);
    return {std::trunc(x), std::trunc(y)};
}

// The dot is the mark's top-left corner, so the 80-pixel square sits below and right of the dot
// rather than around it.
void markDot(cv::Mat& picture, const cv::Point& dot, const cv::Scalar& colour) {
    cv::rectangle(picture, dot, dot + cv::Point(kDotMarkSide, kDotMarkSide), colour, 3);
}

// The four red dots of the quarters of picture (top left, top right,
// bottom left, bottom right); false at the first quarter without one.
bool roomDots(cv::Mat& picture, std::array<cv::Point, 4>& dots) {
    // The quarters are in row order (0 top left, 1 top right, 2 bottom left, 3 bottom right), each
    // trunc(size / 2) on a side.
    const std::vector<cv::Rect> quarters = pwcalib::gridCells(picture.size(), 2, 2);
    for (int q = 0; q < 4; ++q) {
        pwcalib::CellDot dot;
        // Each quarter needs a blob of at least 3000 pixels. No window is shown and no folder is
        // used. Marks are drawn only after all four quarters are searched, because an 80-pixel
        // mark could reach into a later quarter and be counted there.
        if (!pwcalib::findRedDotInCell(picture, quarters[q], 0, std::string(), kRoomDotMinCount, dot)) return false;
        dots[q] = dot.centre;
    }
    for (const cv::Point& dot : dots) markDot(picture, dot, pwcalib::kMarkGreen);
    return true;
}

// Draws full-width lines at predicted.y +-120 and full-height lines at predicted.x +-120, so the
// window shows as a cross over the whole picture.
void drawSearchWindow(cv::Mat& picture, const cv::Point& predicted) {
    const int left = predicted.x - kSearchHalfSide, right = predicted.x + kSearchHalfSide;
    const int top = predicted.y - kSearchHalfSide, bottom = predicted.y + kSearchHalfSide;
    for (int row : {top, bottom})
        cv::line(picture, cv::Point(0, row), cv::Point(picture.cols - 1, row), pwcalib::kMarkCyan, 3);
    for (int column : {left, right})
        cv::line(picture, cv::Point(column, 0), cv::Point(column, picture.rows - 1), pwcalib::kMarkCyan, 3);
}

// Strict bounds: with predicted (500, 300) only x 381..619 and y 181..419 pass, and a dot on a
// line is outside.
bool insideSearchWindow(const cv::Point& dot, const cv::Point& predicted) {
    return predicted.x - kSearchHalfSide < dot.x && dot.x < predicted.x + kSearchHalfSide &&
           predicted.y - kSearchHalfSide < dot.y && dot.y < predicted.y + kSearchHalfSide;
}

// The automatic chooser on two 8-bit BGR pictures. The dots are searched on
// a clean half-size picture and the marks drawn on a copy for display, so
// that a window line through the fourth dot cannot cut it apart.
bool autoChooseFourPoints(const cv::Mat& a, const cv::Mat& b, int* points, int debug) {
    // points must hold 8 ints, one (x, y) pair per quarter. Only a's size is checked here.
    if (a.type() != CV_8UC3 || b.type() != CV_8UC3 || a.cols < 4 || a.rows < 4 || !points) return false;
    const std::string folder = debug == 1 ? pwcalib::createAutoChoosePointFolder() : std::string();
    const pwcalib::SideBySide pair = pwcalib::sideBySide(a, b);
    cv::Mat small;
    // Each dimension is halved with truncation and bicubic interpolation. Dot positions are
    // doubled back further down.
    cv::resize(pair.picture, small, cv::Size(pair.picture.cols / 2, pair.picture.rows / 2), 0, 0, cv::INTER_CUBIC);
    cv::Mat shown = small.clone();
    const std::vector<cv::Rect> quarters = pwcalib::gridCells(small.size(), 2, 2);
    std::array<cv::Point, 4> dots;
    cv::Point predicted;
    bool plausible = true;
    for (int q = 0; q < 4; ++q) {
        pwcalib::CellDot dot;
        if (!pwcalib::findRedDotInCell(small, quarters[q], debug, folder, kAutoDotMinCount, dot)) return false;
        dots[q] = dot.centre;
        if (q == 2) {
            // The fourth dot is predicted by completing the parallelogram. For dots (100,80),
            // (700,90) and (110,400) the prediction is (710,410).
            predicted = dots[1] + dots[2] - dots[0];
            drawSearchWindow(shown, predicted);
        }
        // Only the fourth dot is judged, so the first three are always marked green.
        if (q == 3) plausible = insideSearchWindow(dots[q], predicted);
        markDot(shown, dots[q], plausible ? pwcalib::kMarkGreen : pwcalib::kMarkRed);
        // A half-size dot at (350,200) becomes (700,400) in the side-by-side picture.
        const cv::Point2f full(2.0f * dots[q].x, 2.0f * dots[q].y);
        // Even quarters lie in a's half and odd quarters in b's. The points therefore come out as
        // a top, b top, a bottom, b bottom.
        const cv::Point2f inLens = q % 2 == 0 ? pair.inLeft(full) : pair.inRight(full);
        points[2 * q] = static_cast<int>(inLens.x);
        points[2 * q + 1] = static_cast<int>(inLens.y);
    }
    pwwindow::show(kAutoFindingWindow, shown);
    pwwindow::moveWindow(kAutoFindingWindow, 0, 0);
    pwwindow::waitKey(kAutoShowMs);
    // On an implausible fourth dot all eight values are still written. A quarter without a dot
    // returns early, leaving points only partly written.
    return plausible;
}

}  // namespace

void CCalibration_r::ReadRedPointInCaliRommEnv(fisheyeC_t* lens, double* coeffs, int fieldAngle, char* path, int pause,
                                               int* leftX, int* leftY, int* rightX, int* rightY) {
    // A null lens or coefficient array, an unreadable picture or a quarter without a dot all
    // return with the outputs untouched.
    if (!lens || !coeffs) return;
    cv::Mat picture = pwcalib::loadColourPicture(path);
    if (picture.empty()) return;
    // The dots are searched in the rotated picture, so toChart receives rotated-picture
    // coordinates.
    myRotateAntiClockWise90(picture);
    // Blackens the top and bottom eighths. With 800 rows, rows 0..99 and 700..799 are cleared, so
    // red there cannot form a dot.
    pwcalib::clearRows(picture, picture.rows / 8, picture.rows / 8);
    std::array<cv::Point, 4> dots;
    if (!roomDots(picture, dots)) return;
    std::array<cv::Point2d, 4> chart;
    // Half the field angle is passed on, for example 200 becomes 100.
    for (int q = 0; q < 4; ++q) chart[q] = toChart(lens, coeffs, dots[q], fieldAngle / 2);
    // Integer means of the left (quarters 0 and 2) and right (1 and 3) dots.
    const auto meanOf = [](double u, double v) { return (static_cast<int>(u) + static_cast<int>(v)) / 2; };
    // Each coordinate is truncated before the integer halving: 101.0 and 104.0 give (101 + 104) /
    // 2 = 102.
    if (leftX) *leftX = meanOf(chart[0].x, chart[2].x);
    if (leftY) *leftY = meanOf(chart[0].y, chart[2].y);
    if (rightX) *rightX = meanOf(chart[1].x, chart[3].x);
    if (rightY) *rightY = meanOf(chart[1].y, chart[3].y);
    pwwindow::show(kPairPointsWindow, picture);
    // With pause 0 the window stays 100 ms; any other value waits for a key.
    pwwindow::waitKey(pause == 0 ? kPairPauseMs : 0);
}

bool CCalibration_r::AutoChoosePoint_4points_K4(frame_t* a, frame_t* b, int* points, int /*gap*/, int debug) {
    return autoChooseFourPoints(pwcalib::bgrOfFrame(a), pwcalib::bgrOfFrame(b), points, debug);
}

// Null headers or pixel data give false before any wrapping; cvarrToMat only wraps the caller's
// pixels.
bool CCalibration_r::AutoChoosePoint_4points_K4_ipl(IplImage* a, IplImage* b, int* points, int /*gap*/, int debug) {
    if (!a || !a->imageData || !b || !b->imageData) return false;
    return autoChooseFourPoints(cv::cvarrToMat(a), cv::cvarrToMat(b), points, debug);
}

bool CCalibration_r::AutoChoosePoint_4points_K4_Mat(cv::Mat& a, cv::Mat& b, int* points, int /*gap*/, int debug) {
    return autoChooseFourPoints(a, b, points, debug);
}

bool CCalibration_r::ManualChoosePoint_KeBianDianShu(frame_t* a, frame_t* b, int* points, int valueCount,
                                                     int blobMode) {
    // valueCount counts ints, so valueCount 8 gives four rectangles and two point pairs, filling
    // exactly 8 values. With an odd n the last rectangle is not used.
    const int n = valueCount / 2;
    const cv::Mat left = pwcalib::bgrOfFrame(a), right = pwcalib::bgrOfFrame(b);
    if (n <= 0 || !points || left.empty() || right.empty()) return false;
    pwcalib::SideBySide pair = pwcalib::sideBySide(left, right);
    std::string prompt = pwcalib::formatText(kManualPrompt, n);
    std::vector<CvRect> rects(static_cast<size_t>(n));
    // blobMode 1 picks the blob-analysing chooser. The prompt goes in as a writable buffer of the
    // local string.
    const bool chosen = blobMode == 1 ? ChooseRect_withBlobAnalyze(pair.picture, n, rects.data(), &prompt[0])
                                      : ChooseRect(pair.picture, n, rects.data(), &prompt[0]);
    if (!chosen) return false;
    // Rectangles are taken in order as pairs: the even one for a and the odd one for b.
    for (int i = 0; i < n / 2; ++i) {
        const CvRect& inA = rects[2 * i];
        const CvRect& inB = rects[2 * i + 1];
        // Only each rectangle's top-left corner is used. The first x of a pair is raised by
        // pair.half and the second lowered by it, with y unchanged.
        points[4 * i] = inA.x + pair.half;
        points[4 * i + 1] = inA.y;
        points[4 * i + 2] = inB.x - pair.half;
        points[4 * i + 3] = inB.y;
    }
    return true;
}

CvRect CCalibration_r::ChooseARect(frame_t* picture, bool* chosen) {
    cv::Mat bgr = pwcalib::bgrOfFrame(picture);
    std::string prompt = kOneRectPrompt;
    CvRect rect = cvRect(0, 0, 0, 0);
    // An empty picture or a cancelled choice yields the all-zero rectangle and chosen false.
    const bool picked = !bgr.empty() && ChooseRect(bgr, 1, &rect, &prompt[0]);
    if (!picked) rect = cvRect(0, 0, 0, 0);
    if (chosen) *chosen = picked;
    return rect;
}

void CCalibration_r::UseGuDingStructureInfo(int width, int fieldAngle) {
    // A field angle of 0 returns at once, before the divisions below.
    if (fieldAngle == 0) return;
    // Each division truncates toward zero, as the rig's figures were made.
    const int64_t o = static_cast<int64_t>(width) * (static_cast<int64_t>(fieldAngle) - 180) / fieldAngle / 2;
    const _PairPoint pair{static_cast<float>(width - o), static_cast<float>(o), 0.0f, 0.0f};
    SimpleWaySolveHomograph(&pair);
}
