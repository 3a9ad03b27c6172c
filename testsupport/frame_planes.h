// Owned frames and the planes of a frame as matrices over its bytes, for
// tests of the frame-based code.
#ifndef PANOWEAVE_TESTSUPPORT_FRAME_PLANES_H
#define PANOWEAVE_TESTSUPPORT_FRAME_PLANES_H

#include <memory>

#include <opencv2/core.hpp>

#include "imagecore/frame.h"

namespace pwtest {

struct FrameDeleter {
    void operator()(frame_t* f) const { freeframe(f); }
};
using FramePtr = std::unique_ptr<frame_t, FrameDeleter>;

inline cv::Mat lumaOf(const frame_t* f) { return cv::Mat(f->height, f->width, CV_8U, f->Y, f->strideY); }
inline cv::Mat cbOf(const frame_t* f) { return cv::Mat(f->height / 2, f->width / 2, CV_8U, f->U, f->strideUV); }
inline cv::Mat crOf(const frame_t* f) { return cv::Mat(f->height / 2, f->width / 2, CV_8U, f->V, f->strideUV); }

}  // namespace pwtest

#endif
