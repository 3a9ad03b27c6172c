// Display copies of pictures for the operator windows (shrunk to a box,
// padded to a minimum size), the circular column roll of a panorama, and the
// load and save names the calibration tools use.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "calibration/calibration_api.h"
#include "imagecore/debug_view.h"
#include "imagecore/iplimage_frame_conv.h"

namespace {

constexpr int kDefaultBoxWidth = 1000;
constexpr int kDefaultBoxHeight = 500;

bool hasPixels(const IplImage* img) { return img && img->imageData && img->width > 0 && img->height > 0; }

// A new image holding a copy of the matrix; the caller releases it.
IplImage* newImageFrom(const cv::Mat& m) {
    IplImage header = cvIplImage(m);
    return cvCloneImage(&header);
}

bool sameLayout(const IplImage* a, const IplImage* b) {
    return a->width == b->width && a->height == b->height && a->depth == b->depth && a->nChannels == b->nChannels;
}

// to = from rolled right by shift columns (modulo the width); to has from's
// size and type and may share its pixels.
void rollColumns(cv::Mat from, cv::Mat& to, int shift) {
    const int width = from.cols;
    const int roll = ((shift % width) + width) % width;
    if (from.data == to.data) {
        if (roll == 0) return;
        from = from.clone();
    }
    from.colRange(0, width - roll).copyTo(to.colRange(roll, width));
    if (roll > 0) from.colRange(width - roll, width).copyTo(to.colRange(0, roll));
}

}  // namespace

IplImage* ReldShowImage_same(IplImage* img, int useLimits, int maxW, int maxH) {
    if (!hasPixels(img)) return nullptr;
    const float boxW = static_cast<float>(useLimits ? maxW : kDefaultBoxWidth);
    const float boxH = static_cast<float>(useLimits ? maxH : kDefaultBoxHeight);
    if (boxW < 1 || boxH < 1) return nullptr;
    const float width = static_cast<float>(img->width), height = static_cast<float>(img->height);
    if (width <= boxW && height <= boxH) return cvCloneImage(img);
    return resizedImageCopy(img, sizeFittingBox(width, height, boxW, boxH));
}

cv::Mat ReldShowImage_mat(cv::Mat& m, int useLimits, int maxW, int maxH) {
    IplImage header = MAT2IPLIMAGEHEADER(m);
    IplImage* display = ReldShowImage_same(&header, useLimits, maxW, maxH);
    if (!display) return cv::Mat();
    cv::Mat result = cv::cvarrToMat(display).clone();
    cvReleaseImage(&display);
    return result;
}

IplImage* kuochong_width_height(const IplImage* img) {
    if (!hasPixels(img)) return nullptr;
    const int extraColumns = std::max(kDefaultBoxWidth - img->width, 0);
    const int extraRows = std::max(kDefaultBoxHeight - img->height, 0);
    cv::Mat padded;
    cv::copyMakeBorder(cv::cvarrToMat(img), padded, 0, extraRows, 0, extraColumns, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
    return newImageFrom(padded);
}

void HorizonMoveImage(IplImage* src, IplImage* dst, int shift) {
    if (!hasPixels(src) || !hasPixels(dst) || !sameLayout(src, dst)) return;
    cv::Mat to = cv::cvarrToMat(dst);
    rollColumns(cv::cvarrToMat(src), to, shift);
}

cv::Mat HorizonMoveImage(cv::Mat& m, int shift) {
    cv::Mat rolled = m.clone();
    if (!m.empty()) rollColumns(m, rolled, shift);
    return rolled;
}

IplImage* cvLoadImageReld(const char* path, int flags) { return cvLoadImage(path, flags); }

int cvSaveImageReld(const char* path, const IplImage* img, const int* params) { return cvSaveImage(path, img, params); }
