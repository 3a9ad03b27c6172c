/* The walk shared by the remappers of the older frame-based charts: every
 * pixel of a chart rendered into a YUV 4:2:0 frame, rows on OpenCV's thread
 * pool, with the place of the pixel's chroma sample on even rows and
 * columns. */
#ifndef PANOWEAVE_IMAGECORE_CHART_RENDER_H
#define PANOWEAVE_IMAGECORE_CHART_RENDER_H

#include <opencv2/core.hpp>

#include <cstddef>

#include "imagecore/frame.h"

// Frame f has planes and at least width x height pixels.
inline bool frameHolds(const frame_t* f, int width, int height) {
    return f && f->Y && f->U && f->V && f->width >= width && f->height >= height;
}

constexpr size_t kNoChromaSample = static_cast<size_t>(-1);

/* Runs pixel(k, column, lumaRow, chroma) for every pixel of a width x
 * height chart rendered into dst (which holds it): k is the chart index,
 * lumaRow the pixel's luma row in dst, chroma the index of its sample in
 * dst's U and V planes on even rows and columns, else kNoChromaSample. */
template <class Pixel>
void forEachChartPixel(frame_t* dst, int width, int height, Pixel pixel) {
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int i = rows.start; i < rows.end; ++i) {
            unsigned char* lumaRow = dst->Y + static_cast<size_t>(i) * dst->strideY;
            const bool chromaRow = i % 2 == 0 && i / 2 < dst->height / 2;
            for (int j = 0; j < width; ++j) {
                const bool chroma = chromaRow && j % 2 == 0 && j / 2 < dst->width / 2;
                const size_t at = chroma ? static_cast<size_t>(i / 2) * dst->strideUV + j / 2 : kNoChromaSample;
                pixel(static_cast<size_t>(i) * width + j, j, lumaRow, at);
            }
        }
    });
}

#endif
