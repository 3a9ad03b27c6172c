// Chart merging: the two-step composition of a lens map, a projection map
// and a perspective table against their direct composition, the sampling
// rules at the edges, and rendering through a composed table against
// OpenCV's remap through the composed float map.
#include "tables/chart_merging.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "chart_fixtures.h"
#include "testsupport/synthetic_scene.h"

namespace {

using charttest::FramePtr;

// A float map of width x height pairs, f(x, y) per pixel.
struct FloatMap {
    int width, height;
    std::vector<float> pairs;

    template <class F>
    FloatMap(int w, int h, F f) : width(w), height(h), pairs(static_cast<size_t>(w) * h * 2) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const cv::Point2d p = f(x, y);
                pairs[(static_cast<size_t>(y) * w + x) * 2] = static_cast<float>(p.x);
                pairs[(static_cast<size_t>(y) * w + x) * 2 + 1] = static_cast<float>(p.y);
            }
    }
    // The map sampled bilinearly in double; none outside [0, size - 1).
    std::optional<cv::Point2d> at(double x, double y) const {
        if (!(x >= 0 && y >= 0 && x < width - 1 && y < height - 1)) return std::nullopt;
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double tx = x - ix, ty = y - iy;
        cv::Point2d sum;
        const double w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
        const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
            const size_t i = (static_cast<size_t>(iy + dy[k]) * width + ix + dx[k]) * 2;
            sum += cv::Point2d(pairs[i], pairs[i + 1]) * w[k];
        }
        return sum;
    }
};

// Raw lens picture 400 x 300; corrected picture 200 x 150; projection 120 x 100.
constexpr int kRawW = 400, kRawH = 300, kMidW = 200, kMidH = 150, kOutW = 120, kOutH = 100;

const FloatMap& lensMap() {
    static const FloatMap map(kMidW, kMidH, [](int u, int v) {
        return cv::Point2d(20 + 1.6 * u + 0.0005 * u * v, 15 + 1.7 * v + 0.0003 * u * u);
    });
    return map;
}

const FloatMap& projectionMap() {
    static const FloatMap map(kOutW, kOutH, [](int x, int y) {
        return cv::Point2d(10 + 1.4 * x + 0.001 * y * y, 8 + 1.3 * y + 0.0004 * x * y);
    });
    return map;
}

// The first step of the test's maps, closed at the end.
struct Step1 {
    _Step1_t s{};
    bool made = HeBing_Step1_SpeedUp(&s, kRawW, kRawH, kMidW, kMidH, lensMap().pairs.data(), kOutW, kOutH,
                                     projectionMap().pairs.data());
    ~Step1() { close_Step1(&s); }
};

// A perspective record over the projection's size, its float table made.
struct Perspective {
    perspectiveTrans_t pt{};
    explicit Perspective(int srcW = kOutW, int srcH = kOutH) {
        const double H[9] = {1.01, 0.02, -110, 0.003, 0.99, 1.5, 1e-4, 2e-5, 1};
        EXPECT_TRUE(InitPerspectiveTrans(&pt, srcW, srcH, nullptr, H, 1));
        EXPECT_TRUE(CalcXishu_PerspectiveTransform(&pt, nullptr));
    }
    ~Perspective() { releasePerspectiveTrans(&pt); }
    std::vector<float> floatsCopy() const {
        return {pt.floatCoordinates, pt.floatCoordinates + static_cast<size_t>(pt.outWidth) * pt.outHeight * 2};
    }
};

cv::Point2d composedAt(const uint16_t* coordinates, const uint8_t* fractions, size_t k) {
    return {coordinates[2 * k] + fractions[2 * k] / 128.0, coordinates[2 * k + 1] + fractions[2 * k + 1] / 128.0};
}

// The lens map sampled at the projection map sampled at p, in double.
std::optional<cv::Point2d> directComposition(cv::Point2d p) {
    const auto mid = projectionMap().at(p.x, p.y);
    return mid ? lensMap().at(mid->x, mid->y) : std::nullopt;
}

bool wellInside(const cv::Point2d& p, int w, int h, double margin) {
    return p.x >= margin && p.y >= margin && p.x <= w - 1 - margin && p.y <= h - 1 - margin;
}

