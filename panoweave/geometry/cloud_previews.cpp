/* Edge mask without long vertical lines, flow and length previews, and the
 * point-cloud text file. */
#include "geometry/cloud_previews.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "calibration/calibration_api.h"
#include "geometry/plan_drawing.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "metadata/replace_file.h"

namespace {

// The two-view test folder "../RELDLib/2个图有或没夹角制3D/" as GBK bytes.
// The literal is split before "3D" so that the hex escape ends there.
const char kTestFolder[] =
    "../RELDLib/2\xB8\xF6\xCD\xBC\xD3\xD0\xBB\xF2\xC3\xBB\xBC\xD0\xBD\xC7\xD6\xC6"
    "3D/";
// "稠密光流" (dense optical flow) as GBK bytes.
const char kFlowWindow[] = "\xB3\xED\xC3\xDC\xB9\xE2\xC1\xF7";
const char kLengthWindow[] = "length";

constexpr int kArrowHeadLength = 8;
constexpr int kArrowHeadAngle = 30;
constexpr int kLengthArrowReach = 50;
constexpr int kDisplayBox = 1000;
// Vertical structures at least this many rows tall leave the mask.
constexpr int kVerticalRunRows = 180;

// Red is (0, 0, 255) because OpenCV pictures are in BGR order; every preview arrow here is 1 px
// thick and 8-connected.
void drawRedArrow(cv::Mat& picture, cv::Point from, cv::Point to) {
    cv::Scalar red(0, 0, 255);
    drawArrow(picture, from, to, kArrowHeadLength, kArrowHeadAngle, red, 1, cv::LINE_8);
}

// The one-channel case is cloned so that the in-place Canny in edgeMaskWithoutVerticals never
// overwrites the caller's picture. Channel counts that cvtColor refuses throw, and
// FindLines_useful turns that into an empty mask.
cv::Mat greyOf(const cv::Mat& src) {
    if (src.channels() == 1) return src.clone();
    cv::Mat grey;
    cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Dilating with the 11 x 11 square fuses the edges into blobs. Opening with a 1 x 180 column keeps
// only pixels covered by some fully set 180-row column. Example: a vertical edge 200 rows long
// dilates to 210 x 11 and survives the opening whole, so it is removed. A 300-column horizontal
// edge is only 11 rows tall after dilation, so nothing of it survives the opening and it stays.
cv::Mat edgeMaskWithoutVerticals(const cv::Mat& src) {
    cv::Mat edges = greyOf(src);
    cv::Canny(edges, edges, 20, 60, 3, false);
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 11));
    cv::Mat dilated;
    cv::dilate(edges, dilated, square);
    const cv::Mat column = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, kVerticalRunRows));
    cv::Mat vertical;
    cv::morphologyEx(dilated, vertical, cv::MORPH_OPEN, column);
    // The opened image, which is the part being removed, is written out as a debug picture on
    // every call.
    writeImageFile(std::string(kTestFolder) + "mat_0line_pure.jpg", vertical);
    // An opening never exceeds its input, so this 8-bit saturating difference removes exactly the
    // vertical pixels.
    cv::Mat result = dilated - vertical;
    // Eroding with the same square gives back the up to 5 px per side that the dilation added
    // around what is left.
    cv::erode(result, result, square);
    return result;
}

// drawFlowArrows reads flow at picture coordinates, so the sizes must match and the type must be
// two floats. A step of 0 would never advance the loops.
bool flowFits(const cv::Mat& img, const cv::Mat& flow, int step) {
    return step > 0 && !img.empty() && flow.type() == CV_32FC2 && flow.size() == img.size();
}

// The grid starts at (0, 0). Example: a 640 x 480 picture with step 16 gets 40 x 30 = 1200 arrows,
// each ending at the rounded displaced point.
void drawFlowArrows(cv::Mat& picture, const cv::Mat& flow, int step) {
    for (int y = 0; y < picture.rows; y += step)
        for (int x = 0; x < picture.cols; x += step) {
            const cv::Point2f d = flow.at<cv::Point2f>(y, x);
            drawRedArrow(picture, cv::Point(x, y), cv::Point(cvRound(x + d.x), cvRound(y + d.y)));
        }
}

// A point coordinate truncated to a pixel, kept within +-1e8 so that the
// arrow's far end cannot overflow; NaN lands far outside the picture.
int truncatedPixel(float v) {
    constexpr float kFarOut = 1e8f;
    // The negated test also catches NaN. NaN fails v > 0, so it maps to -100000000, well inside
    // the int range even after adding the 50 px reach.
    if (!(std::abs(v) < kFarOut)) return v > 0 ? static_cast<int>(kFarOut) : -static_cast<int>(kFarOut);
    return static_cast<int>(v);
}

