/* Debug views of frames and pictures. They prepare the picture and hand it
 * to the window layer, which shows nothing unless a live or scripted
 * backend is chosen. */
#ifndef PANOWEAVE_IMAGECORE_DEBUG_VIEW_H
#define PANOWEAVE_IMAGECORE_DEBUG_VIEW_H

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <vector>

#include "imagecore/frame.h"

/* Plain 8-bit image: rows of `step` bytes, `channels` bytes per pixel. */
struct __SMatUChar {
    unsigned char* data;
    int32_t step;
    int32_t width;
    int32_t height;
    int32_t channels;
};

/* A null title means the default "ShowFrame. 's': 退出.". The window is
 * sized to the picture times scale, then a key is awaited. */
void showFrame(frame_t* f, const char* title, float scale);
void showFrame(IplImage* img, const char* title, float scale);
void showFrame(cv::Mat& m, const char* title, float scale);
/* Also marks every point (xs[i], ys[i]) with a small blue circle. */
void showFrame_withPoint(frame_t* f, const char* title, float scale, const std::vector<double>* xs,
                         const std::vector<double>* ys);

/* Size of a width x height picture scaled to touch a boxWidth x boxHeight
 * box from inside: boxHeight rows when height / width >= boxHeight /
 * boxWidth, else boxWidth columns; the other side truncated, at least 1. */
cv::Size sizeFittingBox(float width, float height, float boxWidth, float boxHeight);
/* New image of the given size (same depth and channels), resized
 * bilinearly from img; the caller releases it. */
IplImage* resizedImageCopy(const IplImage* img, cv::Size size);

/* New image of display size (768 rows, or 1280 columns for wide pictures),
 * resized bilinearly; the caller releases it. Null for an empty picture. */
IplImage* ReldShowImage_ForStitchFile(const IplImage* img);
/* Show a plain image or a packed 3-byte buffer at display size. */
void SeeMatUChar(const __SMatUChar* m, const char* title);
void SEE_uint8_image_stitchFile(const unsigned char* rgb, int width, int height, const char* title);

#endif