TEST(ChartBuildMerging, TwoStepsEqualTheDirectCompositionWithinOneFractionStep) {
    Step1 step1;
    ASSERT_TRUE(step1.made);
    Perspective persp;
    const std::vector<float> positions = persp.floatsCopy();
    ASSERT_TRUE(HeBing_Step2_SpeedUp(&step1.s, &persp.pt));
    EXPECT_EQ(persp.pt.floatCoordinates, nullptr);
    EXPECT_EQ(persp.pt.composedSrcWidth, kRawW);
    EXPECT_EQ(persp.pt.composedHeight, persp.pt.outHeight);
    int compared = 0, sourceless = 0, wrong = 0;
    double worst = 0;
    for (size_t k = 0; k < positions.size() / 2; ++k) {
        const cv::Point2d p(positions[2 * k], positions[2 * k + 1]);
        const bool none = persp.pt.composedCoordinates[2 * k] == 0xFFFF;
        sourceless += none;
        const auto want = wellInside(p, kOutW, kOutH, 1.5) ? directComposition(p) : std::nullopt;
        if (!want) continue;
        wrong += none;
        if (none) continue;
        const cv::Point2d got = composedAt(persp.pt.composedCoordinates, persp.pt.composedFractions, k);
        worst = std::max({worst, std::fabs(got.x - want->x), std::fabs(got.y - want->y)});
        ++compared;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(compared, 5000);
    EXPECT_GT(sourceless, 100);  // the perspective's right part leaves the projection
    EXPECT_LE(worst, 1.0 / 128);
}

// A position of exactly 1 or size - 2 is sampled, 0.999 is not; 5.5 gives
// (5, 64); in the first step a 1e35 neighbour of weight 0 does no harm.
TEST(ChartBuildMerging, FirstStepSamplesInsideTheInnerRange) {
    const FloatMap lens(6, 5, [](int u, int v) {
        if (u == 3) return cv::Point2d(1e35, 1e35);
        return cv::Point2d(5.5 + u, 7.25 + v);
    });
    const std::vector<cv::Point2f> at = {{1, 1}, {4, 3}, {0.999f, 2}, {2, 3.0001f}, {2, 1}, {2.5f, 1}};
    std::vector<float> projection;
    for (const cv::Point2f& p : at) projection.insert(projection.end(), {p.x, p.y});
    _Step1_t s{};
    ASSERT_TRUE(HeBing_Step1_SpeedUp(&s, 20, 20, 6, 5, lens.pairs.data(), 6, 1, projection.data()));
    const auto entry = [&s](int k) {
        return std::array<int, 4>{s.coordinates[2 * k], s.coordinates[2 * k + 1], s.fractions[2 * k],
                                  s.fractions[2 * k + 1]};
    };
    EXPECT_EQ(entry(0), (std::array<int, 4>{6, 8, 64, 32}));   // (6.5, 8.25)
    EXPECT_EQ(entry(1), (std::array<int, 4>{9, 10, 64, 32}));  // midW - 2, midH - 2
    EXPECT_EQ(entry(2), (std::array<int, 4>{0xFFFF, 0xFFFF, 0, 0}));
    EXPECT_EQ(entry(3), (std::array<int, 4>{0xFFFF, 0xFFFF, 0, 0}));
    EXPECT_EQ(entry(4), (std::array<int, 4>{7, 8, 64, 32}));  // the 1e35 column to the right has weight 0
    EXPECT_EQ(s.floats[8], 7.5f);
    EXPECT_EQ(s.floats[10], 1e35f);  // (2.5, 1) reaches the 1e35 column
    float out[12];
    ASSERT_TRUE(ronghe_2_chart(out, 20, 20, 6, 5, lens.pairs.data(), 6, 1, projection.data()));
    EXPECT_EQ(std::vector<float>(out, out + 12), std::vector<float>(s.floats, s.floats + 12));
    close_Step1(&s);
    close_Step1(&s);  // a second close frees nothing
    close_Step1(nullptr);
    EXPECT_FALSE(ronghe_2_chart(out, 20, 20, 6, 5, nullptr, 6, 1, projection.data()));
    EXPECT_FALSE(HeBing_Step1_SpeedUp(&s, 40000, 20, 6, 5, lens.pairs.data(), 6, 1, projection.data()));
}

// In the second step a neighbour without source makes the entry sourceless
// even when its weight is 0; 5.5 gives (5, 64).
TEST(ChartBuildMerging, SecondStepRefusesAnyNeighbourWithoutSource) {
    const FloatMap map(5, 4, [](int u, int v) {
        if (u == 3 && v == 1) return cv::Point2d(1e35, 1e35);
        return cv::Point2d(5.5 + u, 2.75 + v);
    });
    _Step1_t s{20, 20, 5, 4, const_cast<float*>(map.pairs.data()), nullptr, nullptr};
    perspectiveTrans_t pt{};
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(InitPerspectiveTrans(&pt, 8, 2, nullptr, identity, 1));
    const float positions[4][2] = {{1, 1}, {2, 1}, {1.5f, 2}, {0.5f, 1}};
    for (int k = 0; k < 4; ++k) std::copy(positions[k], positions[k] + 2, pt.floatCoordinates + 2 * k);
    ASSERT_TRUE(HeBing_Step2_SpeedUp(&s, &pt));
    const auto entry = [&pt](int k) {
        return std::array<int, 4>{pt.composedCoordinates[2 * k], pt.composedCoordinates[2 * k + 1],
                                  pt.composedFractions[2 * k], pt.composedFractions[2 * k + 1]};
    };
    EXPECT_EQ(entry(0), (std::array<int, 4>{6, 3, 64, 96}));          // (6.5, 3.75)
    EXPECT_EQ(entry(1), (std::array<int, 4>{0xFFFF, 0xFFFF, 0, 0}));  // (3, 1) beside it has weight 0
    EXPECT_EQ(entry(2), (std::array<int, 4>{7, 4, 0, 96}));
    EXPECT_EQ(entry(3), (std::array<int, 4>{0xFFFF, 0xFFFF, 0, 0}));
    // The composed table is there once; without float table a second call is refused.
    EXPECT_FALSE(HeBing_Step2_SpeedUp(&s, &pt));
    releasePerspectiveTrans(&pt);
}

TEST(ChartBuildMerging, SinglePrecisionBandIsWithinAFractionStep) {
    Step1 step1;
    Perspective single, reference;
    ASSERT_TRUE(HeBing_Step2_SpeedUp(&step1.s, &reference.pt));
    ASSERT_TRUE(HeBing_Step2_SpeedUp(&step1.s, &single.pt));  // prepares the tables
    Perspective again;
    single.pt.floatCoordinates = again.pt.floatCoordinates;
    _ChartUnion_t job{0, single.pt.outHeight, &step1.s, &single.pt, 0};
    threadfun_HeBing_Step2_float(&job);
    single.pt.floatCoordinates = nullptr;
    int differ = 0;
    for (size_t k = 0; k < static_cast<size_t>(single.pt.outWidth) * single.pt.outHeight; ++k) {
        if (reference.pt.composedCoordinates[2 * k] == 0xFFFF) {
            differ += single.pt.composedCoordinates[2 * k] != 0xFFFF;
            continue;
        }
        const cv::Point2d a = composedAt(reference.pt.composedCoordinates, reference.pt.composedFractions, k);
        const cv::Point2d b = composedAt(single.pt.composedCoordinates, single.pt.composedFractions, k);
        differ += std::fabs(a.x - b.x) > 1.0 / 128 || std::fabs(a.y - b.y) > 1.0 / 128;
    }
    EXPECT_EQ(differ, 0);
}

// A synthetic YUV scene through the composed table of the first step and
// through OpenCV's remap of its float map: the luma agrees over the valid
// area (the 7-bit kernel truncates each of its four products, so it may
// lie up to four levels below), chroma is the nearest source sample, and
// pixels without source are marked Y 128, U = V = 0.
TEST(ChartBuildMerging, RenderingThroughTheComposedTableAgreesWithOpenCvRemap) {
    Step1 step1;
    pwtest::SceneOptions options;
    options.width = kRawW;
    options.height = kRawH;
    cv::Mat yuv;
    cv::cvtColor(pwtest::makeEquirectScene(options), yuv, cv::COLOR_BGR2YUV_I420);
    const cv::Mat y = yuv.rowRange(0, kRawH);
    const cv::Mat u = yuv.rowRange(kRawH, kRawH * 5 / 4).reshape(1, kRawH / 2);
    const cv::Mat v = yuv.rowRange(kRawH * 5 / 4, kRawH * 3 / 2).reshape(1, kRawH / 2);
    const FramePtr src = charttest::frameOf(y, u, v);
    FramePtr dst(allocframe(kOutW, kOutH, 1));
    // A corner without source.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 10; ++c) {
            step1.s.coordinates[2 * (r * kOutW + c)] = 0xFFFF;
            step1.s.coordinates[2 * (r * kOutW + c) + 1] = 0xFFFF;
        }
    ASSERT_TRUE(CalcTheLastImage(&step1.s, src.get(), dst.get()));
    EXPECT_EQ(cv::countNonZero(charttest::cbOf(dst.get())(cv::Rect(0, 0, 5, 2))), 0);
    EXPECT_EQ(cv::countNonZero(charttest::crOf(dst.get())(cv::Rect(0, 0, 5, 2))), 0);
    cv::Mat floats(kOutH, kOutW, CV_32FC2, step1.s.floats), reference;
    cv::remap(y, reference, floats, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(7));
    const cv::Mat luma = charttest::lumaOf(dst.get());
    int valid = 0, marked = 0, outOfRange = 0;
    double sumError = 0;
    for (int r = 0; r < kOutH; ++r)
        for (int c = 0; c < kOutW; ++c) {
            const size_t k = static_cast<size_t>(r) * kOutW + c;
            if (step1.s.coordinates[2 * k] == 0xFFFF) {
                marked += luma.at<uint8_t>(r, c) == 128;
                continue;
            }
            const int d = luma.at<uint8_t>(r, c) - reference.at<uint8_t>(r, c);
            outOfRange += d < -4 || d > 1;
            sumError += std::abs(d);
            ++valid;
            if (r % 2 == 0 && c % 2 == 0)
                EXPECT_EQ(charttest::cbOf(dst.get()).at<uint8_t>(r / 2, c / 2),
                          u.at<uint8_t>(step1.s.coordinates[2 * k + 1] / 2, step1.s.coordinates[2 * k] / 2));
        }
    EXPECT_EQ(marked, 40);
    EXPECT_EQ(outOfRange, 0);
    EXPECT_EQ(valid, kOutW * kOutH - 40);
    EXPECT_LE(sumError / valid, 2.0);

    // A frame smaller than the table's sizes is refused, dst untouched.
    FramePtr small(allocframe(kRawW / 2, kRawH, 1));
    FramePtr untouched(allocframe(kOutW, kOutH, 1)), narrow(allocframe(kOutW - 2, kOutH, 1));
    EXPECT_FALSE(CalcTheLastImage(&step1.s, small.get(), untouched.get()));
    EXPECT_FALSE(CalcTheLastImage(&step1.s, src.get(), narrow.get()));
    EXPECT_EQ(cv::countNonZero(charttest::lumaOf(untouched.get())), 0);
}

