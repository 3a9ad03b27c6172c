/* What the operator windows of the calibration tools share: the meaning of
 * a key, the display copies of the picture, the main and detail windows of
 * a tool and the detail magnifier. */
#ifndef PANOWEAVE_CALIBRATION_OPERATOR_WINDOW_H
#define PANOWEAVE_CALIBRATION_OPERATOR_WINDOW_H

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <string>

struct frame_t;

namespace pwcalib {

// The frame as a new 8-bit BGR picture; empty for a missing frame or one
// that cannot be converted.
cv::Mat bgrOfFrame(const frame_t* frame);

enum class OperatorKey { Confirm, Discard, Cancel, Other };

// 's'/'S' confirm, 'q'/'Q' discard, Escape cancels the tool.
OperatorKey operatorKeyOf(int key);

// An 8-bit picture of 1, 3 or 4 channels with pixels.
bool isOperatorPicture(const IplImage* img);

// The picture shrunk to the display (scale kept in _SacleYinZi) and the
// working copies: small keeps the confirmed marks, base is drawn on by the
// mouse callbacks, view is base with the pending mark, shown each pass.
struct DisplayCopies {
    float scale = 1.0f;
    cv::Mat small, base, view;
};
DisplayCopies makeDisplayCopies(const IplImage* img);

// A black square detail picture of the given side.
cv::Mat blackDetail(int side);

// Magnifies region of source (bicubic) into detail, or clears detail when
// the region does not lie wholly inside source; draws the centre cross and
// shows detail in its window.
void showDetail(const std::string& window, cv::Mat& detail, const cv::Mat& source, const cv::Rect& region);

// The main and detail windows of one tool; both are closed when it ends.
class ToolWindows {
public:
    ToolWindows(std::string mainTitle, std::string detailTitle);
    ~ToolWindows();
    ToolWindows(const ToolWindows&) = delete;
    ToolWindows& operator=(const ToolWindows&) = delete;

    // Creates and places both windows, shows the black detail picture and
    // gives the windows one short key wait; false when that wait cancels.
    bool open(const cv::Point& mainAt, const cv::Point& detailAt, const cv::Mat& detail);

    const std::string mainTitle;
    const std::string detailTitle;
};

// Copies the part of from that fits into to at (x, y).
void pasteInto(cv::Mat& to, const cv::Mat& from, int x, int y);

// The pair picture of two neighbouring lens pictures: the right half of
// left beside the left half of right, at left's size (8-bit BGR). A point
// of its left half lies half columns further right in left, one of its
// right half half columns further left in right; rows are shared.
struct SideBySide {
    cv::Mat picture;
    int half = 0;
    cv::Point2f inLeft(const cv::Point2f& pick) const { return {pick.x + static_cast<float>(half), pick.y}; }
    cv::Point2f inRight(const cv::Point2f& pick) const { return {pick.x - static_cast<float>(half), pick.y}; }
};
SideBySide sideBySide(const cv::Mat& left, const cv::Mat& right);

// Key wait of one pass of a tool loop.
constexpr int kPassWaitMs = 15;

}  // namespace pwcalib

#endif
