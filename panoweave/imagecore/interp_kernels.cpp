/*
 * Resamples 8-bit planes at fractional positions in fixed point. GetCoeff turns the fractions of a
 * point into eight signed-byte weights in 1/128, four for columns and four for rows, and
 * formatInterpCoeff corrects each four to sum to 128. interpPix applies them to the 4 x 4 block
 * around (x, y). The bilinear and nearest kernels read only the 2 x 2 block starting at (x, y) and
 * take fractions instead of weights.
 */
#include "imagecore/interp_kernels.h"

#include <cmath>

namespace {

// Weights are stored as signed bytes; 128 wraps to -128 as the byte 0x80.
int8_t toWeightByte(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF)); }

// Four column (or row) weights of the fraction f.
void cubicWeights(int8_t* w, double f) {
    // With f = 0 the middle weight 128 wraps to -128 and the other three are 0, so
    // formatInterpCoeff turns 0, -128, 0, 0 into 0, 127, 1, 0.
    w[0] = toWeightByte(static_cast<int>(128.0 * getInterpCoeff(f + 1)));
    w[1] = toWeightByte(static_cast<int>(128.0 * getInterpCoeff(f)));
    w[2] = toWeightByte(static_cast<int>(128.0 * getInterpCoeff(1 - f)));
    w[3] = toWeightByte(static_cast<int>(128.0 * getInterpCoeff(2 - f)));
    formatInterpCoeff(w);
}

struct Quad {
    int p00, p01, p10, p11;
};

Quad quadAt(const uint8_t* plane, int stride, short x, short y) {
    const uint8_t* r0 = plane + static_cast<long>(y) * stride + x;
    const uint8_t* r1 = r0 + stride;
    return {r0[0], r0[1], r1[0], r1[1]};
}

}  // namespace

double getInterpCoeff(double t) {
    const double a = std::fabs(t);
    if (a < 1) return 1 - 2 * t * t + a * a * a;
    if (a < 2) return 4 - 8 * a + 5 * t * t - a * a * a;
    return 0;
}

void formatInterpCoeff(int8_t* w) {
    const int sum = w[0] + w[1] + w[2] + w[3];
    if (sum < 0) {
        for (int i = 0; i < 3; ++i) {
            if (static_cast<uint8_t>(w[i]) != 0x80) continue;
            w[i] = 127;
            if (i == 1) w[2] = 1;
            if (i == 2) w[1] = 1;
            break;
        }
    } else if (sum < 128) {
        const int d = 128 - sum;
        if (w[1] + d < 128 && w[1] >= w[2])
            w[1] = static_cast<int8_t>(w[1] + d);
        else if (w[2] + d < 128 && w[2] > w[1])
            w[2] = static_cast<int8_t>(w[2] + d);
        else if (w[0] + d < 128)
            w[0] = static_cast<int8_t>(w[0] + d);
    } else if (sum > 128) {
        // An excess comes off w[2] when w[1] >= w[2], otherwise off w[1].
        const int e = sum - 128;
        if (w[1] < w[2])
            w[1] = static_cast<int8_t>(w[1] - e);
        else
            w[2] = static_cast<int8_t>(w[2] - e);
    }
}

// Only the fractional parts matter: x = 10.25 gives the same column weights as x = 0.25.
void GetCoeff(int8_t* w, double x, double y) {
    cubicWeights(w, x - std::floor(x));
    cubicWeights(w + 4, y - std::floor(y));
}

uint8_t interpPix(const uint8_t* plane, int stride, short x, short y, const int8_t* w) {
    int r[4];
    for (int k = 0; k < 4; ++k) {
        const uint8_t* p = plane + static_cast<long>(y - 1 + k) * stride + x;
        r[k] = p[-1] * w[0] + p[0] * w[1] + p[1] * w[2] + p[2] * w[3];
    }
    // The weights total 128 * 128 = 2^14, matched by the halving and the shift by 13. Negative
    // lobes can overshoot 0..255, hence the clamp.
    const int v = ((r[0] >> 1) * w[4] + (r[1] >> 1) * w[5] + (r[2] >> 1) * w[6] + (r[3] >> 1) * w[7]) >> 13;
    if (v >= 255) return 255;
    if (v < 1) return 0;
    return static_cast<uint8_t>(v);
}

uint8_t interpPix(const uint8_t* plane, int stride, short x, short y, int8_t w0, int8_t w1, int8_t w2, int8_t w3,
                  int8_t w4, int8_t w5, int8_t w6, int8_t w7) {
    const int8_t w[8] = {w0, w1, w2, w3, w4, w5, w6, w7};
    return interpPix(plane, stride, x, y, w);
}

// Fractions are in 1/128. Each term is shifted on its own, so truncation may lose up to 3 levels.
uint8_t interpPix_BiLinear(const uint8_t* plane, int stride, short x, short y, uint8_t fx, uint8_t fy) {
    const Quad q = quadAt(plane, stride, x, y);
    const int v = ((q.p00 * (128 - fx) * (128 - fy)) >> 14) + ((q.p01 * fx * (128 - fy)) >> 14) +
                  ((q.p10 * (128 - fx) * fy) >> 14) + ((q.p11 * fx * fy) >> 14);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

uint8_t interpPix_BiLinear_16(const uint8_t* plane, int stride, short x, short y, uint8_t fx, uint8_t fy) {
    const Quad q = quadAt(plane, stride, x, y);
    // Maps 1/128 fractions to 0..15, e.g. fx = 64 gives 960 >> 7 = 7; the four weights then total
    // 225.
    const int wx = (fx * 15) >> 7, wy = (fy * 15) >> 7;
    const int v = q.p00 * (15 - wx) * (15 - wy) / 225 + q.p01 * wx * (15 - wy) / 225 + q.p10 * (15 - wx) * wy / 225 +
                  q.p11 * wx * wy / 225;
    return static_cast<uint8_t>(v >= 255 ? 255 : v);
}

int interpPix_BiLinear_15(const uint8_t* plane, int stride, int x, int y, int xfrac, int yfrac) {
    const Quad q = quadAt(plane, stride, static_cast<short>(x), static_cast<short>(y));
    const int sum = q.p00 * (15 - xfrac) * (15 - yfrac) + q.p01 * xfrac * (15 - yfrac) + q.p10 * (15 - xfrac) * yfrac +
                    q.p11 * xfrac * yfrac;
    // With fractions in 0..15 the weights sum to 225, so the quotient stays within 0..255.
    return (sum / 225) & 0xFF;
}

uint8_t interpPix_ZuiJinLin(const uint8_t* plane, int stride, short x, short y, uint8_t fx, uint8_t fy) {
    const Quad q = quadAt(plane, stride, x, y);
    // Splits each fraction at 64, half of 128.
    if (fy < 64) return static_cast<uint8_t>(fx < 64 ? q.p00 : q.p01);
    return static_cast<uint8_t>(fx < 64 ? q.p10 : q.p11);
}
