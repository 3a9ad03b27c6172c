// Plane transforms: the segment-to-segment matrix against the similarity
// z -> a z + b computed with complex numbers and against OpenCV's partial
// affine estimate, the Part's small cases, and the matrix product against
// cv::gemm.
#include "geometry/plane_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "plane_reference.h"
#include "random_plane_point.h"

namespace {

using Complex = std::complex<double>;

using geometrytest::asComplex;

// Compares each coordinate on its own against the same absolute tolerance, so a tolerance of 0
// demands bit-for-bit equal coordinates.
void expectPointNear(POINT2D actual, POINT2D expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// The matrix of the similarity z -> a z + b that carries B's ends onto A's.
std::vector<double> similarityOf(LINESEG A, LINESEG B) {
    // a is the ratio of A's direction to B's: its modulus is the length ratio and its argument the
    // turn. Example: B from 0 to 1 and A from 5+5i to 5+7i give a = 2i and b = 5+5i.
    const Complex a = (asComplex(A.e) - asComplex(A.s)) / (asComplex(B.e) - asComplex(B.s));
    const Complex b = asComplex(A.s) - a * asComplex(B.s);
    // Row-major 3 by 3: a z with a = p + qi sends (x, y) to (px - qy, qx + py), so the rows are
    // [p, -q, b.re], [q, p, b.im] and [0, 0, 1].
    return {a.real(), -a.imag(), b.real(), a.imag(), a.real(), b.imag(), 0, 0, 1};
}

TEST(RoomLayoutTransform, MatchesTheComplexSimilarityAndOpenCV) {
    // Seed 61 gives every run the same 1000 pairs of segments, each end uniform in [-10, 10] on
    // both axes.
    std::mt19937 random(61);
    for (int trial = 0; trial < 1000; trial++) {
        const LINESEG A(geometrytest::randomPoint(random, 10), geometrytest::randomPoint(random, 10));
        const LINESEG B(geometrytest::randomPoint(random, 10), geometrytest::randomPoint(random, 10));
        double m[9];
        // Each trial checks the same matrix three ways: B's ends must land on A's, every entry
        // must match the complex similarity, and the top two rows must match OpenCV's estimate.
        CalcPlaneMatrix(A, B, m);
        SCOPED_TRACE(trial);
        expectPointNear(PlaneCvtPOINT2D(B.s, m), A.s, 1e-9);
        expectPointNear(PlaneCvtPOINT2D(B.e, m), A.e, 1e-9);
        const std::vector<double> expected = similarityOf(A, B);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], expected[i], 1e-9) << i;

        const std::vector<cv::Point2d> from = {{B.s.x, B.s.y}, {B.e.x, B.e.y}};
        const std::vector<cv::Point2d> to = {{A.s.x, A.s.y}, {A.e.x, A.e.y}};
        // Two pairs fix the similarity; no refinement after the minimal solve.
        const cv::Mat estimate = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::LMEDS, 3, 2000, 0.99, 0);
        ASSERT_FALSE(estimate.empty());
        // OpenCV solves in float: 1e-5 relative to the entry's size (a short
        // B makes the scale and the translation large).
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(m[i], estimate.at<double>(i / 3, i % 3), 1e-5 * (1 + std::fabs(m[i]))) << i;
    }
}

TEST(RoomLayoutTransform, SameSegmentGivesTheIdentity) {
    const LINESEG A(POINT2D(1.25, -3), POINT2D(-2, 4.5));
    double m[9];
    // With A onto itself the ratio is a = 1 and b = A.s - A.s = 0, so all nine entries must be the
    // identity's.
    CalcPlaneMatrix(A, A, m);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], identity[i], 1e-12) << i;
}

TEST(RoomLayoutTransform, QuarterTurnAndDoubleLength) {
    double m[9];
    // B runs along +x with length 1 and A runs along +y with length 2, so the map is a quarter
    // turn to the left, doubled, then moved to (5, 5).
    CalcPlaneMatrix(LINESEG(POINT2D(5, 5), POINT2D(5, 7)), LINESEG(POINT2D(0, 0), POINT2D(1, 0)), m);
    expectPointNear(PlaneCvtPOINT2D(POINT2D(0, 0), m), POINT2D(5, 5), 1e-12);
    expectPointNear(PlaneCvtPOINT2D(POINT2D(1, 0), m), POINT2D(5, 7), 1e-12);
    // theta = +pi / 2, s = 2: the linear part is 2 [0 -1; 1 0].
    EXPECT_NEAR(m[0], 0, 1e-12);
    EXPECT_NEAR(m[1], -2, 1e-12);
    EXPECT_NEAR(m[3], 2, 1e-12);
    EXPECT_NEAR(m[4], 0, 1e-12);
}

