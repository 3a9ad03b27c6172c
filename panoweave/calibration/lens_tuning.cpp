// The lens tuning window: the corrected pictures of a lens row side by side,
// each lens turned and moved up or down by keys until the seams line up,
// and the picture operations it is built from.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/operator_window.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "tables/param_files.h"

// Lens count shared with mouse_callback_KTR, which divides the shown width by it to find the
// clicked lens; Decide_PX sets it, and below 1 every click is ignored.
int mCBKTR_cma_num = 0;

namespace {

using pwcalib::OperatorKey;

// The same string names the window, its mouse callback, what is shown in it and the window
// destroyed at the end, so all of them follow any change to it.
constexpr const char* kTuningTitle =
    "'j': left_rotate.'l': right_rotate.'i': up_move.'k': down_move.'s': terminnate the process.";
constexpr int kMaxTunedLenses = 32;
// Each tuning key turns a lens by 0.2 degrees or moves it by 2 rows.
constexpr float kTurnStepDegrees = 0.2f;
constexpr int kMoveStepRows = 2;
// Written into the map for pixels whose source falls outside the picture, so a reader can tell
// them from real source coordinates.
constexpr float kOutside = 1e35f;

const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kBlue(255, 0, 0);

// Only 8-bit, three-channel pictures with data are touched pixel by pixel, because the copies
// below index 3 bytes a pixel.
bool isColourPicture(const IplImage* img) {
    return img && img->imageData && img->width > 0 && img->height > 0 && img->depth == IPL_DEPTH_8U &&
           img->nChannels == 3;
}

// Owns the images of a lens row; released when the tuning ends.
class OwnedImages {
public:
    explicit OwnedImages(size_t count) : images(count, nullptr) {}
    // Copying is deleted so that each image is released by exactly one owner.
    ~OwnedImages() {
        for (IplImage*& img : images) cvReleaseImage(&img);
    }
    OwnedImages(const OwnedImages&) = delete;
    OwnedImages& operator=(const OwnedImages&) = delete;
    std::vector<IplImage*> images;
};

IplImage* newColourImage(int width, int height) {
    IplImage* img = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3);
    cvZero(img);
    return img;
}

// The lens row and what is made of it: each frame as a picture, shifted and
// turned by its record, sent through the chart, and the strip of them all.
struct LensRow {
    // Sources and adjusted pictures get their frames' sizes in loadSources; corrected pictures are
    // made at w×h the first time buildStrip runs.
    LensRow(int lenses) : sources(lenses), adjusted(lenses), corrected(lenses) {}
    OwnedImages sources, adjusted, corrected;
    cv::Mat strip;
};

bool framesUsable(frame_t** frames, int n) {
    for (int i = 0; i < n; ++i)
        if (!frames[i] || frames[i]->width <= 0 || frames[i]->height <= 0) return false;
    return true;
}

// On a failed conversion the images made so far stay in the row and are released with it.
bool loadSources(frame_t** frames, int n, LensRow& row) {
    for (int i = 0; i < n; ++i) {
        row.sources.images[i] = newColourImage(frames[i]->width, frames[i]->height);
        row.adjusted.images[i] = newColourImage(frames[i]->width, frames[i]->height);
        if (Frame2IplImage(row.sources.images[i], frames[i]) != 0) return false;
    }
    return true;
}

// Shifts, turns and charts every lens again and rebuilds the strip.
void buildStrip(const PYW_* params, int n, int w, int h, short* chart, LensRow& row) {
    // Every lens is shifted and charted again on each call, not just the tuned one; the corrected
    // pictures are made once and reused.
    for (int i = 0; i < n; ++i) {
        IplImage* adjusted = row.adjusted.images[i];
        PX_progress(row.sources.images[i], adjusted, adjusted->width, adjusted->height, params[i].x, params[i].y,
                    params[i].rotation, nullptr);
        if (!row.corrected.images[i]) row.corrected.images[i] = newColourImage(w, h);
        queryChart_progress(adjusted, row.corrected.images[i], chart);
    }
    // Lens i lands at column i*w, e.g. n=4, w=960 gives a strip 3840 wide with lens 2 starting at
    // column 1920.
    row.strip.create(h, w * n, CV_8UC3);
    IplImage stripHeader = cvIplImage(row.strip);
    Put_n_img_2_big_img(row.corrected.images.data(), &stripHeader, n, true);
}

void showStrip(const cv::Mat& strip, cv::Mat& display, int n) {
    // Guide lines go on the scaled copy only, so the strip stays clean for the next build.
    cv::resize(strip, display, display.size(), 0, 0, cv::INTER_LINEAR);
    IplImage header = cvIplImage(display);
    DrawAsistantLines(&header, n, true, false);
    pwwindow::show(kTuningTitle, display);
}

