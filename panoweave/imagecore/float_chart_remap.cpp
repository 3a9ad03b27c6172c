// I420 float-chart remap and float picture resize (see float_chart_remap.h).
#include "imagecore/float_chart_remap.h"

#include <cstddef>

#include "imagecore/interp_kernels.h"

namespace {

constexpr int kMaxSourceSide = 32767;  // the bicubic kernel takes 16-bit coordinates
constexpr int kBorder = 2;             // the bicubic kernel reads one sample before and two after
constexpr int kFloatColumnStep = 3;    // the float picture's next column, whatever its channel count
constexpr float kTopValue = 255.0f * (1 << 14);

/* The three planes of an I420 picture held in one buffer. */
template <class Byte>
struct I420Planes {
    Byte* y;
    Byte* u;
    Byte* v;
    I420Planes(Byte* data, int w, int h) {
        const size_t plane = static_cast<size_t>(w) * h;
        y = data;
        u = data + plane;
        v = data + plane * 5 / 4;
    }
};

// The source position lies where the bicubic neighbourhood is inside the picture.
bool isInterior(float x, float y, int w, int h) {
    return x >= kBorder && x < w - kBorder && y >= kBorder && y < h - kBorder;
}

// Bilinear sum in 1/128 of one channel, truncated and shifted into 0 .. 255.
float bilinearByte(const float* p00, const float* p10, int c, int wx, int wy) {
    const float v = p00[c] * (128 - wx) * (128 - wy) + p00[c + kFloatColumnStep] * wx * (128 - wy) +
                    p10[c] * (128 - wx) * wy + p10[c + kFloatColumnStep] * wx * wy;
    if (!(v >= 0)) return 0;
    if (v >= kTopValue) return 255;
    return static_cast<float>(static_cast<int>(v) >> 14);
}

}  // namespace

void InterpolationDefisheye(const float* map, const unsigned char* src, unsigned char* dst, int srcW, int srcH,
                            int dstW, int dstH) {
    if (!map || !src || !dst || srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
    if (srcW > kMaxSourceSide || srcH > kMaxSourceSide) return;
    const I420Planes<const unsigned char> in(src, srcW, srcH);
    const I420Planes<unsigned char> out(dst, dstW, dstH);
    for (int i = 0; i < dstH; ++i) {
        // Chroma under even pixels that have a sample in the half-size planes.
        const bool chromaRow = i % 2 == 0 && i / 2 < dstH / 2;
        for (int j = 0; j < dstW; ++j) {
            const size_t at = static_cast<size_t>(i) * dstW + j;
            const float x = map[2 * at], y = map[2 * at + 1];
            const bool chroma = chromaRow && j % 2 == 0 && j / 2 < dstW / 2;
            const size_t chromaAt = static_cast<size_t>(i) * dstW / 4 + j / 2;
            if (!isInterior(x, y, srcW, srcH)) {
                out.y[at] = kRemapBorderLuma;
                if (chroma) out.u[chromaAt] = out.v[chromaAt] = kRemapBorderChroma;
                continue;
            }
            int8_t w[8];
            GetCoeff(w, x, y);
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            out.y[at] = interpPix(in.y, srcW, static_cast<short>(ix), static_cast<short>(iy), w);
            if (!chroma) continue;
            const size_t from = static_cast<size_t>(iy >> 1) * (srcW >> 1) + (ix >> 1);
            out.u[chromaAt] = in.u[from];
            out.v[chromaAt] = in.v[from];
        }
    }
}

void resize_floatImg(const float* src, int srcStride, int srcW, int srcH, float* dst, int srcRowStep, int dstW,
                     int dstH, int channels) {
    if (!src || !dst || srcW < 2 || srcH < 2 || dstW < 1 || dstH < 1 || channels < 1 || channels > 3) return;
    for (int i = 0; i < dstH; ++i) {
        const double sy = (i + 1.0) / dstH * (srcH - 1 - 0.001);
        const int iy = static_cast<int>(sy), wy = static_cast<int>(128 * (sy - iy));
        float* out = dst + static_cast<ptrdiff_t>(i) * channels * dstW;
        for (int j = 0; j < dstW; ++j) {
            const double sx = (j + 1.0) / dstW * (srcW - 1 - 0.001);
            const int ix = static_cast<int>(sx), wx = static_cast<int>(128 * (sx - ix));
            const float* p00 =
                src + static_cast<ptrdiff_t>(iy) * srcStride + static_cast<ptrdiff_t>(ix) * kFloatColumnStep;
            const float* p10 = p00 + srcRowStep;
            for (int c = 0; c < channels; ++c) out[channels * j + c] = bilinearByte(p00, p10, c, wx, wy);
        }
    }
}
