// Viewers and small picture tools of the calibration drivers: the fitted
// display copy, the draggable 360 view, the point displays and the saved
// check pictures.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/memory.h"
#include "imagecore/rotate.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"

namespace {

// "(360) picture, drag left and right with the mouse. 's': quit." in GBK bytes.
const char* const k360Prompt =
    "(360)\xCD\xBC\xCF\xF1,\xCA\xF3\xB1\xEA\xBF\xC9\xD7\xF3\xD3\xD2\xCD\xCF\xD7\xA7\xCF\xD4\xCA\xBE. 's': "
    "\xCD\xCB\xB3\xF6.";
// "Study of the inverse fisheye computation" in GBK bytes.
const char* const kInverseMapTitle = "\xD1\xD0\xBE\xBF\xD3\xE3\xD1\xDB\xB7\xB4\xCF\xF2\xBC\xC6\xCB\xE3";
// This is the time each viewer frame waits for a key, so it is also how often the loop picks up
// drag changes.
constexpr int kViewerWaitMs = 15;
constexpr int kCrossArm = 6;
// The box has a height-to-width ratio of 0.5, and CalcWidthAndHeight_InReldShowImage compares each
// picture's ratio against it.
constexpr int kBoxWidth = 1000;
constexpr int kBoxHeight = 500;
const cv::Point kCaptionAt(25, 25);

// Drag state of the 360 viewer, shared with its mouse callback.
struct DragState {
    std::atomic<bool> dragging{false};
    std::atomic<bool> released{false};
    std::atomic<int> startColumn{0};
    std::atomic<int> currentColumn{0};
    void clear() {
        dragging = false;
        released = false;
        startColumn = 0;
        currentColumn = 0;
    }
    // The result is positive when the mouse moved right of where the button went down.
    int distance() const { return currentColumn - startColumn; }
};
// There is one drag state for the whole program, so only one 360 viewer can use it at a time.
DragState g_drag;

void writeCaption(cv::Mat& picture, const std::string& text, const cv::Scalar& colour) {
    cv::putText(picture, text, kCaptionAt, cv::FONT_HERSHEY_COMPLEX, 1.0, colour, 2, cv::LINE_8);
}

bool stopsViewer(int key) { return key == 's' || key == 'S' || key == pwwindow::kKeyEscape; }

void run360Viewer(cv::Mat picture, const std::string& window) {
    pwwindow::namedWindow(window);
    pwwindow::moveWindow(window, 0, 0);
    pwwindow::setMouseCallback(window, reld_mouse_callback_dragon, nullptr);
    for (;;) {
        // exchange clears the flag as it reads it, so each release is committed to the picture
        // exactly once. Moving startColumn up to currentColumn then measures any later drag from
        // the new picture.
        if (g_drag.released.exchange(false)) {
            picture = HorizonMoveImage(picture, g_drag.distance());
            g_drag.startColumn = g_drag.currentColumn.load();
        }
        // While dragging, a shifted preview is shown and picture stays as it is. Otherwise picture
        // is cloned so the caption is never drawn into it and cannot pile up frame after frame.
        cv::Mat view = g_drag.dragging ? HorizonMoveImage(picture, g_drag.distance()) : picture.clone();
        writeCaption(view, "Pano Image", cv::Scalar(255, 0, 0));
        pwwindow::show(window, view);
        // The loop ends only on 's', 'S' or Escape.
        if (stopsViewer(pwwindow::waitKey(kViewerWaitMs))) break;
    }
    pwwindow::destroyWindow(window);
}

// Mark colours, blue, green, red: eight blue-green pairs under three reds.
cv::Scalar markColour(size_t i, bool onePicture) {
    static const int pairs[8][2] = {{32, 85}, {154, 134}, {169, 204}, {18, 59},
                                    {0, 171}, {209, 229}, {39, 136},  {64, 0}};
    static const int firstReds[8] = {234, 238, 227, 113, 247, 235, 176, 215};
    const size_t k = i % 24;
    if (onePicture && k == 0) return cv::Scalar(0, 0, 255);
    if (onePicture && k == 1) return cv::Scalar(255, 0, 0);
    const int red = k < 8 ? firstReds[k] : (k < 16 ? 11 : 88);
    return cv::Scalar(pairs[k % 8][0], pairs[k % 8][1], red);
}

struct MarkStyle {
    int side, thickness;
    bool onePicture;
};

// Both sizes scale with canvas width by integer division: side is 20 per 1280 and thickness is 2
// per 1280, never below 1. A canvas 2560 wide gives side 40 and thickness 4. A canvas 500 wide
// gives side 7 and thickness 1.
MarkStyle markStyleFor(int canvasWidth, bool onePicture) {
    return {canvasWidth * 20 / 1280, std::max(canvasWidth * 2 / 1280, 1), onePicture};
}

void drawMarks(cv::Mat& canvas, const std::vector<cv::Point2f>& points, int shift, const MarkStyle& style) {
    for (size_t i = 0; i < points.size(); ++i) {
        // Coordinates are truncated to int. shift moves the points of the right picture onto the
        // joined canvas, and the point sits at the square's top-left corner rather than its
        // centre.
        const cv::Point corner(static_cast<int>(points[i].x) + shift, static_cast<int>(points[i].y));
        cv::rectangle(canvas, corner, corner + cv::Point(style.side, style.side), markColour(i, style.onePicture),
                      style.thickness);
    }
}

// Fits picture into the viewing box and shows it at (0, 0).
void showFitted(cv::Mat& picture, const std::string& window) {
    const cv::Mat fitted = ReldShowImage_mat(picture, 0, kBoxWidth, kBoxHeight);
    pwwindow::namedWindow(window);
    pwwindow::moveWindow(window, 0, 0);
    pwwindow::show(window, fitted);
}

// A null path or an empty picture saves nothing and reports nothing.
void saveFile(const char* path, const cv::Mat& picture) {
    if (path && !picture.empty()) writeImageFile(path, picture);
}

}  // namespace

