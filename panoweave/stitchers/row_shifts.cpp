/* Wrap-around row shifts of packed 3-byte pixels (row_shifts.h). */
#include "stitchers/row_shifts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kPixelBytes = 3;

// s modulo the width, in 0..width - 1.
int leftTurn(int s, int width) { return static_cast<int>(((int64_t{s} % width) + width) % width); }

bool shapeUsable(const void* dst, const void* src, int width, int height) {
    return dst != nullptr && src != nullptr && width > 0 && height > 0;
}

/* Rotates rows first..last of src into dst by `turn` pixels to the left,
 * through a row buffer so that dst may be src. */
void rotateRows(unsigned char* dst, int dstStride, int width, const unsigned char* src, int srcStride, int turn,
                int first, int last) {
    // The whole row goes into the buffer first so that dst may alias src. With width 5 and turn 2,
    // the output row holds pixels 2, 3, 4, 0, 1.
    const size_t rowBytes = static_cast<size_t>(width) * kPixelBytes;
    const size_t headBytes = static_cast<size_t>(turn) * kPixelBytes;
    std::vector<unsigned char> row(rowBytes);
    // If firstRow is above lastRow after clamping, no row is touched.
    for (int r = first; r <= last; ++r) {
        std::memcpy(row.data(), src + static_cast<size_t>(r) * srcStride, rowBytes);
        unsigned char* out = dst + static_cast<size_t>(r) * dstStride;
        std::memcpy(out, row.data() + headBytes, rowBytes - headBytes);
        std::memcpy(out + rowBytes - headBytes, row.data(), headBytes);
    }
}

bool isPackedPixels(const cv::Mat& image) { return image.type() == CV_8UC3 && image.cols > 0 && image.rows > 0; }

void clearColumns(cv::Mat& image, int first, int count) {
    if (count > 0) image.colRange(first, first + count).setTo(cv::Scalar::all(0));
}

}  // namespace

void LeftMoveAImg_forXianCheng(unsigned char* dst, int dstStride, int width, int height, const unsigned char* src,
                               int srcStride, int s, int firstRow, int lastRow) {
    if (!shapeUsable(dst, src, width, height)) return;
    const int turn = leftTurn(s, width);
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, height - 1);
    // A zero turn needs no work in place, but between distinct pictures it still copies the rows.
    if (turn == 0 && dst == src) return;
    rotateRows(dst, dstStride, width, src, srcStride, turn, firstRow, lastRow);
}

void LeftMoveAImg(unsigned char* dst, int dstStride, int width, int height, const unsigned char* src, int srcStride,
                  int s, int) {
    LeftMoveAImg_forXianCheng(dst, dstStride, width, height, src, srcStride, s, 0, height - 1);
}

void LeftMoveAImg(unsigned char* image, int stride, int width, int height, int s) {
    LeftMoveAImg(image, stride, width, height, image, stride, s, 0);
}

void RightMoveAImg(unsigned char* image, int stride, int width, int height, int s) {
    // Right by s is left by width minus s mod width; width 10 and s = 3 give a left turn of 7, and
    // s = 0 gives 10, which leftTurn reduces to 0.
    if (width > 0) LeftMoveAImg(image, stride, width, height, width - leftTurn(s, width));
}

void* ThreadProc_leftmove__Img_(void* job) {
    try {
        const auto* j = static_cast<const LeftMoveStripeJob*>(job);
        // A null job does nothing; the function returns null in every case.
        if (j != nullptr)
            LeftMoveAImg_forXianCheng(j->dst, j->dstStride, j->width, j->height, j->src, j->srcStride, j->s,
                                      j->firstRow, j->lastRow);
    } catch (...) {
        // A thread entry lets nothing escape; the shift itself throws nothing.
    }
    return nullptr;
}

void LeftMoveAImg_mat(cv::Mat& image, int s) {
    // step[0] is the matrix's row stride in bytes, which may exceed cols x 3 for a submatrix.
    if (isPackedPixels(image)) LeftMoveAImg(image.data, static_cast<int>(image.step[0]), image.cols, image.rows, s);
}

void RightMoveAImg_mat(cv::Mat& image, int s) {
    if (isPackedPixels(image)) RightMoveAImg(image.data, static_cast<int>(image.step[0]), image.cols, image.rows, s);
}

void LeftMoveAImg_matAndErase(cv::Mat& image, int s) {
    if (!isPackedPixels(image)) return;
    // A negative s clears nothing and does not shift; s equal to the width leaves the pixels in
    // place and then clears every column.
    const int cleared = std::clamp(s, 0, image.cols);
    LeftMoveAImg_mat(image, cleared);
    clearColumns(image, image.cols - cleared, cleared);
}

void RightMoveAImg_matAndErase(cv::Mat& image, int s) {
    if (!isPackedPixels(image)) return;
    const int cleared = std::clamp(s, 0, image.cols);
    RightMoveAImg_mat(image, cleared);
    clearColumns(image, 0, cleared);
}
