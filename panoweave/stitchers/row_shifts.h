/* Wrap-around row shifts of packed 3-byte pixels: every row is rotated so
 * that pixel x moves to x - s modulo the width (a left shift; a right shift
 * by s is a left shift by width - s). The 360 processes turn their
 * panoramas with these, so that a chosen column comes to the front.
 *
 * Any s is taken modulo the width; a shift by 0 (or a multiple of the
 * width) leaves the rows as they are. Rows are moved with block copies
 * through a row buffer. Null pictures and sizes below 1 do nothing. */
#ifndef PANOWEAVE_STITCHERS_ROW_SHIFTS_H
#define PANOWEAVE_STITCHERS_ROW_SHIFTS_H

#include <opencv2/core.hpp>

// In place: height rows of width pixels, stride bytes apart.
void LeftMoveAImg(unsigned char* image, int stride, int width, int height, int s);
void RightMoveAImg(unsigned char* image, int stride, int width, int height, int s);

// From src into dst (both width x height; the last argument is not read).
// dst may be src, which makes it the in-place shift.
void LeftMoveAImg(unsigned char* dst, int dstStride, int width, int height, const unsigned char* src, int srcStride,
                  int s, int unused);

// The two-picture shift of rows firstRow..lastRow (inclusive, taken into
// 0..height - 1) only: one stripe of a shift split across threads.
void LeftMoveAImg_forXianCheng(unsigned char* dst, int dstStride, int width, int height, const unsigned char* src,
                               int srcStride, int s, int firstRow, int lastRow);

// A stripe job for ThreadProc_leftmove__Img_.
struct LeftMoveStripeJob {
    unsigned char* dst;
    int dstStride;
    int width;
    int height;
    const unsigned char* src;
    int srcStride;
    int s;
    int firstRow;
    int lastRow;
};
// Thread entry: runs LeftMoveAImg_forXianCheng on the job (a
// LeftMoveStripeJob*); returns 0.
void* ThreadProc_leftmove__Img_(void* job);

// The same on a matrix of 8-bit 3-channel pixels; other matrices are left
// as they are.
void LeftMoveAImg_mat(cv::Mat& image, int s);
void RightMoveAImg_mat(cv::Mat& image, int s);
// Shift, then clear the s columns that came round the edge: the rightmost s
// after a left shift, the leftmost s after a right shift (s taken into
// 0..width).
void LeftMoveAImg_matAndErase(cv::Mat& image, int s);
void RightMoveAImg_matAndErase(cv::Mat& image, int s);

#endif
