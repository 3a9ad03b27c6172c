/*
 * Tests the YUV scaler by opening handles through init_parameters and open_scaler and running them
 * on packed 4:2:0 frames with scaling, or on single planes with scaling_plane. Each Yuv frame has
 * guard bytes after each plane, so a write past a plane's end shows. The tests check several
 * things: flat planes stay flat over a table of size pairs, and every filter reads inside the
 * source with coefficients that sum to a fixed unit. Refused requests give no handle, filter
 * parameters are defaulted or taken, and chroma uses the half-size filters. A full-HD halving is
 * also compared with OpenCV's bicubic resize.
 */
#include "imagecore/yuv_scaler.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <vector>

#include "testsupport/synthetic_scene.h"

namespace {

struct SizePair {
    int srcW, srcH, dstW, dstH;
};

std::ostream& operator<<(std::ostream& os, const SizePair& s) {
    return os << s.srcW << "x" << s.srcH << " -> " << s.dstW << "x" << s.dstH;
}

// Lets unique_ptr release a handle through close_scaler; unique_ptr skips the deleter when the
// handle is null.
struct ScalerCloser {
    void operator()(scaler_h* h) const { close_scaler(h); }
};
using Scaler = std::unique_ptr<scaler_h, ScalerCloser>;

// The result of init_parameters is not checked here; a refused request shows only as an empty
// Scaler, which the tests test with ASSERT_TRUE or EXPECT_FALSE.
Scaler openScaler(const SizePair& s, const double* params = nullptr, int mode = kScalerBicubic) {
    scaler_param p;
    init_parameters(&p, s.srcW, s.srcH, s.dstW, s.dstH, params, mode);
    return Scaler(open_scaler(&p));
}

cv::Mat scalePlane(const cv::Mat& src, scaler_h* h) {
    // The destination is sized from the handle's own request and zero-filled. scaling_plane gets
    // bare data pointers, so src must be packed rows of the request's source width.
    cv::Mat dst(h->request.dstHeight, h->request.dstWidth, CV_8UC1, cv::Scalar(0));
    scaling_plane(dst.data, src.data, h);
    return dst;
}

// A 4:2:0 picture in three packed planes, with guard bytes after each plane.
struct Yuv {
    static constexpr int kGuard = 64;
    static constexpr unsigned char kGuardByte = 0xA5;
    int w, h;
    std::vector<unsigned char> y, u, v;
    // Chroma sides are w/2 and h/2 rounded down, so a 17x9 picture has 8x4 chroma planes; only the
    // plane bytes take fill, and the guard bytes keep kGuardByte.
    Yuv(int width, int height, unsigned char fill = 0) : w(width), h(height) {
        y.assign(static_cast<size_t>(w) * h + kGuard, kGuardByte);
        u.assign(static_cast<size_t>(w / 2) * (h / 2) + kGuard, kGuardByte);
        v.assign(u.size(), kGuardByte);
        std::fill(y.begin(), y.end() - kGuard, fill);
        std::fill(u.begin(), u.end() - kGuard, fill);
        std::fill(v.begin(), v.end() - kGuard, fill);
    }
    yuvframe frame() { return {y.data(), u.data(), v.data()}; }
    // Wraps the vector's memory without copying, so randu through Y(), U() or V() writes the frame
    // itself, and the Mat must not outlive the Yuv.
    cv::Mat plane(std::vector<unsigned char>& p, int pw, int ph) { return cv::Mat(ph, pw, CV_8UC1, p.data()); }
    cv::Mat Y() { return plane(y, w, h); }
    cv::Mat U() { return plane(u, w / 2, h / 2); }
    cv::Mat V() { return plane(v, w / 2, h / 2); }
    // Looks only at the trailing kGuard bytes of each of the three planes.
    bool guardsIntact() const {
        for (const auto* p : {&y, &u, &v})
            for (size_t i = p->size() - kGuard; i < p->size(); ++i)
                if ((*p)[i] != kGuardByte) return false;
        return true;
    }
};

// Samples of the plane that differ from value (an empty plane has none).
int samplesOtherThan(const cv::Mat& plane, int value) { return plane.empty() ? 0 : cv::countNonZero(plane != value); }

// Pairs cover halving, one direction only, enlarging, odd sides, single rows (30x1 to 8x1) and
// very uneven factors such as 640x8 to 2000x3.
const std::vector<SizePair> kSizePairs = {
    {64, 64, 32, 32}, {64, 64, 64, 32},       {64, 64, 32, 64},   {100, 50, 37, 77},
    {17, 9, 40, 23},  {4, 2, 8, 5},           {30, 1, 8, 1},      {640, 8, 2000, 3},
    {9, 7, 8, 7},     {1920, 1080, 960, 540}, {48, 30, 200, 301}, {1000, 700, 333, 99},
};

TEST(ScalerViewsScaler, FlatPlanesStayFlat) {
    for (const SizePair& s : kSizePairs) {
        Scaler h = openScaler(s);
        ASSERT_TRUE(h) << s;
        for (int value : {0, 1, 77, 128, 254, 255}) {
            // The destination starts at 3, a value not in the list, so any sample scaling fails to
            // write counts as a difference.
            Yuv src(s.srcW, s.srcH, static_cast<unsigned char>(value)), dst(s.dstW, s.dstH, 3);
            const yuvframe in = src.frame();
            yuvframe out = dst.frame();
            scaling(&in, &out, h.get());
            EXPECT_EQ(samplesOtherThan(dst.Y(), value), 0) << s << " value " << value;
            EXPECT_EQ(samplesOtherThan(dst.U(), value), 0) << s << " value " << value;
            EXPECT_EQ(samplesOtherThan(dst.V(), value), 0) << s << " value " << value;
            EXPECT_TRUE(dst.guardsIntact()) << s;
            // The same handle through scaling_plane on the luma plane alone must keep it flat as
            // well.
            EXPECT_EQ(samplesOtherThan(scalePlane(src.Y(), h.get()), value), 0) << s << " value " << value;
        }
    }
}

// Every destination sample reads inside the source, in non-decreasing order,
// with coefficients that sum exactly to the pass's unit.
void expectSoundFilter(const filter_t& f, int srcLen, int dstLen, int one, const SizePair& s, const char* name) {
    // One entry per destination sample: positions[i] is the first of taps source samples, so the
    // window must lie within 0 to srcLen.
    ASSERT_EQ(f.length, dstLen) << s << " " << name;
    for (int i = 0; i < f.length; ++i) {
        int sum = 0;
        // Coefficients are stored row by row, taps per destination sample.
        for (int j = 0; j < f.taps; ++j) sum += f.coefficients[i * f.taps + j];
        EXPECT_EQ(sum, one) << s << " " << name << " sample " << i;
        EXPECT_GE(f.positions[i], 0) << s << " " << name << " sample " << i;
        EXPECT_LE(f.positions[i] + f.taps, srcLen) << s << " " << name << " sample " << i;
        if (i > 0) EXPECT_GE(f.positions[i], f.positions[i - 1]) << s << " " << name << " sample " << i;
    }
}

TEST(ScalerViewsScaler, CoefficientsSumToTheUnitsAndStayInsideTheSource) {
    for (const SizePair& s : kSizePairs) {
        Scaler h = openScaler(s);
        ASSERT_TRUE(h) << s;
        // Horizontal passes sum to 16384 and vertical ones to 4092. The chroma filters have half
        // the lengths, so for 17x9 to 40x23 they map 8 to 20 across and 4 to 11 down.
        expectSoundFilter(h->lumaH, s.srcW, s.dstW, 16384, s, "luma horizontal");
        expectSoundFilter(h->lumaV, s.srcH, s.dstH, 4092, s, "luma vertical");
        expectSoundFilter(h->chromaH, s.srcW / 2, s.dstW / 2, 16384, s, "chroma horizontal");
        expectSoundFilter(h->chromaV, s.srcH / 2, s.dstH / 2, 4092, s, "chroma vertical");
    }
}

TEST(ScalerViewsScaler, HalvingDesignsNineTapsAtStepTwo) {
    Scaler h = openScaler({64, 64, 32, 32});
    ASSERT_TRUE(h);
    // Steps carry 16 fraction bits: 64 to 32 is a step of 2.0, stored as 2 << 16 = 131072.
    EXPECT_EQ(h->xStep, 2 << 16);
    EXPECT_EQ(h->yStep, 2 << 16);
    EXPECT_EQ(h->lumaH.taps, 9);
    EXPECT_EQ(h->lumaV.taps, 9);
    // Enlarging needs five taps (the cubic's support of two samples each side).
    Scaler up = openScaler({64, 64, 128, 128});
    ASSERT_TRUE(up);
    EXPECT_EQ(up->lumaH.taps, 5);
}

TEST(ScalerViewsScaler, RefusedRequestsGiveNoHandle) {
    struct Case {
        SizePair sizes;
        int mode;
        const char* why;
    };
    // Each case breaks one rule of open_scaler, named in why and printed when a handle is wrongly
    // given.
    const Case cases[] = {
        {{3, 10, 16, 10}, kScalerBicubic, "source narrower than 4"},
        {{10, 10, 7, 10}, kScalerBicubic, "destination narrower than 8"},
        {{64, 64, 64, 64}, kScalerBicubic, "nothing to scale"},
        {{4000, 10, 2001, 10}, kScalerBicubic, "destination wider than the row buffers"},
        {{64, 64, 32, 32}, 3, "a mode other than bicubic"},
        {{64, 64, 32, 32}, 0, "a mode other than bicubic"},
        {{64, 0, 32, 32}, kScalerBicubic, "no source rows"},
        {{64, 64, 32, 0}, kScalerBicubic, "no destination rows"},
        {{64, 40000, 32, 20000}, kScalerBicubic, "a side past the 16-bit positions"},
        {{64, 1, 32, 4}, kScalerBicubic, "chroma rows made from no chroma source rows"},
        {{1990, 10, 8, 10}, kScalerBicubic, "a filter of 256 or more taps"},
    };
    for (const Case& c : cases) EXPECT_FALSE(openScaler(c.sizes, nullptr, c.mode)) << c.sizes << ": " << c.why;
    // Null arguments: open_scaler gives null, init_parameters returns 0, and close_scaler(nullptr)
    // must simply return.
    EXPECT_EQ(open_scaler(nullptr), nullptr);
    EXPECT_EQ(init_parameters(nullptr, 64, 64, 32, 32, nullptr, kScalerBicubic), 0);
    close_scaler(nullptr);
    // Only vertical scaling is accepted.
    EXPECT_TRUE(openScaler({64, 64, 64, 32}));
}

TEST(ScalerViewsScaler, FilterParametersAreTakenOrDefaulted) {
    scaler_param p;
    // An accepted request returns 1; with no parameter array, B and C both take
    // kScalerDefaultParameter.
    EXPECT_EQ(init_parameters(&p, 64, 48, 32, 24, nullptr, kScalerBicubic), 1);
    EXPECT_EQ(p.B, kScalerDefaultParameter);
    EXPECT_EQ(p.C, kScalerDefaultParameter);
    const double params[2] = {1.0 / 3, 1.0 / 3};
    init_parameters(&p, 64, 48, 32, 24, params, kScalerBicubic);
    EXPECT_EQ(p.B, 1.0 / 3);
    EXPECT_EQ(p.C, 1.0 / 3);
    EXPECT_EQ(p.srcWidth, 64);
    EXPECT_EQ(p.dstHeight, 24);

    // Other parameters give another filter that still keeps flat planes flat;
    // parameters whose weights cannot be normalised are refused.
    const SizePair s{64, 48, 32, 24};
    Scaler mitchell = openScaler(s, params), fallback = openScaler(s);
    ASSERT_TRUE(mitchell && fallback);
    // Index 5 * 9 + 2 is the third coefficient of destination sample 5 in the nine-tap halving
    // filter; other B and C must change it.
    EXPECT_NE(mitchell->lumaH.coefficients[5 * 9 + 2], fallback->lumaH.coefficients[5 * 9 + 2]);
    const cv::Mat flat(s.srcH, s.srcW, CV_8UC1, cv::Scalar(200));
    EXPECT_EQ(cv::countNonZero(scalePlane(flat, mitchell.get()) != 200), 0);
    const double huge[2] = {1e6, 0.0}, notANumber[2] = {std::nan(""), 0.0};
    // A B of 1e6 drives coefficients past 16 bits, and NaN weights cannot be normalised, so
    // neither request gets a handle.
    EXPECT_FALSE(openScaler({64, 64, 128, 128}, huge));  // coefficients past 16 bits
    EXPECT_FALSE(openScaler({64, 64, 128, 128}, notANumber));
}

// A source row that varies along x: with the vertical direction unscaled,
// every destination row is the row-wise result of its own source row.
TEST(ScalerViewsScaler, UnscaledVerticalScalesEachRowAlone) {
    cv::Mat src(40, 64, CV_8UC1);
    cv::randu(src, 0, 256);
    // row scales one 64-sample row to 32; with a one-tap vertical filter, each row of the plane
    // result must equal row's result on that source row.
    Scaler plane = openScaler({64, 40, 32, 40}), row = openScaler({64, 1, 32, 1});
    ASSERT_TRUE(plane && row);
    EXPECT_EQ(plane->lumaV.taps, 1);
    const cv::Mat dst = scalePlane(src, plane.get());
    for (int y = 0; y < src.rows; ++y) {
        const cv::Mat one = scalePlane(src.row(y).clone(), row.get());
        EXPECT_EQ(cv::countNonZero(dst.row(y) != one), 0) << "row " << y;
    }
}

// The chroma planes go through the chroma filters, which for these sizes
// are the filters of a plane of half the size.
TEST(ScalerViewsScaler, ChromaPlanesUseTheHalfSizeFilters) {
    // 96x64 to 40x32 has 48x32 to 20x16 chroma planes, exactly the half pair, so its luma filters
    // must reproduce scaling's U and V output.
    const SizePair s{96, 64, 40, 32}, half{48, 32, 20, 16};
    Scaler h = openScaler(s), chroma = openScaler(half);
    ASSERT_TRUE(h && chroma);
    Yuv src(s.srcW, s.srcH), dst(s.dstW, s.dstH);
    cv::randu(src.Y(), 0, 256);
    cv::randu(src.U(), 0, 256);
    cv::randu(src.V(), 0, 256);
    const yuvframe in = src.frame();
    yuvframe out = dst.frame();
    scaling(&in, &out, h.get());
    EXPECT_EQ(cv::norm(dst.Y(), scalePlane(src.Y(), h.get()), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(dst.U(), scalePlane(src.U(), chroma.get()), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(dst.V(), scalePlane(src.V(), chroma.get()), cv::NORM_INF), 0);
    EXPECT_TRUE(dst.guardsIntact());
    // A second picture through the same handle gives the same result.
    Yuv again(s.dstW, s.dstH);
    yuvframe out2 = again.frame();
    scaling(&in, &out2, h.get());
    EXPECT_EQ(cv::norm(again.Y(), dst.Y(), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(again.V(), dst.V(), cv::NORM_INF), 0);
}

TEST(ScalerViewsScaler, HalvingASmoothSceneAgreesWithOpenCvBicubic) {
    pwtest::SceneOptions options;
    options.width = 1920;
    options.height = 1080;
    // Smooth enough for both filters to agree, detailed enough that a shift
    // of half a destination sample would fall below the bound.
    options.detailPeriod = 16;
    options.blurSigma = 1;
    cv::Mat grey;
    cv::cvtColor(pwtest::makeEquirectScene(options), grey, cv::COLOR_BGR2GRAY);
    Scaler h = openScaler({1920, 1080, 960, 540});
    ASSERT_TRUE(h);
    cv::Mat reference;
    // The reference comes from OpenCV's cubic resize at the same 960x540 size.
    cv::resize(grey, reference, cv::Size(960, 540), 0, 0, cv::INTER_CUBIC);
    const double psnr = cv::PSNR(scalePlane(grey, h.get()), reference);
    // The bound is in decibels; RecordProperty writes the measured value into the test report.
    EXPECT_GT(psnr, 38.0);
    RecordProperty("psnr", std::to_string(psnr));
}

}  // namespace
