// Wrapping of caller-owned 8-bit pixels (raw buffers and legacy image
// headers) as cv::Mat without copying, after checking their geometry.
#ifndef PANOWEAVE_PHOTOMETRIC_RAW_PICTURE_H
#define PANOWEAVE_PHOTOMETRIC_RAW_PICTURE_H

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

namespace photometric {

// The pixels as a picture of height rows, width columns and the given
// channel count and row stride; empty when the pointer is null, a size is
// below 1 or the stride is shorter than a row.
inline cv::Mat wrapPixels(unsigned char* data, int step, int width, int height, int channels) {
    if (data == nullptr || width < 1 || height < 1 || channels < 1 || channels > CV_CN_MAX ||
        step < static_cast<int64_t>(width) * channels)
        return cv::Mat();
    return cv::Mat(height, width, CV_8UC(channels), data, static_cast<size_t>(step));
}

// An 8-bit legacy image over its whole width and height; empty for a null
// header or another depth.
inline cv::Mat wrapIplImage(IplImage* image) {
    if (image == nullptr || image->depth != IPL_DEPTH_8U) return cv::Mat();
    return wrapPixels(reinterpret_cast<unsigned char*>(image->imageData), image->widthStep, image->width, image->height,
                      image->nChannels);
}

}  // namespace photometric

#endif