// The display copy of one length preview: the arrow at the point, shrunk to
// the display box, captioned with the length.
cv::Mat lengthDisplay(const cv::Mat& img, cv::Point2f point, double z) {
    // Every point draws on a fresh clone, so arrows from earlier points never pile up and the
    // caller's img is left untouched.
    cv::Mat drawn = img.clone();
    const cv::Point at(truncatedPixel(point.x), truncatedPixel(point.y));
    drawRedArrow(drawn, at, at + cv::Point(kLengthArrowReach, kLengthArrowReach));
    IplImage header = MAT2IPLIMAGEHEADER(drawn);
    IplImage* shrunk = ReldShowImage_same(&header, 1, kDisplayBox, kDisplayBox);
    // A null from the shrinking step yields an empty Mat, which showLength skips.
    if (!shrunk) return cv::Mat();
    // cvarrToMat shares the IplImage's data by default, so the clone must come before the release.
    cv::Mat display = cv::cvarrToMat(shrunk).clone();
    cvReleaseImage(&shrunk);
    char caption[64];
    // snprintf truncates a very large z to fit the 64 bytes rather than overrun them.
    std::snprintf(caption, sizeof caption, "PAUSE length(or z):%.2f", z);
    cv::putText(display, caption, cv::Point(25, 25), cv::FONT_HERSHEY_COMPLEX, 1.0, cv::Scalar(0, 255, 255), 2,
                cv::LINE_8);
    return display;
}

void showLength(const cv::Mat& img, cv::Point2f point, double z) {
    cv::Mat display = lengthDisplay(img, point, z);
    if (display.empty()) return;
    IplImage header = MAT2IPLIMAGEHEADER(display);
    cvShowImageF(kLengthWindow, &header);
    // A delay of 0 blocks until a key, once per point.
    cvWaitKeyF(0);
}

// n is the length snprintf wanted; a negative n (encoding error) drops the line, and the min keeps
// at most the 255 characters actually in the buffer.
std::string cloudText(const std::vector<cloudPoint_r_T>& cloud) {
    std::string text;
    char line[256];
    for (const cloudPoint_r_T& p : cloud) {
        const int n = std::snprintf(line, sizeof line, "%.6f  %.6f  %.6f  %d  %d  %d\n", p.x, p.y, p.z, p.colour[0],
                                    p.colour[1], p.colour[2]);
        if (n > 0) text.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
    }
    return text;
}

}  // namespace

cv::Mat FindLines_useful(cv::Mat& src) {
    if (src.empty()) return cv::Mat();
    // Any exception, for example from an unsupported channel count, becomes an empty mask.
    try {
        return edgeMaskWithoutVerticals(src);
    } catch (...) {
        return cv::Mat();
    }
}

void show_gl(cv::Mat& img, cv::Mat& flow, int step) {
    if (!flowFits(img, flow, step)) return;
    try {
        cv::Mat copy = img.clone();
        drawFlowArrows(copy, flow, step);
        pwwindow::show(kFlowWindow, copy);
        // The window is pinned at the screen's top-left and held for 60 ms per call.
        pwwindow::moveWindow(kFlowWindow, 0, 0);
        pwwindow::waitKey(60);
    } catch (...) {
    }
}

void SaveCP_with_rectReld(int, cv::Mat& img, std::vector<cv::Point2f>& points, std::vector<cv::Point3d>& points3d) {
    if (img.empty()) return;
    const size_t count = std::min(points.size(), points3d.size());
    try {
        // Each point blocks until a key. An exception stops the remaining points silently.
        for (size_t i = 0; i < count; ++i) showLength(img, points[i], points3d[i].z);
    } catch (...) {
    }
}

void fnSaveCP(std::vector<cloudPoint_r_T>& cloud) {
    // Returning before any write leaves an existing cloud file untouched.
    if (cloud.empty()) return;
    try {
        const std::string text = cloudText(cloud);
        const std::string path = std::string(kTestFolder) + "CloudPoint.txt";
        // The text goes over as one byte span whose size excludes the string's terminator.
        pw_replaceFileWith(path.c_str(), {{reinterpret_cast<const unsigned char*>(text.data()), text.size()}});
    } catch (...) {
    }
}