// Applies a tuning key to the record; false for any other key.
bool tune(int key, PYW_& record) {
    // The record is changed in place; Decide_PX puts back the values from entry if the tuning is
    // cancelled.
    switch (key) {
        case pwwindow::kKeyArrowLeft:
        case 'j':
            record.rotation -= kTurnStepDegrees;
            return true;
        case pwwindow::kKeyArrowUp:
        case 'i':
            record.y -= kMoveStepRows;
            return true;
        case pwwindow::kKeyArrowRight:
        case 'l':
            record.rotation += kTurnStepDegrees;
            return true;
        case pwwindow::kKeyArrowDown:
        case 'k':
            record.y += kMoveStepRows;
            return true;
        default:
            return false;
    }
}

// Closes the tuning window when the tuning ends, however it ends.
struct TuningWindow {
    // Closing in a destructor closes the window on both the confirm and the cancel return.
    ~TuningWindow() { pwwindow::destroyWindow(kTuningTitle); }
};

bool tuneUntilConfirmed(PYW_* params, int n, int w, int h, short* chart, LensRow& row) {
    buildStrip(params, n, w, h, chart, row);
    IplImage stripHeader = cvIplImage(row.strip);
    const float scale = decide_sacle(&stripHeader);
    // The shown size is the strip divided by the scale, e.g. 3840×960 at scale 2 shows as
    // 1920×480.
    cv::Mat display(static_cast<int>(row.strip.rows / scale), static_cast<int>(row.strip.cols / scale), CV_8UC3);
    int displayWidth = display.cols;
    // Declared after displayWidth, so the window is destroyed before the width its mouse callback
    // reads goes out of scope.
    TuningWindow window;
    pwwindow::namedWindow(kTuningTitle, pwwindow::kWindowAutosize);
    showStrip(row.strip, display, n);
    pwwindow::setMouseCallback(kTuningTitle, mouse_callback_KTR, &displayWidth);
    for (;;) {
        const int key = pwwindow::waitKey(pwcalib::kPassWaitMs);
        const OperatorKey meaning = pwcalib::operatorKeyOf(key);
        if (meaning == OperatorKey::Cancel) return false;
        if (meaning == OperatorKey::Confirm) return true;
        // NowIndex is set by mouse clicks, so it is range-checked; other keys, or no valid lens,
        // leave the strip as it is.
        if (NowIndex < 0 || NowIndex >= n || !tune(key, params[NowIndex])) continue;
        buildStrip(params, n, w, h, chart, row);
        showStrip(row.strip, display, n);
    }
}

}  // namespace

bool Decide_PX(frame_t** frames, int n, PYW_* params, int w, int h, short* chart) {
    if (!frames || n < 1 || n > kMaxTunedLenses || !params || w <= 0 || h <= 0 || !chart) return false;
    // The strip is w*n wide, so the product is checked in 64 bits, e.g. w=70,000,000 and n=32 give
    // 2.24e9, above INT32_MAX, and are refused.
    if (static_cast<int64_t>(w) * n > INT32_MAX || !framesUsable(frames, n)) return false;
    // Shared click state is reset so that every tuning starts on lens 0 with no selection left
    // from before.
    NowIndex = 0;
    drawing_box = false;
    mCBKTR_cma_num = n;
    LensRow row(n);
    if (!loadSources(frames, n, row)) return false;
    // Copied so that a cancel restores every lens record.
    const std::vector<PYW_> onEntry(params, params + n);
    if (tuneUntilConfirmed(params, n, w, h, chart, row)) return true;
    std::copy(onEntry.begin(), onEntry.end(), params);
    return false;
}

void mouse_callback_KTR(int event, int x, int, int, void* param) {
    // Only a left-button release picks a lens; the share is the shown width over the lens count,
    // e.g. 1920/4 = 480, so x=500 picks lens 1.
    if (event != pwwindow::kMouseLeftUp || !param || mCBKTR_cma_num < 1) return;
    const int share = *static_cast<const int*>(param) / mCBKTR_cma_num;
    for (int i = 0; i < mCBKTR_cma_num; ++i) {
        // Strict bounds mean x=0 and exact boundaries such as x=480 match no lens and keep the
        // current choice.
        if (share * i < x && x < share * (i + 1)) {
            NowIndex = i;
            return;
        }
    }
}