// Pressing the button records x as both start and current, and moving updates current only while
// dragging. Releasing stops the drag and raises released, which the viewer loop then commits. The
// y coordinate, the flags and the user data are ignored.
void reld_mouse_callback_dragon(int event, int x, int, int, void*) {
    if (event == pwwindow::kMouseMove) {
        if (g_drag.dragging) g_drag.currentColumn = x;
    } else if (event == pwwindow::kMouseLeftDown) {
        g_drag.dragging = true;
        g_drag.startColumn = x;
        g_drag.currentColumn = x;
    } else if (event == pwwindow::kMouseLeftUp) {
        g_drag.dragging = false;
        g_drag.released = true;
    }
}

IplImage* CCalibration_r::ReldShowImage(IplImage* img, int useLimits, int maxW, int maxH) {
    return ReldShowImage_same(img, useLimits, maxW, maxH);
}

void CCalibration_r::CalcWidthAndHeight_InReldShowImage(float width, float height, int* shownWidth, int* shownHeight) {
    int w = static_cast<int>(width), h = static_cast<int>(height);
    // Only a picture that exceeds the box in some dimension is scaled, and its aspect is kept. At
    // 3840x1920 the ratio 0.5 is at least 0.5, so h = 500 and w = 3840 / 3.84 = 1000. At 4000x1000
    // the ratio is 0.25, so w = 1000 and h = 250.
    if (width > kBoxWidth || height > kBoxHeight) {
        if (height / width >= static_cast<float>(kBoxHeight) / kBoxWidth) {
            h = kBoxHeight;
            w = static_cast<int>(width / (height / kBoxHeight));
        } else {
            w = kBoxWidth;
            h = static_cast<int>(height / (width / kBoxWidth));
        }
    }
    // A null output pointer is skipped, not written.
    if (shownWidth) *shownWidth = w;
    if (shownHeight) *shownHeight = h;
}

void CCalibration_r::ReldShowImage_360_dragon(IplImage* img, char* title, int* shownWidth, int* shownHeight) {
    if (!pwcalib::isOperatorPicture(img)) return;
    // cvarrToMat wraps the IplImage's pixels without copying them.
    cv::Mat whole = cv::cvarrToMat(img);
    ReldShowImage_360_dragon(whole, title, shownWidth, shownHeight);
}

void CCalibration_r::ReldShowImage_360_dragon(cv::Mat& img, char* title, int* shownWidth, int* shownHeight) {
    // The drag state is reset so that a drag left over from an earlier viewer cannot shift the new
    // picture.
    g_drag.clear();
    const cv::Mat fitted = ReldShowImage_mat(img, 0, kBoxWidth, kBoxHeight);
    // When fitting fails, the size outputs stay unwritten and no window opens.
    if (fitted.empty()) return;
    if (shownWidth) *shownWidth = fitted.cols;
    if (shownHeight) *shownHeight = fitted.rows;
    run360Viewer(fitted, std::string(k360Prompt) + "  " + (title ? title : ""));
}

int CCalibration_r::show_2_img_and_VectorPoint(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right,
                                               cv::Mat& a, cv::Mat& b, char* window) {
    // Size mismatches are checked before emptiness, so they give 1 for width and 2 for height. An
    // empty first picture or a type mismatch returns 0 with nothing drawn.
    if (a.cols != b.cols) return 1;
    if (a.rows != b.rows) return 2;
    if (a.empty() || a.type() != b.type()) return 0;
    cv::Mat canvas;
    cv::hconcat(a, b, canvas);
    const MarkStyle style = markStyleFor(canvas.cols, false);
    drawMarks(canvas, left, 0, style);
    // hconcat places b to the right of a, so the right-hand points are shifted by a.cols.
    drawMarks(canvas, right, a.cols, style);
    showFitted(canvas, window ? window : "");
    return 0;
}