// The chart builders read the composed tables of both records.
TEST(ChartBuildMerging, ChartBuildersReadTheComposedTablesOfBothRecords) {
    Step1 step1;
    Perspective persp;
    ASSERT_TRUE(HeBing_Step2_SpeedUp(&step1.s, &persp.pt));
    const ReldRect band{0, 0, persp.pt.outWidth, persp.pt.outHeight};
    _FinalChart_t nearest{};
    _FinalChartXiShuAndZuoBiao_t bilinear{};
    ASSERT_TRUE(MakeFinalChart(&persp.pt, &nearest, &band));
    ASSERT_TRUE(MakeFinalChart_Bilinear(&persp.pt, &bilinear, &band));
    EXPECT_EQ(nearest.width_origin, kRawW);
    EXPECT_EQ(bilinear.width_out, persp.pt.outWidth);
    const size_t k = static_cast<size_t>(persp.pt.outHeight / 2) * persp.pt.outWidth + 3;
    EXPECT_EQ(bilinear.entries[k].x, persp.pt.composedCoordinates[2 * k]);
    FreefinalChart(&nearest, 1);
    FreefinalChart(&bilinear, 1);
    const ReldRect rows{10, 0, kOutW, 20};
    ASSERT_TRUE(MakeFinalChart(&step1.s, &nearest, &rows));
    EXPECT_EQ(nearest.height_out, 20);
    EXPECT_EQ(nearest.entries[0], step1.s.coordinates[2 * 10 * kOutW] + (step1.s.fractions[2 * 10 * kOutW] >= 64));
    FreefinalChart(&nearest, 1);
    EXPECT_FALSE(MakeFinalChart(static_cast<const perspectiveTrans_t*>(nullptr), &nearest, &rows));
    EXPECT_FALSE(MakeFinalChart(static_cast<const _Step1_t*>(nullptr), &nearest, &rows));
}

}  // namespace
