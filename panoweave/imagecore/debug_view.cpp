/*
 * Turns frames, IplImages, Mats and plain 8-bit buffers into pictures for the window layer. Frame
 * views first convert the YUV frame into a new BGR Mat through Frame2IplImage, may draw points on
 * it, then go through the Mat overload to the IplImage overload, which creates the window once,
 * shows, resizes and waits for a key. The plain-buffer views wrap the caller's memory without
 * copying, make a resized copy that fits a 1280 x 768 box with ReldShowImage_ForStitchFile, show
 * it and release that copy.
 */
#include "imagecore/debug_view.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"

namespace {

const char* const kDefaultTitle = "ShowFrame. 's': 退出.";

const char* titleOrDefault(const char* title) { return title ? title : kDefaultTitle; }

/* The frame as a new BGR picture; empty when it cannot be converted. */
cv::Mat frameToBgr(const frame_t* f) {
    if (!f || f->width < 1 || f->height < 1) return cv::Mat();
    cv::Mat bgr(f->height, f->width, CV_8UC3, cv::Scalar::all(0));
    // The header shares bgr's pixels, so Frame2IplImage writes straight into the Mat that is
    // returned; any nonzero result discards it.
    IplImage header = cvIplImage(bgr);
    return Frame2IplImage(&header, f) == 0 ? bgr : cv::Mat();
}

/* Shows a picture at display size (the copy is made for the window only). */
void showAtDisplaySize(const cv::Mat& picture, const char* title) {
    if (picture.empty()) return;
    IplImage header = cvIplImage(picture);
    IplImage* display = ReldShowImage_ForStitchFile(&header);
    if (!display) return;
    pwwindow::show(titleOrDefault(title), cv::cvarrToMat(display));
    // display was created by ReldShowImage_ForStitchFile for this call alone and is released once
    // it has been handed to show.
    cvReleaseImage(&display);
}

}  // namespace

void showFrame(IplImage* img, const char* title, float scale) {
    if (!img || !img->imageData) return;
    const std::string name = titleOrDefault(title);
    // Window creation and the keep-ratio property happen only on the first show under a name;
    // later calls reuse that window.
    if (!pwwindow::windowExists(name)) {
        pwwindow::namedWindow(name, 0);
        pwwindow::setWindowProperty(name, pwwindow::kPropAspectRatio, pwwindow::kKeepRatio);
    }
    pwwindow::show(name, cv::cvarrToMat(img));
    // Sizes are truncated: a 1920 x 1080 image at scale 0.5 gives a 960 x 540 window.
    pwwindow::resizeWindow(name, static_cast<int>(img->width * scale), static_cast<int>(img->height * scale));
    // A wait of 0 blocks until a key arrives.
    pwwindow::waitKey(0);
}

void showFrame(cv::Mat& m, const char* title, float scale) {
    IplImage header = MAT2IPLIMAGEHEADER(m);
    showFrame(&header, title, scale);
}

void showFrame(frame_t* f, const char* title, float scale) { showFrame_withPoint(f, title, scale, nullptr, nullptr); }

void showFrame_withPoint(frame_t* f, const char* title, float scale, const std::vector<double>* xs,
                         const std::vector<double>* ys) {
    cv::Mat bgr = frameToBgr(f);
    if (bgr.empty()) return;
    // Points are drawn only when both vectors are given; extra entries in the longer vector are
    // ignored, and coordinates are truncated to int.
    if (xs && ys) {
        const size_t n = std::min(xs->size(), ys->size());
        for (size_t i = 0; i < n; ++i) {
            const cv::Point p(static_cast<int>((*xs)[i]), static_cast<int>((*ys)[i]));
            cv::circle(bgr, p, 2, cv::Scalar(255, 0, 0), 4);
        }
    }
    showFrame(bgr, title, scale);
}

cv::Size sizeFittingBox(float width, float height, float boxWidth, float boxHeight) {
    int outW, outH;
    // Example: 1920 x 1080 into 1280 x 768 gives 0.5625 < 0.6, so outW = 1280 and outH =
    // trunc(1080 / 1.5) = 720.
    if (height / width >= boxHeight / boxWidth) {
        outH = static_cast<int>(boxHeight);
        outW = static_cast<int>(width / (height / boxHeight));
    } else {
        outW = static_cast<int>(boxWidth);
        outH = static_cast<int>(height / (width / boxWidth));
    }
    // The floor of 1 keeps cvCreateImage from getting a zero size for extreme aspect ratios.
    return cv::Size(std::max(outW, 1), std::max(outH, 1));
}

IplImage* resizedImageCopy(const IplImage* img, cv::Size size) {
    // The copy has img's depth and channels and target already has the requested size, so
    // cv::resize writes into copy's own buffer instead of allocating a new one.
    IplImage* copy = cvCreateImage(cvSize(size.width, size.height), img->depth, img->nChannels);
    cv::Mat target = cv::cvarrToMat(copy);
    cv::resize(cv::cvarrToMat(img), target, target.size(), 0, 0, cv::INTER_LINEAR);
    return copy;
}

IplImage* ReldShowImage_ForStitchFile(const IplImage* img) {
    if (!img || !img->imageData || img->width < 1 || img->height < 1) return nullptr;
    return resizedImageCopy(
        img, sizeFittingBox(static_cast<float>(img->width), static_cast<float>(img->height), 1280.0f, 768.0f));
}

void SeeMatUChar(const __SMatUChar* m, const char* title) {
    if (!m || !m->data || m->width < 1 || m->height < 1 || m->channels < 1 || m->channels > 4) return;
    // The Mat uses m's own step, so padded rows are read correctly; the 1 to 4 channel check
    // matches what CV_8UC accepts here.
    showAtDisplaySize(cv::Mat(m->height, m->width, CV_8UC(m->channels), m->data, static_cast<size_t>(m->step)), title);
}

void SEE_uint8_image_stitchFile(const unsigned char* rgb, int width, int height, const char* title) {
    if (!rgb || width < 1 || height < 1) return;
    // const_cast only lets the Mat wrap the buffer; showAtDisplaySize reads it and resizes into a
    // separate copy.
    showAtDisplaySize(cv::Mat(height, width, CV_8UC3, const_cast<unsigned char*>(rgb), static_cast<size_t>(width) * 3),
                      title);
}