int CCalibration_r::show_1_img_and_VectorPoint(std::vector<cv::Point2f>& points, cv::Mat& img, char* window,
                                               char* caption, CvScalar captionColour) {
    if (img.empty()) return 0;
    // The marks are drawn on a clone, so the caller's img is not changed.
    cv::Mat canvas = img.clone();
    drawMarks(canvas, points, 0, markStyleFor(canvas.cols, true));
    if (caption) writeCaption(canvas, caption, cv::Scalar(captionColour));
    showFitted(canvas, window ? window : "");
    // The call blocks until any key is pressed.
    pwwindow::waitKey(0);
    return 0;
}

void CCalibration_r::reld_2019315_dis_inv_map(frame_t* a, int xa, int ya, frame_t* b, int xb, int yb) {
    cv::Mat first = pwcalib::bgrOfFrame(a), second = pwcalib::bgrOfFrame(b);
    if (first.empty() || second.empty()) return;
    std::vector<cv::Point2f> left{cv::Point2f(static_cast<float>(xa), static_cast<float>(ya))};
    std::vector<cv::Point2f> right{cv::Point2f(static_cast<float>(xb), static_cast<float>(yb))};
    // The title is copied into a std::string only because show_2_img_and_VectorPoint takes a
    // mutable char pointer.
    std::string title = kInverseMapTitle;
    if (show_2_img_and_VectorPoint(left, right, first, second, &title[0]) == 0) pwwindow::waitKey(0);
}

void CCalibration_r::SaveFrameAsJPG(frame_t* frame, const char* path, const ReldRect* rect, const CvPoint* cross) {
    cv::Mat picture = pwcalib::bgrOfFrame(frame);
    if (picture.empty()) return;
    if (rect) cv::rectangle(picture, cv::Rect(rect->x, rect->y, rect->width, rect->height), cv::Scalar(0, 255, 0), 1);
    if (cross) {
        const cv::Point at(cross->x, cross->y);
        // The red cross reaches kCrossArm pixels to each side of the point, and the green
        // rectangle drawn before it is one pixel thick.
        cv::line(picture, at - cv::Point(kCrossArm, 0), at + cv::Point(kCrossArm, 0), cv::Scalar(0, 0, 255), 1);
        cv::line(picture, at - cv::Point(0, kCrossArm), at + cv::Point(0, kCrossArm), cv::Scalar(0, 0, 255), 1);
    }
    saveFile(path, picture);
}

void CCalibration_r::SaveFrameAsJPG_2_1(frame_t* frame, const char* path) {
    const cv::Mat picture = pwcalib::bgrOfFrame(frame);
    if (picture.empty()) return;
    // The canvas is twice as wide as it is tall. A picture 1000x400 gives an 800x400 canvas with
    // its right 200 columns cut off, and a narrower picture leaves black on the right.
    cv::Mat canvas = cv::Mat::zeros(picture.rows, 2 * picture.rows, CV_8UC3);
    const cv::Rect covered(0, 0, std::min(picture.cols, canvas.cols), picture.rows);
    picture(covered).copyTo(canvas(covered));
    saveFile(path, canvas);
}

IplImage* CCalibration_r::ChangeSize_Reld(IplImage* img, float factor) {
    if (!img) return nullptr;
    const int width = static_cast<int>(img->width * factor), height = static_cast<int>(img->height * factor);
    IplImage* resized = nullptr;
    if (width > 0 && height > 0) {
        resized = cvCreateImage(cvSize(width, height), img->depth, img->nChannels);
        cv::Mat to = cv::cvarrToMat(resized);
        cv::resize(cv::cvarrToMat(img), to, to.size(), 0, 0, cv::INTER_CUBIC);
    }
    // Once img is non-null it is released on every path, including when nullptr is returned
    // because the scaled size truncated to zero. The caller must not use img after this call.
    cvReleaseImage(&img);
    return resized;
}

IplImage* CCalibration_r::ReadImageWithRotate(const char* path, double angleDeg) {
    // A null path or a failed load gives nullptr without rotating.
    IplImage* loaded = path ? cvLoadImage(path, kLoadImageColour) : nullptr;
    return loaded ? ReldRotate(loaded, angleDeg) : nullptr;
}

IplImage* CCalibration_r::ReldRotate(IplImage* img, double angleDeg) { return _ReldRotate(img, angleDeg); }

void CCalibration_r::DrawRedrectangle(IplImage* img, int halfWidth) {
    if (!img || !img->imageData || img->nChannels != 3 || img->depth != IPL_DEPTH_8U || halfWidth < 0) return;
    cv::Mat picture = cv::cvarrToMat(img);
    // This paints a full-height red band over columns cols/2 - halfWidth through cols/2 +
    // halfWidth inclusive, clamped to the picture. At width 640 with halfWidth 3 that is columns
    // 317 to 323.
    const int first = std::max(picture.cols / 2 - halfWidth, 0);
    const int last = std::min(picture.cols / 2 + halfWidth, picture.cols - 1);
    if (first <= last) picture.colRange(first, last + 1).setTo(cv::Scalar(0, 0, 255));
}