// For each destination pixel, its offset from the moved centre (w/2+dx, h/2+dy) is turned by the
// angle and added to the source centre; with angle 0 and dy=2, row h/2+2 shows source row h/2, so
// the picture moves down.
void PX_progress(IplImage* src, IplImage* dst, int w, int h, int dx, int dy, float angleDeg, float* map) {
    if (w <= 0 || h <= 0) return;
    if (dst) cvZero(dst);
    const bool copyPixels = isColourPicture(src) && isColourPicture(dst) && src->width >= w && src->height >= h &&
                            dst->width >= w && dst->height >= h;
    const double a = angleDeg * CV_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const int centreX = w / 2 + dx, centreY = h / 2 + dy;
    for (int y = 0; y < h; ++y) {
        const double v = y - centreY;
        for (int x = 0; x < w; ++x) {
            const double u = x - centreX;
            const double xs = c * u + s * v + w / 2;
            const double ys = -s * u + c * v + h / 2;
            // A one-pixel border is kept out of sampling; the position is truncated, not
            // interpolated.
            const bool inside = xs >= 1 && xs <= w - 2 && ys >= 1 && ys <= h - 2;
            if (map) {
                // The map takes w*h (x, y) pairs in row order and is filled even when no pixels
                // are copied.
                float* pair = map + 2 * (static_cast<size_t>(y) * w + x);
                pair[0] = inside ? static_cast<float>(xs) : kOutside;
                pair[1] = inside ? static_cast<float>(ys) : kOutside;
            }
            if (!inside || !copyPixels) continue;
            const unsigned char* from = reinterpret_cast<const unsigned char*>(src->imageData) +
                                        static_cast<size_t>(ys) * src->widthStep + static_cast<size_t>(xs) * 3;
            unsigned char* to = reinterpret_cast<unsigned char*>(dst->imageData) +
                                static_cast<size_t>(y) * dst->widthStep + static_cast<size_t>(x) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

// The chart holds one (x, y) source pair of shorts per destination pixel in row order, so it needs
// at least 2·width·height entries; pairs outside the source leave the pixel black.
void queryChart_progress(IplImage* src, IplImage* dst, short* chart) {
    if (!isColourPicture(dst)) return;
    cvZero(dst);
    if (!isColourPicture(src) || !chart) return;
    const short* entry = chart;
    for (int y = 0; y < dst->height; ++y) {
        unsigned char* to = reinterpret_cast<unsigned char*>(dst->imageData) + static_cast<size_t>(y) * dst->widthStep;
        for (int x = 0; x < dst->width; ++x, entry += 2, to += 3) {
            const int sx = entry[0], sy = entry[1];
            if (sx < 0 || sx >= src->width || sy < 0 || sy >= src->height) continue;
            const unsigned char* from = reinterpret_cast<const unsigned char*>(src->imageData) +
                                        static_cast<size_t>(sy) * src->widthStep + static_cast<size_t>(sx) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

void Put_n_img_2_big_img(IplImage** imgs, IplImage* big, int n, bool seams) {
    if (!imgs || !big || n < 1 || !imgs[0]) return;
    cv::Mat strip = cv::cvarrToMat(big);
    const int w0 = imgs[0]->width, h0 = imgs[0]->height;
    for (int i = 0; i < n; ++i) {
        const cv::Rect place(i * w0, 0, w0, h0);
        // Each picture must match the first one's size and fit in the strip, or it is skipped.
        if (!imgs[i] || imgs[i]->width != w0 || imgs[i]->height != h0 || (place & cv::Rect({}, strip.size())) != place)
            continue;
        const cv::Mat picture = cv::cvarrToMat(imgs[i]);
        if (picture.type() == strip.type()) picture.copyTo(strip(place));
    }
    if (!seams) return;
    // Seam marks are 6-pixel red lines at each boundary, over only the top 200 rows.
    for (int i = 0; i + 1 < n; ++i)
        cv::line(strip, cv::Point((i + 1) * w0, 0), cv::Point((i + 1) * w0, 200), kRed, 6, cv::LINE_8);
}

void DrawAsistantLines(IplImage* img, int n, bool rows, bool columns) {
    if (!img) return;
    cv::Mat m = cv::cvarrToMat(img);
    const int w = m.cols, h = m.rows;
    if (rows) {
        // Blue lines at the thirds and a red line at the middle, all by integer division.
        cv::line(m, cv::Point(0, h / 3), cv::Point(w - 1, h / 3), kBlue, 1, cv::LINE_8);
        cv::line(m, cv::Point(0, 2 * (h / 3)), cv::Point(w - 1, 2 * (h / 3)), kBlue, 1, cv::LINE_8);
        cv::line(m, cv::Point(0, h / 2), cv::Point(w - 1, h / 2), kRed, 1, cv::LINE_8);
    }
    if (!columns || n < 1) return;
    const int step = w / n;
    // Blue line at the middle of each of n equal columns.
    for (int i = 0; i < n; ++i)
        cv::line(m, cv::Point(step * i + step / 2, 0), cv::Point(step * i + step / 2, h - 1), kBlue, 1, cv::LINE_8);
}
