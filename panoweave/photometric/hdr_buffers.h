/* Picture buffers for the exposure fusions. Full-size intermediates are
 * mapped on 2 MiB boundaries with transparent huge pages requested, so that
 * first touching hundreds of megabytes costs a few hundred page faults rather
 * than tens of thousands (page faults dominate the fusions otherwise). */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_BUFFERS_H
#define PANOWEAVE_PHOTOMETRIC_HDR_BUFFERS_H

#include <opencv2/core.hpp>

/* Allocator for cv::Mat: blocks of 2 MiB and more are mapped with huge pages
 * requested, smaller ones come from OpenCV's aligned heap. Thread-safe. */
cv::MatAllocator* largePictureAllocator();

/* Makes m a picture of the given size and type backed by the allocator above
 * (an m that already has that size and type is kept as it is). */
void createLargePicture(cv::Mat& m, cv::Size size, int type);

/* A new zero-filled picture backed by the allocator above. */
cv::Mat zeroLargePicture(cv::Size size, int type);

#endif
