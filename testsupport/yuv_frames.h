// YUV 4:2:0 frames of the frame-based code in tests: conversions from and to
// BGR pictures through OpenCV's I420 conversion (independent of the
// library's own converters).
#ifndef PANOWEAVE_TESTSUPPORT_YUV_FRAMES_H
#define PANOWEAVE_TESTSUPPORT_YUV_FRAMES_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/frame.h"
#include "testsupport/frame_planes.h"

namespace pwtest {

// The three planes of a packed I420 buffer of a width x height picture.
struct I420Planes {
    cv::Mat y, u, v;
};
inline I420Planes i420Planes(cv::Mat& packed, int width, int height) {
    uint8_t* p = packed.ptr<uint8_t>();
    const size_t lumaBytes = static_cast<size_t>(width) * height, chromaBytes = lumaBytes / 4;
    return {cv::Mat(height, width, CV_8U, p), cv::Mat(height / 2, width / 2, CV_8U, p + lumaBytes),
            cv::Mat(height / 2, width / 2, CV_8U, p + lumaBytes + chromaBytes)};
}

// A new frame holding the BGR picture (even width and height).
inline FramePtr frameFromBgr(const cv::Mat& bgr) {
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const I420Planes planes = i420Planes(i420, bgr.cols, bgr.rows);
    FramePtr f(allocframe(bgr.cols, bgr.rows, 0));
    planes.y.copyTo(lumaOf(f.get()));
    planes.u.copyTo(cbOf(f.get()));
    planes.v.copyTo(crOf(f.get()));
    return f;
}

// The frame as a BGR picture (even width and height).
inline cv::Mat bgrFromFrame(const frame_t* f) {
    cv::Mat i420(f->height * 3 / 2, f->width, CV_8U);
    const I420Planes planes = i420Planes(i420, f->width, f->height);
    lumaOf(f).copyTo(planes.y);
    cbOf(f).copyTo(planes.u);
    crOf(f).copyTo(planes.v);
    cv::Mat bgr;
    cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
    return bgr;
}

}  // namespace pwtest

#endif
