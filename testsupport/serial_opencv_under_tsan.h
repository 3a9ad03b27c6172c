// OpenCV's thread pool is not built for ThreadSanitizer, which cannot see its
// hand-offs and reports every parallel loop as a race. Under ThreadSanitizer
// the tests keep OpenCV's loops on the calling thread, so the check covers
// this library's own threads (seam warps, flow savers, sweep stripes, chart
// bands).
#ifndef PANOWEAVE_TESTSUPPORT_SERIAL_OPENCV_UNDER_TSAN_H
#define PANOWEAVE_TESTSUPPORT_SERIAL_OPENCV_UNDER_TSAN_H

#include <opencv2/core.hpp>

#if defined(__SANITIZE_THREAD__)
inline const bool kOpenCvLoopsSerial = [] {
    cv::setNumThreads(1);
    return true;
}();
#endif

#endif
