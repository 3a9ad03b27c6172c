// The operator's choosing of matching points on two neighbouring lens
// pictures, and the working homography solved from the picks.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/memory.h"
#include "imagecore/point_fit.h"
#include "tables/calibration_r.h"

namespace {

// Prompts shown in the pick and move windows; the patterns with %d are filled with the pair count
// by formatted before they are handed over.
const char* const kOnlyMovePrompt =
    "(Horizontal version)Choose (2) points. 'q': cancel and choose again. 's': make sure a choose and go next";
const char* const kRotatePrompt =
    "Choose (4) points.Operate squence 1-2-1-2,not 1-1-2-2. 'q': cancel and choose again. 's': make sure a choose "
    "and go next";
const char* const kVerticalPrompt =
    "(Vertical version)Choose (2) points. 'q': cancel and choose again. 's': make sure a choose and go next";
const char* const kVerticalPairsPrompt =
    "(Vertical version)Choose (%d) point pairs.Squence (1-2-1-2-1-2...Near red lines) 'q': cancel and choose again. "
    "'s': make sure a choose and go next";
const char* const kPairsPrompt =
    "(Horizontal version)Choose (%d) point pairs.Squence (1-2-1-2-1-2...) 'q': cancel and choose again. 's': make "
    "sure a choose and go next";
const char* const kMovePairsPrompt =
    "(Horizontal version)Move (%d) point pairs.Squence (1-2-1-2-1-2...). 's': terminnate the process";

// Handed to DrawRedrectangle as its second argument when the move canvas is prepared.
constexpr int kMoveBandHalfWidth = 3;
// Largest pair count the move tool accepts; solvePairs fits 1 to 3 moved pairs directly and hands
// 4 to _2of4_Rotatelsp.
constexpr int kMaxMovedPairs = 4;

// Fills the single %d of a prompt pattern; snprintf cuts anything past 255 characters and always
// ends the text.
std::string formatted(const char* pattern, int n) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

// The operator's n picks (box corners, full-size pixels) on picture; empty
// when the window was cancelled.
std::vector<cv::Point2f> picksOn(cv::Mat& picture, int n, std::string prompt) {
    // One rectangle per pick; ChooseRect fills them, and only each box's top-left corner is kept
    // as the pick.
    std::vector<CvRect> boxes(static_cast<size_t>(n));
    // n is checked before any window opens; prompt is taken by value so that &prompt[0] can give
    // ChooseRect a non-const buffer.
    if (n <= 0 || !ChooseRect(picture, n, boxes.data(), &prompt[0])) return {};
    std::vector<cv::Point2f> picks;
    for (const CvRect& box : boxes) picks.emplace_back(static_cast<float>(box.x), static_cast<float>(box.y));
    return picks;
}

// Picks on the side-by-side view of two frames; empty when a frame is
// missing or the window was cancelled.
std::vector<cv::Point2f> sideBySidePicks(frame_t* left, frame_t* right, int n, const char* prompt,
                                         pwcalib::SideBySide& view) {
    // Both frames are converted before view is touched, so a frame that fails conversion leaves
    // the caller's view as it was.
    const cv::Mat a = pwcalib::bgrOfFrame(left), b = pwcalib::bgrOfFrame(right);
    if (a.empty() || b.empty()) return {};
    // view is filled before picking because callers map the picks back through its inLeft and
    // inRight.
    view = pwcalib::sideBySide(a, b);
    return picksOn(view.picture, n, prompt);
}

// A 3-channel input comes back as a header over img's own pixels, not a copy; 1- and 4-channel
// pictures get a new BGR matrix, and anything isOperatorPicture refuses gives an empty one.
cv::Mat bgrOfImage(const IplImage* img) {
    if (!pwcalib::isOperatorPicture(img)) return cv::Mat();
    const cv::Mat m = cv::cvarrToMat(img);
    if (m.channels() == 3) return m;
    cv::Mat bgr;
    cv::cvtColor(m, bgr, m.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return bgr;
}

// Top picture above bottom picture; empty unless both exist with one width.
cv::Mat stacked(const cv::Mat& top, const cv::Mat& bottom) {
    // Rows 0 to top.rows-1 of the result are top and the rest are bottom, which is why bottom
    // picks are later moved back by top's height.
    if (top.empty() || bottom.empty() || top.cols != bottom.cols) return cv::Mat();
    cv::Mat both;
    cv::vconcat(top, bottom, both);
    return both;
}

// topRow lies in the top picture, bottomRow in the bottom one, and offset is the column step from
// the top pick to the bottom pick, wrapped by the top width.
struct VerticalPick {
    int topRow, bottomRow, offset;
};

VerticalPick verticalPickOf(const cv::Point2f& topPick, const cv::Point2f& bottomPick, const cv::Size& top,
                            int bottomHeight) {
    const int x1 = static_cast<int>(topPick.x), x2 = static_cast<int>(bottomPick.x);
    // Example: top 1000x600, top pick (900,500), bottom pick (100,700). Since 900 >= 100, offset =
    // 1000+100-900 = 200, and bottomRow = 700-600 = 100. Equal x gives offset = width, not 0.
    VerticalPick pick{static_cast<int>(topPick.y), static_cast<int>(bottomPick.y) - top.height,
                      x1 < x2 ? x2 - x1 : top.width + x2 - x1};
    // The pictures are joined on an even row count.
    if ((bottomHeight + pick.topRow - pick.bottomRow) % 2 != 0) pick.topRow += 1;
    return pick;
}

// Every out pointer is optional, and none is written unless exactly two picks come back.
bool chooseVertical(const cv::Mat& top, const cv::Mat& bottom, int* topRow, int* bottomRow, int* offset) {
    cv::Mat both = stacked(top, bottom);
    if (both.empty()) return false;
    const std::vector<cv::Point2f> picks = picksOn(both, 2, kVerticalPrompt);
    if (picks.size() != 2) return false;
    const VerticalPick pick = verticalPickOf(picks[0], picks[1], top.size(), bottom.rows);
    if (topRow) *topRow = pick.topRow;
    if (bottomRow) *bottomRow = pick.bottomRow;
    if (offset) *offset = pick.offset;
    return true;
}

// Left picture on the left, right picture on the right, twice the left width.
cv::Mat pairCanvas(const cv::Mat& left, const cv::Mat& right) {
    // The canvas is 8-bit BGR, twice left's width and as tall as the taller input. A right picture
    // wider than left is cut by pasteInto, and the area under the shorter picture stays black.
    cv::Mat canvas = cv::Mat::zeros(std::max(left.rows, right.rows), 2 * left.cols, CV_8UC3);
    pwcalib::pasteInto(canvas, left, 0, 0);
    pwcalib::pasteInto(canvas, right, left.cols, 0);
    return canvas;
}

// left[i] and right[i] form pair i, each in the coordinates of its own picture.
struct PointPairs {
    std::vector<cv::Point2f> left, right;
};

// Only decides four pairs that are above the similarity limit: OuterPairs fits pairs 0 and 3
// alone, and FarthestPair hands all four to _2of4_Rotatelsp.
enum class FourPairRule { OuterPairs, FarthestPair };

// The working homography fitted to the pairs; false (nothing written) for a
// count without a solution.
bool solvePairs(CCalibration_r& calib, const PointPairs& pairs, FourPairRule fourPairs, int maxSimilarityPairs) {
    // n counts left only, so right must hold at least as many points.
    const int n = static_cast<int>(pairs.left.size());
    double solved[9];
    // A single pair gives a pure translation, and SimpleWaySolveHomograph writes workingHomography
    // itself.
    if (n == 1) {
        const _PairPoint pair{pairs.left[0].x, pairs.right[0].x, pairs.left[0].y, pairs.right[0].y};
        calib.SimpleWaySolveHomograph(&pair);
        return true;
    }
    // Limit 2 (the pick paths) fits two pairs directly and sends four to the FourPairRule; limit 3
    // (the move path) also fits three. Any other count, 0 included, returns false.
    if (n >= 2 && n <= maxSimilarityPairs) {
        if (!lsq_rotatehomog(pairs.left, pairs.right, solved)) return false;
    } else if (n == 4 && fourPairs == FourPairRule::OuterPairs) {
        if (!lsq_rotatehomog({pairs.left[0], pairs.left[3]}, {pairs.right[0], pairs.right[3]}, solved)) return false;
    } else if (n == 4 && fourPairs == FourPairRule::FarthestPair) {
        if (_2of4_Rotatelsp(pairs.left, pairs.right, solved).empty()) return false;
    } else {
        return false;
    }
    // Only a successful fit reaches this line, so a failed fit leaves workingHomography as it was.
    CCalibration_r::H_copy(solved, calib.workingHomography, 9);
    return true;
}

// The solved working homography as a matrix, also copied to out, and the
// pairs handed back in the caller's lists.
cv::Mat deliverSolution(CCalibration_r& calib, PointPairs& pairs, std::vector<cv::Point2f>& left,
                        std::vector<cv::Point2f>& right, double* out) {
    // out gets the nine values row by row. The returned matrix is cloned so it does not share
    // workingHomography's storage, and pairs is left moved-from.
    if (out) CCalibration_r::H_copy(calib.workingHomography, out, 9);
    left = std::move(pairs.left);
    right = std::move(pairs.right);
    return cv::Mat(3, 3, CV_64F, calib.workingHomography).clone();
}

// The box side scales with the canvas at 20 pixels per 1280: a canvas 2560 wide gives 40, and one
// narrower than 64 gives 0 because of integer division.
int moveBoxSide(int canvasWidth) { return canvasWidth * 20 / 1280; }

// The box's top-left corner sits on the point; shift carries a right-picture point onto the
// canvas's right half.
CvRect_float moveBox(const cv::Point2f& at, float shift, int side) { return {at.x + shift, at.y, side, side}; }

}  // namespace

// The first pick must lie on the left half and the second on the right; both are mapped back to
// their own pictures before the translation is solved.
bool CCalibration_r::ManualChoose_OnlyMove(frame_t* left, frame_t* right) {
    pwcalib::SideBySide view;
    const std::vector<cv::Point2f> picks = sideBySidePicks(left, right, 2, kOnlyMovePrompt, view);
    if (picks.size() != 2) return false;
    const cv::Point2f a = view.inLeft(picks[0]), b = view.inRight(picks[1]);
    const _PairPoint pair{a.x, b.x, a.y, b.y};
    SimpleWaySolveHomograph(&pair);
    return true;
}

// Picks alternate left and right, so 0 and 2 are left and 1 and 3 are right. That makes two pairs,
// which solvePairs fits with lsq_rotatehomog.
bool CCalibration_r::ManualChoose_Rotate(frame_t* left, frame_t* right) {
    pwcalib::SideBySide view;
    const std::vector<cv::Point2f> picks = sideBySidePicks(left, right, 4, kRotatePrompt, view);
    if (picks.size() != 4) return false;
    PointPairs pairs{{view.inLeft(picks[0]), view.inLeft(picks[2])}, {view.inRight(picks[1]), view.inRight(picks[3])}};
    return solvePairs(*this, pairs, FourPairRule::OuterPairs, 2);
}

// pair receives left x, left y, right x and right y, cut toward zero, so it needs room for four
// ints. A null pair still opens the window and then returns false.
bool CCalibration_r::ManualChoose2Point(frame_t* left, frame_t* right, int* pair) {
    pwcalib::SideBySide view;
    const std::vector<cv::Point2f> picks = sideBySidePicks(left, right, 2, kOnlyMovePrompt, view);
    if (picks.size() != 2 || !pair) return false;
    const cv::Point2f a = view.inLeft(picks[0]), b = view.inRight(picks[1]);
    pair[0] = static_cast<int>(a.x);
    pair[1] = static_cast<int>(a.y);
    pair[2] = static_cast<int>(b.x);
    pair[3] = static_cast<int>(b.y);
    return true;
}

bool CCalibration_r::ManualChooseVertical_OnlyMove(frame_t* top, frame_t* bottom, int* topRow, int* bottomRow,
                                                   int* offset) {
    return chooseVertical(pwcalib::bgrOfFrame(top), pwcalib::bgrOfFrame(bottom), topRow, bottomRow, offset);
}

bool CCalibration_r::ManualChooseVertical_OnlyMove(IplImage* top, IplImage* bottom, int* topRow, int* bottomRow,
                                                   int* offset) {
    return chooseVertical(bgrOfImage(top), bgrOfImage(bottom), topRow, bottomRow, offset);
}

// Picks alternate top and bottom. Top points keep stacked coordinates, while bottom points lose
// top's height: with 600 top rows, pick (300,720) becomes (300,120). Both arrays need n entries.
bool CCalibration_r::ChooseVertical_SeveralPoint(IplImage* top, IplImage* bottom, int n, CvPoint* topPoints,
                                                 CvPoint* bottomPoints) {
    const cv::Mat topPicture = bgrOfImage(top);
    cv::Mat both = stacked(topPicture, bgrOfImage(bottom));
    if (both.empty() || n <= 0 || !topPoints || !bottomPoints) return false;
    const std::vector<cv::Point2f> picks = picksOn(both, 2 * n, formatted(kVerticalPairsPrompt, n));
    if (picks.size() != static_cast<size_t>(2 * n)) return false;
    for (int i = 0; i < n; ++i) {
        topPoints[i] = cvPoint(static_cast<int>(picks[2 * i].x), static_cast<int>(picks[2 * i].y));
        bottomPoints[i] =
            cvPoint(static_cast<int>(picks[2 * i + 1].x), static_cast<int>(picks[2 * i + 1].y) - topPicture.rows);
    }
    return true;
}

cv::Mat CCalibration_r::ManualChoose_Homography(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right,
                                                IplImage* a, IplImage* b, int n, double* out) {
    const cv::Mat first = bgrOfImage(a), second = bgrOfImage(b);
    // Equal widths keep the right picture wholly on pairCanvas. Only 1, 2 or 4 pairs are accepted,
    // and with 4 only pairs 0 and 3 are fitted.
    if (first.empty() || second.empty() || first.cols != second.cols || (n != 1 && n != 2 && n != 4)) return cv::Mat();
    cv::Mat canvas = pairCanvas(first, second);
    const std::vector<cv::Point2f> picks = picksOn(canvas, 2 * n, formatted(kPairsPrompt, n));
    if (picks.size() != static_cast<size_t>(2 * n)) return cv::Mat();
    PointPairs pairs;
    for (int i = 0; i < n; ++i) {
        pairs.left.push_back(picks[2 * i]);
        // Right picks lie on the canvas's right half, so first.cols is taken off to return them to
        // the right picture's coordinates.
        pairs.right.emplace_back(picks[2 * i + 1].x - static_cast<float>(first.cols), picks[2 * i + 1].y);
    }
    if (!solvePairs(*this, pairs, FourPairRule::OuterPairs, 2)) return cv::Mat();
    return deliverSolution(*this, pairs, left, right, out);
}

cv::Mat CCalibration_r::ManualChoose_Homography(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right,
                                                cv::Mat& a, cv::Mat& b, int n, double* out) {
    IplImage first = MAT2IPLIMAGEHEADER(a), second = MAT2IPLIMAGEHEADER(b);
    return ManualChoose_Homography(left, right, &first, &second, n, out);
}

// Starts from the first n pairs already in left and right, lets the operator drag them, then
// refits. On success left and right are replaced by the n moved pairs, so entries beyond n are
// dropped.
cv::Mat CCalibration_r::ManualChoose_MovePoint_Homography(std::vector<cv::Point2f>& left,
                                                          std::vector<cv::Point2f>& right, IplImage* a, IplImage* b,
                                                          int n, double* out) {
    const cv::Mat first = bgrOfImage(a), second = bgrOfImage(b);
    if (first.empty() || second.empty() || first.cols != second.cols || n < 1 || n > kMaxMovedPairs ||
        left.size() < static_cast<size_t>(n) || right.size() < static_cast<size_t>(n))
        return cv::Mat();
    cv::Mat canvas = pairCanvas(first, second);
    // cvIplImage gives a header over canvas's pixels, so both the band drawing and the window work
    // on canvas itself.
    IplImage canvasHeader = cvIplImage(canvas);
    DrawRedrectangle(&canvasHeader, kMoveBandHalfWidth);
    const int side = moveBoxSide(canvas.cols);
    const float shift = static_cast<float>(first.cols);
    std::vector<CvRect_float> boxes;
    for (int i = 0; i < n; ++i) {
        // Boxes alternate left and right, the order the read-back below depends on.
        boxes.push_back(moveBox(left[i], 0.0f, side));
        boxes.push_back(moveBox(right[i], shift, side));
    }
    std::string prompt = formatted(kMovePairsPrompt, n);
    // MoveRect_UI moves boxes in place; a false return leaves workingHomography untouched.
    if (!MoveRect_UI(&canvasHeader, 2 * n, boxes.data(), &prompt[0])) return cv::Mat();
    PointPairs pairs;
    for (int i = 0; i < n; ++i) {
        pairs.left.emplace_back(boxes[2 * i].x, boxes[2 * i].y);
        pairs.right.emplace_back(boxes[2 * i + 1].x - shift, boxes[2 * i + 1].y);
    }
    if (!solvePairs(*this, pairs, FourPairRule::FarthestPair, 3)) return cv::Mat();
    return deliverSolution(*this, pairs, left, right, out);
}

cv::Mat CCalibration_r::ManualChoose_MovePoint_Homography(std::vector<cv::Point2f>& left,
                                                          std::vector<cv::Point2f>& right, cv::Mat& a, cv::Mat& b,
                                                          int n, double* out) {
    IplImage first = MAT2IPLIMAGEHEADER(a), second = MAT2IPLIMAGEHEADER(b);
    return ManualChoose_MovePoint_Homography(left, right, &first, &second, n, out);
}

// Pure translation by (x2-x1, y2-y1): x1 600, x2 120, y1 50, y2 60 gives tx -480 and ty 10. A null
// pair leaves workingHomography unchanged.
void CCalibration_r::SimpleWaySolveHomograph(const _PairPoint* pair) {
    if (!pair) return;
    const double shift[9] = {
        1, 0, static_cast<double>(pair->x2) - pair->x1, 0, 1, static_cast<double>(pair->y2) - pair->y1, 0, 0, 1};
    H_copy(shift, workingHomography, 9);
}

int CCalibration_r::H_copy(const double* src, double* dst, int n) {
    // n is returned even when nothing is copied because a pointer is null or n is not positive.
    if (src && dst && n > 0) std::copy(src, src + n, dst);
    return n;
}

void CCalibration_r::Adjust_rect(int a, int b, ReldRect* rect) {
    if (!rect) return;
    // Moves the top down by a and trims a from the top and b from the bottom, then rounds the
    // height down to a multiple of 8: height 500 with a 10 and b 5 gives 485, then 480.
    rect->y += a;
    rect->height = (rect->height - a - b) / 8 * 8;
}