TEST(RoomLayoutTransform, OppositeDirectionsTurnByTheShortPi) {
    double m[9];
    // A segment carried onto its exact reverse; the expected entries come from that fixed angle,
    // and EXPECT_DOUBLE_EQ allows only a few ulps.
    CalcPlaneMatrix(LINESEG(POINT2D(0, 0), POINT2D(-1, 0)), LINESEG(POINT2D(0, 0), POINT2D(1, 0)), m);
    const double theta = -3.1415926;
    EXPECT_DOUBLE_EQ(m[0], std::cos(theta));
    EXPECT_DOUBLE_EQ(m[1], -std::sin(theta));
    EXPECT_DOUBLE_EQ(m[3], std::sin(theta));
    // Not a turn by +pi (sin 1.2e-16): sin(-3.1415926) is about -5.4e-8.
    EXPECT_LT(m[3], -5e-8);
}

// A is 3 by 4 and B is 4 by 3; At and Bt are stored with the transposed shapes, so every one of
// the four pairs multiplies to 3 by 3.
TEST(RoomLayoutTransform, ProductMatchesGemmWithEveryTransposition) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3, 3);
    cv::Mat A(3, 4, CV_64F), B(4, 3, CV_64F), Bt(3, 4, CV_64F), At(4, 3, CV_64F);
    for (cv::Mat* m : {&A, &B, &Bt, &At})
        for (double& v : cv::Mat_<double>(*m)) v = value(random);
    struct Case {
        cv::Mat* a;
        cv::Mat* b;
        int transA, transB, gemmFlags;
    };
    const Case cases[] = {{&A, &B, 0, 0, 0},
                          {&At, &B, 1, 0, cv::GEMM_1_T},
                          {&A, &Bt, 0, 1, cv::GEMM_2_T},
                          {&At, &Bt, 1, 1, cv::GEMM_1_T | cv::GEMM_2_T}};
    for (const Case& c : cases) {
        cv::Mat expected;
        cv::gemm(*c.a, *c.b, 1, cv::noArray(), 0, expected, c.gemmFlags);
        // Every entry starts at 1e9, so an entry the product leaves unwritten fails the
        // comparison.
        std::vector<double> out(expected.total(), 1e9);
        // The stored rows and columns of each operand are passed as they are, and the transpose
        // flags tell matrixMul1_reld to read each operand the way the matching gemm flag does.
        matrixMul1_reld(out.data(), c.a->ptr<double>(), c.a->rows, c.a->cols, c.transA, c.b->ptr<double>(), c.b->rows,
                        c.b->cols, c.transB);
        SCOPED_TRACE(c.gemmFlags);
        for (size_t i = 0; i < out.size(); i++) EXPECT_NEAR(out[i], expected.at<double>(int(i)), 1e-12) << i;
    }
}

TEST(RoomLayoutTransform, ReversingTwiceGivesTheSegmentBack) {
    const LINESEG l(POINT2D(1, 2), POINT2D(-3, 4));
    // The tolerance is 0 because reversing only swaps the ends and does no arithmetic.
    const LINESEG once = FanZhuangLINESEG(l);
    expectPointNear(once.s, l.e, 0);
    expectPointNear(once.e, l.s, 0);
    const LINESEG twice = FanZhuangLINESEG(once);
    expectPointNear(twice.s, l.s, 0);
    expectPointNear(twice.e, l.e, 0);
}

TEST(RoomLayoutTransform, LastMatrixRowIsIgnored) {
    // The last row [7, -5, 40] would change the result under a projective divide; instead (1, 1)
    // goes to (2 + 1, 3 - 1) = (3, 2).
    double m[9] = {2, 0, 1, 0, 3, -1, 7, -5, 40};
    expectPointNear(PlaneCvtPOINT2D(POINT2D(1, 1), m), POINT2D(3, 2), 0);
    double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expectPointNear(PlaneCvtPOINT2D(POINT2D(-4.5, 8), identity), POINT2D(-4.5, 8), 0);
    // (0, 0) picks up only the translation column, (1, -1).
    const LINESEG moved = PlaneCvtLINESEG(LINESEG(POINT2D(0, 0), POINT2D(1, 1)), m);
    expectPointNear(moved.s, POINT2D(1, -1), 0);
    expectPointNear(moved.e, POINT2D(3, 2), 0);
}

TEST(RoomLayoutTransform, PointConversionsWidenAndNarrow) {
    cv::Point2f f(1.5f, -0.1f);
    const POINT2D widened = Point2f_2_Point2D(f);
    EXPECT_EQ(widened.x, 1.5);
    // -0.1 has no exact float value; widening keeps the float's value, so the expected value is
    // double(-0.1f), not -0.1.
    EXPECT_EQ(widened.y, double(-0.1f));
    POINT2D d(0.1, 1e40);
    const cv::Point2f narrowed = Point2D_2_Point2f(d);
    EXPECT_EQ(narrowed.x, 0.1f);
    // 1e40 lies beyond the largest float, so narrowing turns y into infinity.
    EXPECT_TRUE(std::isinf(narrowed.y));
}

}  // namespace
