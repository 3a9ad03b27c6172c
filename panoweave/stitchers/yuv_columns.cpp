/* Column blocks of YUV 4:2:0 frames (yuv_columns.h). */
#include "stitchers/yuv_columns.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies count samples a row over rows rows; the caller keeps both blocks
// inside their planes.
void copyBlock(const PlaneBlock& src, int srcCol, const PlaneBlock& dst, int dstCol, int count, int rows) {
    // A count at or below zero, which the chroma clipping can produce, copies nothing.
    if (count <= 0) return;
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst.data + static_cast<size_t>(r) * dst.stride + dstCol,
                    src.data + static_cast<size_t>(r) * src.stride + srcCol, static_cast<size_t>(count));
}

}  // namespace

PlaneBlock planeOfFrame(const frame_t* f, int p) {
    // Chroma planes are half the luma size, rounded down: a width of 7 gives 3 chroma columns.
    if (p == 0) return {f->Y, f->width, f->height, f->strideY};
    return {p == 1 ? f->U : f->V, f->width / 2, f->height / 2, f->strideUV};
}

int copyFrameColumns(const frame_t* src, int srcCol, int cols, frame_t* dst, int dstCol) {
    if (src == nullptr || dst == nullptr || srcCol < 0 || dstCol < 0) return 0;
    // Example: a source 100 wide with srcCol 90 and cols 20 copies 10 columns.
    cols = std::min({cols, src->width - srcCol, dst->width - dstCol});
    if (cols <= 0) return 0;
    const PlaneBlock srcY = planeOfFrame(src, 0), dstY = planeOfFrame(dst, 0);
    copyBlock(srcY, srcCol, dstY, dstCol, cols, std::min(srcY.height, dstY.height));
    for (int p = 1; p <= 2; ++p) {
        const PlaneBlock s = planeOfFrame(src, p), d = planeOfFrame(dst, p);
        const int first = dstCol / 2, from = srcCol / 2;
        // Example: dstCol 3 and cols 4 give first 1 and (7 / 2) − 1 = 2 chroma columns. The count
        // is also cut at both chroma widths.
        const int count = std::min({(dstCol + cols) / 2 - first, d.width - first, s.width - from});
        // Only the rows both planes have are copied.
        copyBlock(s, from, d, first, count, std::min(s.height, d.height));
    }
    return cols;
}
