#include "imagecore/interp_kernels.h"
#include "imagecore/rotation_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(BicubicWeights, TableOfFractions) {
    struct Case {
        double x;
        int8_t expected[4];
    };
    const Case cases[] = {
        {10.0, {0, 127, 1, 0}},      // weight 128 stored as 0x80 is repaired
        {3.5, {-16, 80, 80, -16}},   // exact sum 128 stays
        {-2.5, {-16, 80, 80, -16}},  // floor of a negative position
    };
    for (const Case& c : cases) {
        int8_t w[8];
        GetCoeff(w, c.x, c.x);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(w[i], c.expected[i]) << "x=" << c.x << " i=" << i;
            EXPECT_EQ(w[4 + i], c.expected[i]) << "y=" << c.x << " i=" << i;
        }
    }
}

TEST(BicubicWeights, EveryFractionSumsTo128) {
    for (int i = 0; i < 1000; ++i) {
        int8_t w[8];
        GetCoeff(w, i / 1000.0, 0.25);
        EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 128) << i;
    }
}

TEST(BicubicWeights, CorrectionTable) {
    struct Case {
        int8_t in[4];
        int8_t out[4];
    };
    const Case cases[] = {
        {{-9, 100, 40, -2}, {-9, 100, 39, -2}},  // excess paid by the smaller centre weight
        {{-9, 40, 100, -2}, {-9, 39, 100, -2}}, {{0, 60, 60, 0}, {0, 68, 60, 0}},  // deficit to w1 when w1 >= w2
        {{0, 50, 70, 0}, {0, 50, 78, 0}},                                          // deficit to w2 when it is larger
        {{0, 0, -128, 0}, {0, 1, 127, 0}},                                         // 128 stored in w2
        {{-8, 72, 64, 0}, {-8, 72, 64, 0}},                                        // already 128
    };
    for (const Case& c : cases) {
        int8_t w[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        formatInterpCoeff(w);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], c.out[i]) << i;
    }
}

TEST(Kernels, BilinearAndNearestCorners) {
    // 3x3 plane; the quad at (0,0) is 10 20 / 30 250.
    const uint8_t plane[] = {10, 20, 0, 30, 250, 0, 0, 0, 0};
    struct Case {
        uint8_t fx, fy;
        int bilinear, bilinear16, nearest;
    };
    // Each corner's share is truncated on its own. Halfway (64/128) the
    // quarters are 2.5, 5, 7.5 and 62.5: 2 + 5 + 7 + 62 = 76, not 77.5. In
    // fifteenths, 64/128 becomes 7, so the corners weigh 8*8, 7*8, 8*7 and
    // 7*7 of 225: 2.84, 4.98, 7.47 and 54.44 give 2 + 4 + 7 + 54 = 67. At
    // 63/128 the weights 65*65, 63*65, 65*63 and 63*63 of 16384 give
    // 2.58, 4.998, 7.498 and 60.56: 2 + 4 + 7 + 60 = 73; 63 still becomes 7
    // fifteenths (67), and the nearest corner is still the first.
    const Case cases[] = {
        {0, 0, 10, 10, 10},         // top left
        {128, 128, 250, 250, 250},  // bottom right
        {128, 0, 20, 20, 20},       // top right
        {0, 128, 30, 30, 30},       // bottom left
        {64, 64, 76, 67, 250},      // halfway
        {63, 63, 73, 67, 10},       // just before halfway
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interpPix_BiLinear(plane, 3, 0, 0, c.fx, c.fy), c.bilinear) << int(c.fx);
        EXPECT_EQ(interpPix_BiLinear_16(plane, 3, 0, 0, c.fx, c.fy), c.bilinear16) << int(c.fx);
        EXPECT_EQ(interpPix_ZuiJinLin(plane, 3, 0, 0, c.fx, c.fy), c.nearest) << int(c.fx);
    }
    for (int v = 0; v < 256; ++v) {
        const uint8_t p[] = {static_cast<uint8_t>(v), 255, 255, 255};
        EXPECT_EQ(interpPix_BiLinear(p, 2, 0, 0, 0, 0), v);
    }
}

TEST(Kernels, BicubicReproducesSamplesAndClamps) {
    std::vector<uint8_t> plane(6 * 6);
    for (int i = 0; i < 36; ++i) plane[i] = static_cast<uint8_t>(i * 7);
    int8_t w[8];
    GetCoeff(w, 2.0, 2.0);
    // Weights 0,127,1,0 in both directions: almost exactly the sample.
    EXPECT_NEAR(interpPix(plane.data(), 6, 2, 2, w), plane[2 * 6 + 2], 1);
    EXPECT_EQ(interpPix(plane.data(), 6, 2, 2, w),
              interpPix(plane.data(), 6, 2, 2, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]));
    // A bright spike overshoots and is clamped to 255; a dark one to 0.
    std::vector<uint8_t> spike(36, 0);
    spike[2 * 6 + 2] = spike[2 * 6 + 3] = spike[3 * 6 + 2] = spike[3 * 6 + 3] = 255;
    GetCoeff(w, 2.5, 2.5);
    EXPECT_EQ(interpPix(spike.data(), 6, 2, 2, w), 255);
    std::vector<uint8_t> pit(36, 255);
    pit[2 * 6 + 2] = pit[2 * 6 + 3] = pit[3 * 6 + 2] = pit[3 * 6 + 3] = 0;
    EXPECT_EQ(interpPix(pit.data(), 6, 2, 2, w), 0);
}

TEST(RotationMatrices, AxisConventionsAndInverse) {
    const double a = 0.3, b = -0.7, c = 1.1;
    double M[9], Minv[9], P[9];
    GenerateMatrix(M, a, b, c);
    GenerateMatrix_inv(Minv, -a, -b, -c);
    matrixMul1(P, Minv, 3, 3, false, M, 3, 3, false);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(P[i], i % 4 == 0 ? 1 : 0, 1e-12);
    // X(a) rows as defined: [1 0 0][0 c s][0 -s c]; the row vector (0,1,0) times X(a) is (0, c, s).
    double X[9];
    GenerateMatrix_upAlpha(X, a);
    const double in[3] = {0, 1, 0};
    double out[3];
    Rotation(X, in, out);
    EXPECT_NEAR(out[1], std::cos(a), 1e-15);
    EXPECT_NEAR(out[2], std::sin(a), 1e-15);
    // Products of the other families equal their factors multiplied out.
    double Y[9], Z[9], T[9], expect[9];
    GenerateMatrix(Y, 0, b, 0);
    GenerateMatrix(Z, 0, 0, c);
    GenerateMatrix_yaw_pitch_roll_Player(M, b, a, c);  // Y(b)·X(a)·Z(c)
    matrixMul1(T, Y, 3, 3, false, X, 3, 3, false);
    matrixMul1(expect, T, 3, 3, false, Z, 3, 3, false);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(M[i], expect[i], 1e-12);
}

TEST(RotationMatrices, MatrixProductWithTransposes) {
    const double A[6] = {1, 2, 3, 4, 5, 6};  // 2x3
    double out[9];
    EXPECT_EQ(matrixMul1(out, A, 2, 3, true, A, 2, 3, false), 3);  // Aᵀ·A, 3x3
    EXPECT_DOUBLE_EQ(out[0], 17);
    EXPECT_DOUBLE_EQ(out[4], 29);
    EXPECT_DOUBLE_EQ(out[8], 45);
    EXPECT_EQ(matrixMul1(out, A, 2, 3, false, A, 2, 3, true), 2);  // A·Aᵀ, 2x2
    EXPECT_DOUBLE_EQ(out[1], 32);
}

}  // namespace
