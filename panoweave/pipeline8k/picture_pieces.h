/* Copies and joins of the big pieces of the stitch, striped over the
 * picture library's thread pool: these copies are bound by memory, which
 * one thread does not saturate. Internal to the stitch cores. */
#ifndef PANOWEAVE_PIPELINE8K_PICTURE_PIECES_H
#define PANOWEAVE_PIPELINE8K_PICTURE_PIECES_H

#include <initializer_list>

#include <opencv2/core.hpp>

/* Row stripes of a parallel pass over a big picture. */
constexpr double kCopyStripes = 16;

/* Copies src into dst (same size and type) by row stripes. */
void copyParallel(const cv::Mat& src, cv::Mat dst);

/* The pieces side by side, left to right, copied once into a new picture of
 * the large picture buffers; empty when they differ in rows or type. */
cv::Mat joinSideBySide(std::initializer_list<cv::Mat> pieces);

#endif
