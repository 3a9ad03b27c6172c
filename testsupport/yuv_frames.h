// YUV 4:2:0 frames of the frame-based code in tests: owned frames, their
// planes as matrices over the frame's bytes, and conversions from and to
// BGR pictures through OpenCV's I420 conversion (independent of the
// library's own converters).
#ifndef PANOWEAVE_TESTSUPPORT_YUV_FRAMES_H
#define PANOWEAVE_TESTSUPPORT_YUV_FRAMES_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

#include "imagecore/frame.h"

namespace pwtest {

struct FrameDeleter {
    void operator()(frame_t* f) const { freeframe(f); }
};
using FramePtr = std::unique_ptr<frame_t, FrameDeleter>;

inline cv::Mat lumaPlane(const frame_t* f) { return cv::Mat(f->height, f->width, CV_8U, f->Y, f->strideY); }
inline cv::Mat cbPlane(const frame_t* f) { return cv::Mat(f->height / 2, f->width / 2, CV_8U, f->U, f->strideUV); }
inline cv::Mat crPlane(const frame_t* f) { return cv::Mat(f->height / 2, f->width / 2, CV_8U, f->V, f->strideUV); }

// A new frame holding the BGR picture (even width and height).
inline FramePtr frameFromBgr(const cv::Mat& bgr) {
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    FramePtr f(allocframe(bgr.cols, bgr.rows, 0));
    const int h = bgr.rows;
    i420.rowRange(0, h).copyTo(lumaPlane(f.get()));
    i420.rowRange(h, h + h / 4).reshape(1, h / 2).copyTo(cbPlane(f.get()));
    i420.rowRange(h + h / 4, h + h / 2).reshape(1, h / 2).copyTo(crPlane(f.get()));
    return f;
}

// The frame as a BGR picture (even width and height).
inline cv::Mat bgrFromFrame(const frame_t* f) {
    const int h = f->height, w = f->width;
    cv::Mat i420(h * 3 / 2, w, CV_8U);
    lumaPlane(f).copyTo(i420.rowRange(0, h));
    cbPlane(f).copyTo(i420.rowRange(h, h + h / 4).reshape(1, h / 2));
    crPlane(f).copyTo(i420.rowRange(h + h / 4, h + h / 2).reshape(1, h / 2));
    cv::Mat bgr;
    cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
    return bgr;
}

}  // namespace pwtest

#endif
