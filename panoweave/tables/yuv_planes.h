/* Planar YUV 4:2:0 pictures as the chart renderers address them: a luma
 * plane and two chroma planes of half the width and half the height
 * (rounded down), each with its own row stride. Chroma of luma pixel
 * (x, y) is at (y / 2, x / 2); for a picture of odd size the last luma row
 * or column shares the chroma of the one before, so no lookup leaves the
 * planes. A renderer writes chroma only at even output rows and columns. */
#ifndef PANOWEAVE_TABLES_YUV_PLANES_H
#define PANOWEAVE_TABLES_YUV_PLANES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imagecore/frame.h"

struct YuvPlanes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int width = 0;
    int height = 0;
    int strideY = 0;
    int strideUV = 0;

    // Three packed planes of a width x height picture.
    static YuvPlanes packed(uint8_t* y, uint8_t* u, uint8_t* v, int width, int height) {
        return {y, u, v, width, height, width, width / 2};
    }
    // One contiguous I420 block: U at width x height, V at width x height x 5 / 4.
    static YuvPlanes i420Block(uint8_t* block, int width, int height) {
        const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
        return packed(block, block + luma, block + luma * 5 / 4, width, height);
    }
    static YuvPlanes ofFrame(const frame_t* f) {
        if (f == nullptr) return {};
        return {f->Y, f->U, f->V, f->width, f->height, f->strideY, f->strideUV};
    }

    bool usable() const { return y != nullptr && u != nullptr && v != nullptr && width >= 2 && height >= 2; }
    // At least columns x rows luma pixels.
    bool holds(int columns, int rows) const { return usable() && width >= columns && height >= rows; }

    size_t lumaAt(int x, int row) const { return static_cast<size_t>(row) * strideY + static_cast<size_t>(x); }
    // Chroma of luma pixel (x, row), clamped into the chroma planes.
    size_t chromaAt(int x, int row) const {
        const int cx = std::min(x / 2, width / 2 - 1), cy = std::min(row / 2, height / 2 - 1);
        return static_cast<size_t>(cy) * strideUV + static_cast<size_t>(cx);
    }
    // Output pixel (x, row) carries chroma: even row and column inside the planes.
    bool carriesChroma(int x, int row) const {
        return x % 2 == 0 && row % 2 == 0 && x / 2 < width / 2 && row / 2 < height / 2;
    }

    // Writes luma at (x, row) and, where the pixel carries chroma, U and V.
    void paint(int x, int row, uint8_t luma, uint8_t cb, uint8_t cr) const {
        y[lumaAt(x, row)] = luma;
        if (!carriesChroma(x, row)) return;
        const size_t c = static_cast<size_t>(row / 2) * strideUV + static_cast<size_t>(x / 2);
        u[c] = cb;
        v[c] = cr;
    }
    // Writes luma at (x, row) and the chroma of source pixel (sx, sy).
    void paintFrom(int x, int row, uint8_t luma, const YuvPlanes& src, int sx, int sy) const {
        const size_t c = src.chromaAt(sx, sy);
        paint(x, row, luma, src.u[c], src.v[c]);
    }
};

// Paint of an output pixel without source: black, except in the renderers
// through a composed table, which mark it Y 128, U = V = 0.
constexpr uint8_t kBlackY = 0, kBlackChroma = 128;
constexpr uint8_t kMarkerY = 128, kMarkerChroma = 0;

#endif
