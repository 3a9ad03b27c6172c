// Shared pieces of the operator windows: key meanings, display copies, the
// tool's two windows and the detail magnifier.
#include "calibration/operator_window.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <utility>

#include "calibration/calibration_api.h"
#include "imagecore/frame.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"

namespace pwcalib {

OperatorKey operatorKeyOf(int key) {
    switch (key) {
        case 's':
        case 'S':
            return OperatorKey::Confirm;
        case 'q':
        case 'Q':
            return OperatorKey::Discard;
        case pwwindow::kKeyEscape:
            return OperatorKey::Cancel;
        default:
            return OperatorKey::Other;
    }
}

bool isOperatorPicture(const IplImage* img) {
    return img && img->imageData && img->width > 0 && img->height > 0 && img->depth == IPL_DEPTH_8U &&
           (img->nChannels == 1 || img->nChannels == 3 || img->nChannels == 4);
}

// Sets the global _SacleYinZi as a side effect, so it holds the last picture's scale. small, base
// and view are separate buffers, so drawing on one leaves the others untouched.
DisplayCopies makeDisplayCopies(const IplImage* img) {
    DisplayCopies copies;
    copies.scale = decide_sacle(img);
    _SacleYinZi = copies.scale;
    const cv::Mat picture = cv::cvarrToMat(img);
    // The display size is img size divided by scale, cut toward zero: scale 2 on 1921x1080 gives
    // 960x540.
    const cv::Size display(static_cast<int>(img->width / copies.scale), static_cast<int>(img->height / copies.scale));
    cv::resize(picture, copies.small, display, 0, 0, cv::INTER_LINEAR);
    copies.base = copies.small.clone();
    copies.view = copies.base.clone();
    return copies;
}

cv::Mat blackDetail(int side) { return cv::Mat::zeros(side, side, CV_8UC3); }

namespace {

// The right and bottom edges are inclusive, so a region ending exactly on the last column or row
// passes.
bool liesInside(const cv::Rect& region, const cv::Size& limits) {
    return region.x >= 0 && region.y >= 0 && region.x + region.width - 1 <= limits.width - 1 &&
           region.y + region.height - 1 <= limits.height - 1;
}

// Turns every patch into BGR so the magnified detail stays 3-channel like blackDetail.
cv::Mat asColour(const cv::Mat& patch) {
    if (patch.channels() == 3) return patch;
    cv::Mat colour;
    cv::cvtColor(patch, colour, patch.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return colour;
}

}  // namespace

void showDetail(const std::string& window, cv::Mat& detail, const cv::Mat& source, const cv::Rect& region) {
    // A region out of bounds clears detail, so no earlier magnification stays on screen.
    if (liesInside(region, source.size()))
        cv::resize(asColour(source(region)), detail, detail.size(), 0, 0, cv::INTER_CUBIC);
    else
        detail.setTo(cv::Scalar::all(0));
    // The header shares detail's pixels, so crossReld draws onto detail before it is shown.
    IplImage header = cvIplImage(detail);
    crossReld(&header, 4);
    pwwindow::show(window, detail);
}

ToolWindows::ToolWindows(std::string mainTitle, std::string detailTitle)
    : mainTitle(std::move(mainTitle)), detailTitle(std::move(detailTitle)) {}

ToolWindows::~ToolWindows() {
    pwwindow::destroyWindow(mainTitle);
    pwwindow::destroyWindow(detailTitle);
}

bool ToolWindows::open(const cv::Point& mainAt, const cv::Point& detailAt, const cv::Mat& detail) {
    pwwindow::namedWindow(mainTitle, pwwindow::kWindowAutosize);
    pwwindow::moveWindow(mainTitle, mainAt.x, mainAt.y);
    pwwindow::namedWindow(detailTitle, pwwindow::kWindowAutosize);
    pwwindow::moveWindow(detailTitle, detailAt.x, detailAt.y);
    pwwindow::show(detailTitle, detail);
    // The short wait lets the windows appear. Only Escape makes open fail; any other key is
    // consumed.
    return operatorKeyOf(pwwindow::waitKey(kPassWaitMs)) != OperatorKey::Cancel;
}

cv::Mat bgrOfFrame(const frame_t* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return cv::Mat();
    cv::Mat bgr(frame->height, frame->width, CV_8UC3);
    IplImage header = cvIplImage(bgr);
    // Frame2IplImage writes through the header into bgr; a nonzero return counts as failure.
    if (Frame2IplImage(&header, frame) != 0) return cv::Mat();
    return bgr;
}

void pasteInto(cv::Mat& to, const cv::Mat& from, int x, int y) {
    // Only the right and bottom are clipped, so x and y must not be negative.
    const int width = std::min(from.cols, to.cols - x), height = std::min(from.rows, to.rows - y);
    if (width <= 0 || height <= 0) return;
    from(cv::Rect(0, 0, width, height)).copyTo(to(cv::Rect(x, y, width, height)));
}

SideBySide sideBySide(const cv::Mat& left, const cv::Mat& right) {
    SideBySide view;
    // For a left picture 1920 wide, half is 960. Left columns 960-1919 go to 0-959 and right
    // columns 0-959 go to 960-1919. A left picture under 2 columns wide gives an all-black
    // picture.
    view.half = left.cols / 2;
    view.picture = cv::Mat::zeros(left.size(), CV_8UC3);
    if (view.half == 0) return view;
    pasteInto(view.picture, left(cv::Rect(view.half, 0, view.half, left.rows)), 0, 0);
    pasteInto(view.picture, right, view.half, 0);
    return view;
}

}  // namespace pwcalib
