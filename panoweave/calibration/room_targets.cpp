// The coloured targets of the calibration room: red dots and green boxes
// found by fixed colour tests, the largest blob of a class with its centroid
// and size; and the cell, folder, loading and display helpers that the point
// finders and the inspection checks share.
#include "calibration/room_targets.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "calibration/calibration_api.h"
#include "calibration/calibration_folders.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"

namespace {

const char* const kRedDotWindow = "Red Point. The program pause";
const char* const kPairFoundWindow = "Have cv::Point area";
const char* const kPairMissingWindow = "No cv::Point area";
constexpr int kTargetDotMarkSide = 80;
constexpr int kPairMissingInset = 20;
constexpr int kTargetDisplayWidth = 1280;
constexpr int kTargetDisplayHeight = 768;
// Marked mask pixels are 255. SetImgLvWithMask paints only mask values above 200.
constexpr uchar kMaskOn = 255;
constexpr uchar kMaskPaintAbove = 200;

const cv::Vec3b kGreenPixel(0, 255, 0);
const cv::Vec3b kRedPixel(0, 0, 255);

// The colour classes; bytes in the order B, G, R, margins in 64 bits so that
// no margin overflows.
bool isDotRed(const cv::Vec3b& p) { return p[2] > p[0] + 30 && p[2] > p[1] + 40 && p[2] > 65; }
// The green test has no brightness floor, so a dark pixel (0, 21, 0) counts. Byte sums are
// promoted to int and never wrap.
bool isDotGreen(const cv::Vec3b& p) { return p[1] > p[0] + 20 && p[1] > p[2] + 20; }
// A weaker red than isDotRed: margins of 20 and no floor.
bool isPairRed(const cv::Vec3b& p) { return p[2] > p[0] + 20 && p[2] > p[1] + 20; }
// A negative margin lets near-grey pixels pass as well.
bool isRoomRed(const cv::Vec3b& p, int64_t margin) { return p[2] > p[0] + margin && p[2] > p[1] + margin; }
bool isRoomGreen(const cv::Vec3b& p, int64_t margin) { return p[1] > p[0] + margin && p[1] > p[2] + margin; }

// Sums of the columns and rows of counted pixels.
struct Centroid {
    int64_t sumX = 0, sumY = 0, count = 0;
    void add(int column, int row) {
        sumX += column;
        sumY += row;
        ++count;
    }
    // The integer means truncate: sums 10 and 11 over 2 pixels give 5. Every caller in this file
    // checks count > 0 before calling.
    cv::Point mean() const { return {static_cast<int>(sumX / count), static_cast<int>(sumY / count)}; }
};

// Large sums are clamped. An all-red 4000 x 3000 picture has sumX = 3000 * 7,998,000, which
// exceeds the int range, so it becomes 2147483647.
int saturatedInt(int64_t value) {
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A header over an 8-bit BGR picture's pixels; empty for anything else.
cv::Mat bgrView(const IplImage* picture) {
    // The view shares the IplImage's pixels, so anything painted through it changes the caller's
    // picture.
    if (!picture || !picture->imageData || picture->depth != IPL_DEPTH_8U || picture->nChannels != 3) return cv::Mat();
    return cv::cvarrToMat(picture);
}

// A header over an 8-bit one-channel mask of the given size; empty otherwise.
cv::Mat maskView(IplImage* mask, const cv::Size& size) {
    if (!mask || !mask->imageData || mask->depth != IPL_DEPTH_8U || mask->nChannels != 1) return cv::Mat();
    cv::Mat view = cv::cvarrToMat(mask);
    // A mask of another size gives an empty view, and the room finders then neither search nor
    // write the mask.
    return view.size() == size ? view : cv::Mat();
}

// Dereferences picture; every caller checks it first.
CvPoint centreOf(const IplImage* picture) { return cvPoint(picture->width / 2, picture->height / 2); }

// Calls visit(pixel, column, row) for every pixel of an 8-bit BGR picture.
template <typename Visit>
void forEachPixel(cv::Mat& bgr, Visit visit) {
    // An empty Mat has no rows, so nothing is visited. FindGreenDot relies on this for a picture
    // that is not BGR.
    for (int r = 0; r < bgr.rows; ++r) {
        cv::Vec3b* row = bgr.ptr<cv::Vec3b>(r);
        for (int c = 0; c < bgr.cols; ++c) visit(row[c], c, r);
    }
}

// Column and row sums of the mask's non-zero pixels; with paint set, those
// pixels of bgr are painted that colour.
Centroid sumsOfMask(const cv::Mat& mask, cv::Mat* bgr, const cv::Vec3b& paint) {
    Centroid kept;
    for (int r = 0; r < mask.rows; ++r) {
        const uchar* m = mask.ptr<uchar>(r);
        for (int c = 0; c < mask.cols; ++c) {
            if (m[c] == 0) continue;
            kept.add(c, r);
            if (bgr) bgr->at<cv::Vec3b>(r, c) = paint;
        }
    }
    return kept;
}

// The mark's top-left is the dot (or the centre when none is found). Found counts are written blue
// at (25,25), others red at (50,50), then the window waits for a key.
void showRedDot(cv::Mat& bgr, const cv::Point& at, int64_t count, bool found) {
    const cv::Scalar frame = found ? pwcalib::kMarkGreen : pwcalib::kMarkRed;
    cv::rectangle(bgr, at, at + cv::Point(kTargetDotMarkSide, kTargetDotMarkSide), frame, 2);
    const std::string text = pwcalib::formatText("Dots num:(%d)", saturatedInt(count));
    if (found)
        pwcalib::writeText(bgr, text, {25, 25}, pwcalib::kMarkBlue, pwcalib::TextFont::Small);
    else
        pwcalib::writeText(bgr, text, {50, 50}, pwcalib::kMarkRed, pwcalib::TextFont::Small);
    pwcalib::showFitted(bgr, kRedDotWindow, {0, 0}, 0);
}

}  // namespace

bool CCalibration_r::FindRedDot(IplImage* picture, CvPoint* result, int show, char* /*folder*/, int* size,
                                int minCount) {
    // size is cleared first, so every failure path leaves it 0.
    if (size) *size = 0;
    cv::Mat bgr = bgrView(picture);
    if (bgr.empty()) {
        if (picture && result) *result = centreOf(picture);
        return false;
    }
    cv::Mat mask = cv::Mat::zeros(bgr.size(), CV_8UC1);
    int64_t marked = 0;
    // Every red pixel of the caller's picture is painted pure green and set in the mask.
    forEachPixel(bgr, [&](cv::Vec3b& p, int c, int r) {
        if (!isDotRed(p)) return;
        p = kGreenPixel;
        mask.at<uchar>(r, c) = kMaskOn;
        ++marked;
    });
    Centroid kept;
    if (marked > 0) {
        OnlyBaoLiuMaxArea(mask, show);
        // OnlyBaoLiuMaxArea reduces the mask before summing. The kept pixels are painted back red,
        // so the picture ends with the kept blob red and every other red pixel green.
        kept = sumsOfMask(mask, &bgr, kRedPixel);
    }
    // The side of a square of equal area: 3025 pixels give 55.
    if (kept.count > 0 && size) *size = static_cast<int>(std::sqrt(static_cast<double>(kept.count)));
    // A mask whose marks all lay on the outer ring keeps no blob: no dot.
    const bool found = kept.count > 0 && kept.count >= minCount;
    const CvPoint centre = centreOf(picture);
    // Without a dot the result is the picture centre, for example (320, 240) for 640 x 480.
    const cv::Point point = found ? kept.mean() : cv::Point(centre.x, centre.y);
    if (result) *result = cvPoint(point.x, point.y);
    if (show) showRedDot(bgr, point, kept.count, found);
    return found;
}

bool CCalibration_r::FindGreenDot(IplImage* picture, CvPoint* result) {
    cv::Mat bgr = bgrView(picture);
    Centroid green;
    // Counts every green pixel in the picture, not one blob, and repaints each pure green in the
    // caller's picture.
    forEachPixel(bgr, [&](cv::Vec3b& p, int c, int r) {
        if (!isDotGreen(p)) return;
        green.add(c, r);
        p = kGreenPixel;
    });
    if (green.count == 0) {
        if (picture && result) *result = centreOf(picture);
        return false;
    }
    const cv::Point mean = green.mean();
    if (result) *result = cvPoint(mean.x, mean.y);
    return true;
}

bool CCalibration_r::FindBlackPointwithRedGreenDot(IplImage* picture, CvPoint* result) {
    cv::Mat bgr = bgrView(picture);
    if (bgr.empty()) {
        if (picture && result) *result = centreOf(picture);
        return false;
    }
    // Pixels are classified and recoloured on a copy, so the caller's picture receives only the
    // rectangle drawn on success.
    cv::Mat copy = bgr.clone();
    Centroid red, green;
    forEachPixel(copy, [&](cv::Vec3b& p, int c, int r) {
        if (isPairRed(p)) {
            red.add(c, r);
            p = kRedPixel;
        }
        if (isDotGreen(p)) {
            green.add(c, r);
            p = kGreenPixel;
        }
    });
    if (red.count > 0 && green.count > 0) {
        const cv::Point a = red.mean(), b = green.mean();
        // The rectangle spans the red and green centroids and is drawn on the caller's pixels.
        // Both displays wait for a key.
        cv::rectangle(bgr, cv::Point(std::min(a.x, b.x), std::min(a.y, b.y)),
                      cv::Point(std::max(a.x, b.x), std::max(a.y, b.y)), pwcalib::kMarkRed, 1);
        pwwindow::show(kPairFoundWindow, bgr);
        pwwindow::waitKey(0);
        return true;
    }
    // The failure display shows the recoloured copy with a frame inset 20 pixels, and the result
    // is the picture centre.
    cv::rectangle(copy, cv::Point(kPairMissingInset, kPairMissingInset),
                  cv::Point(copy.cols - kPairMissingInset, copy.rows - kPairMissingInset), pwcalib::kMarkRed, 1);
    pwwindow::show(kPairMissingWindow, copy);
    pwwindow::waitKey(0);
    if (result) *result = centreOf(picture);
    return false;
}

void CCalibration_r::Find_Red_OfCaliRoom(int margin, const IplImage* picture, IplImage* mask, int* sumX, int* sumY,
                                         int* count, int show) {
    cv::Mat bgr = bgrView(picture);
    // The mask must be 8-bit, one channel and the picture's size; otherwise the outputs are -1, -1
    // and 0.
    cv::Mat bw = bgr.empty() ? cv::Mat() : maskView(mask, bgr.size());
    Centroid kept;
    if (!bw.empty()) {
        // Clearing the mask first keeps marks from an earlier call out of the blob.
        bw.setTo(0);
        int64_t marked = 0;
        forEachPixel(bgr, [&](cv::Vec3b& p, int c, int r) {
            if (!isRoomRed(p, margin)) return;
            bw.at<uchar>(r, c) = kMaskOn;
            ++marked;
        });
        if (marked > 0) {
            OnlyBaoLiuMaxArea(bw, show);
            // No picture is passed here, so the caller's pixels stay unchanged.
            kept = sumsOfMask(bw, nullptr, kRedPixel);
        }
    }
    const bool none = kept.count == 0;
    // With no kept pixel the sums are -1 and the count is 0.
    if (sumX) *sumX = none ? -1 : saturatedInt(kept.sumX);
    if (sumY) *sumY = none ? -1 : saturatedInt(kept.sumY);
    if (count) *count = saturatedInt(kept.count);
}

void CCalibration_r::FindGreenOfCaliRoom(int margin, const IplImage* picture, IplImage* mask, int* sumX, int* sumY,
                                         int* count) {
    cv::Mat bgr = bgrView(picture);
    cv::Mat bw = bgr.empty() ? cv::Mat() : maskView(mask, bgr.size());
    Centroid green;
    // Sums cover every green pixel, with no blob reduction. The mask is not cleared, so earlier
    // marks stay, and with no green pixel the sums are 0, not -1.
    forEachPixel(bgr, [&](cv::Vec3b& p, int c, int r) {
        if (!isRoomGreen(p, margin)) return;
        green.add(c, r);
        if (!bw.empty()) bw.at<uchar>(r, c) = kMaskOn;
    });
    if (sumX) *sumX = saturatedInt(green.sumX);
    if (sumY) *sumY = saturatedInt(green.sumY);
    if (count) *count = saturatedInt(green.count);
}

void CCalibration_r::SetImgLvWithMask(IplImage* picture, int x0, int y0, cv::Mat& mask) {
    cv::Mat bgr = bgrView(picture);
    if (bgr.empty() || mask.empty() || mask.type() != CV_8UC1) return;
    // The mask's top-left is placed at (x0, y0) and clipped to the picture. A 100 x 100 mask at
    // (-20, 50) on 640 x 480 covers rows 50..149 and columns 0..79, reading mask column c + 20.
    const cv::Rect placed = cv::Rect(x0, y0, mask.cols, mask.rows) & cv::Rect(0, 0, bgr.cols, bgr.rows);
    for (int r = placed.y; r < placed.y + placed.height; ++r) {
        const uchar* m = mask.ptr<uchar>(r - y0);
        cv::Vec3b* row = bgr.ptr<cv::Vec3b>(r);
        for (int c = placed.x; c < placed.x + placed.width; ++c)
            if (m[c - x0] > kMaskPaintAbove) row[c] = kGreenPixel;
    }
}

namespace pwcalib {

void writeText(cv::Mat& picture, const std::string& text, const cv::Point& at, const cv::Scalar& colour,
               TextFont font) {
    struct Style {
        double scale;
        int thickness;
    };
    // Small is scale 1.0 with thickness 2, CoverLarge 4.0 with 3, and SharpnessLarge 3.0 with 3.
    const Style style = font == TextFont::Small        ? Style{1.0, 2}
                        : font == TextFont::CoverLarge ? Style{4.0, 3}
                                                       : Style{3.0, 3};
    cv::putText(picture, text, at, cv::FONT_HERSHEY_COMPLEX, style.scale, colour, style.thickness, cv::LINE_8);
}

std::string formatText(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    // Longer text is cut at 255 bytes plus the terminator.
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::vector<cv::Rect> gridCells(const cv::Size& size, int columns, int rows) {
    // With 1001 x 601 split 2 x 2, each cell is 500 x 300, and the last column and row lie in no
    // cell.
    const int width = size.width / columns, height = size.height / rows;
    std::vector<cv::Rect> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) cells.emplace_back(c * width, r * height, width, height);
    return cells;
}

bool findRedDotInCell(const cv::Mat& picture, const cv::Rect& cell, int show, const std::string& folder, int minCount,
                      CellDot& dot) {
    if (cell.area() <= 0) return false;
    // The cell is cloned so that FindRedDot's repainting never reaches the caller's picture.
    cv::Mat copy = picture(cell).clone();
    IplImage header = MAT2IPLIMAGEHEADER(copy);
    std::string folderText = folder;
    CvPoint centre;
    int size = 0;
    if (!CCalibration_r::FindRedDot(&header, &centre, show, &folderText[0], &size, minCount)) return false;
    // Shifted by the cell's origin back into whole-picture coordinates.
    dot.centre = cv::Point(centre.x + cell.x, centre.y + cell.y);
    dot.size = size;
    return true;
}

void clearRows(cv::Mat& picture, int top, int bottom) {
    // Clamping bounds both ranges: with 100 rows and top 150, every row is cleared.
    top = std::clamp(top, 0, picture.rows);
    bottom = std::clamp(bottom, 0, picture.rows);
    picture.rowRange(0, top).setTo(cv::Scalar::all(0));
    picture.rowRange(picture.rows - bottom, picture.rows).setTo(cv::Scalar::all(0));
}

std::string createAutoChoosePointFolder() {
    CCalibration_r::CreateNecessaryFolder(PW_AUTO_CHOOSE_POINT_FOLDER);
    return PW_AUTO_CHOOSE_POINT_FOLDER;
}

cv::Mat loadColourPicture(const char* path) {
    // Flag 1 asks for a three-channel load.
    IplImage* loaded = cvLoadImage(path, 1);  // three-channel colour
    if (!loaded) return cv::Mat();
    // The pixels are deep-copied before the IplImage is released, so the returned Mat owns its
    // data.
    cv::Mat picture = cv::cvarrToMat(loaded, true);
    cvReleaseImage(&loaded);
    return picture.type() == CV_8UC3 ? picture : cv::Mat();
}

void showFitted(const cv::Mat& picture, const std::string& window, const cv::Point& at, int waitMs) {
    cv::Mat shown = picture;
    // ReldShowImage_mat is given a mode of 1 and 1280 x 768. The window is moved after it is
    // shown.
    pwwindow::show(window, ReldShowImage_mat(shown, 1, kTargetDisplayWidth, kTargetDisplayHeight));
    pwwindow::moveWindow(window, at.x, at.y);
    pwwindow::waitKey(waitMs);
}

}  // namespace pwcalib
