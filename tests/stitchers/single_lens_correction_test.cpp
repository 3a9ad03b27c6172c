// Single-lens live correction: NV12 frames rendered through the 202-degree
// lens model from a plane of straight lines come out as a rectilinear view
// in which the lines are straight; sizes, borders, the 101-degree cut, the
// no-source entry, thread splits, the gyro history and the frame utilities.
#include "stitchers/single_lens_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "stitchers/stitchers_api.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr int kLong = 640, kShort = 360;  // landscape source frame
constexpr int kOutWidth = 320, kOutHeight = 176;
const double kPoly[6] = {0.7859678741, -0.0502466173, 0.0781349705, -0.0982418059, 0.0171569786, -0.0007285387};

struct Circle {
    int x, y, radius;  // in the portrait picture (kShort wide, kLong tall)
};

void writeLensRecord(const std::string& folder, const Circle& c) {
    int32_t record[9] = {kShort, kLong, 0, 0, 0, 0, c.x, c.y, c.radius};
    std::ofstream(folder + "fc_BackCamera1920_1080.fc", std::ios::binary)
        .write(reinterpret_cast<const char*>(record), sizeof record);
}

// Angle from the axis of a ray seen at distance rho / radius from the centre.
double angleOf(double fraction) {
    double lo = 0, hi = 101 * CV_PI / 180;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2, t = mid;
        const double value = kPoly[0] * t + kPoly[1] * t * t + kPoly[2] * t * t * t + kPoly[3] * std::pow(t, 4) +
                             kPoly[4] * std::pow(t, 5) + kPoly[5];
        (value < fraction ? lo : hi) = mid;
    }
    return lo;
}

// Luma of the scene seen along a ray: a plane z = 1 in front of the lens
// with three lines x = -0.5, 0, 0.5 (0.03 wide) on grey; black behind.
uint8_t sceneLuma(double dx, double dy, double dz) {
    if (dz < 0.05) return 0;
    const double px = dx / dz;
    for (double line : {-0.5, 0.0, 0.5})
        if (std::fabs(px - line) < 0.015) return 230;
    return 90;
}

// An NV12 landscape frame of the lens: portrait point (u, v) is stored at
// landscape column v, row kShort - 1 - u. Neutral chroma.
std::vector<uint8_t> renderFrame(const Circle& c) {
    std::vector<uint8_t> frame(kLong * kShort * 3 / 2, 128);
    for (int row = 0; row < kShort; ++row)
        for (int col = 0; col < kLong; ++col) {
            const double u = kShort - 1 - row, v = col;
            const double dx = u - c.x, dy = v - c.y, rho = std::hypot(dx, dy);
            uint8_t luma = 0;
            if (rho < c.radius) {
                const double t = angleOf(rho / c.radius);
                const double s = rho > 0 ? std::sin(t) / rho : 0;
                luma = sceneLuma(dx * s, dy * s, std::cos(t));
            }
            frame[static_cast<size_t>(row) * kLong + col] = luma;
        }
    return frame;
}

struct Corrected {
    int width = -1, height = -1;
};

Corrected init(pwtest::TempDir& dir, uint8_t* frame, int viewAngle, double focalScale, int convert = 1) {
    Corrected c;
    std::string folder = dir.folder();
    InitSingleEyeJZ(kOutWidth, kOutHeight, &c.width, &c.height, folder.data(), frame, convert, kLong, kShort, 0,
                    viewAngle, focalScale);
    return c;
}

std::vector<uint8_t> correct(std::vector<uint8_t>& frame, int threads) {
    std::vector<uint8_t> out(kOutWidth * kOutHeight * 3 / 2, 77);
    ios_wujiabian_chazhi(frame.data(), out.data(), threads);
    return out;
}

class SphereSixSingleLens : public testing::Test {
protected:
    void SetUp() override {
        writeLensRecord(dir.folder(), circle);
        frame = renderFrame(circle);
    }
    void TearDown() override { CloseSingleEyeJZ(); }

    pwtest::TempDir dir;
    const Circle circle{180, 320, 172};
    std::vector<uint8_t> frame;
};

TEST_F(SphereSixSingleLens, CorrectedSizesAreMultiplesOfFourWithWidthNineSixteenthsOfHeight) {
    for (auto [view, scale] : {std::pair{120, 0.5}, std::pair{90, 0.7}, std::pair{150, 0.3}}) {
        const Corrected c = init(dir, frame.data(), view, scale);
        ASSERT_GT(c.height, 0);
        EXPECT_EQ(c.width % 4, 0);
        EXPECT_EQ(c.height % 4, 0);
        // The two sides are rounded up separately from a 9 : 16 pair.
        EXPECT_NEAR(c.width, c.height * 9.0 / 16.0, 4.0) << view;
        const double focal = g_Handle_fish2comm_xyz.circleRadius * scale;
        EXPECT_EQ(c.height, (static_cast<int>(focal * std::tan(view * CV_PI / 360) * 2) + 3) / 4 * 4);
    }
}

TEST_F(SphereSixSingleLens, StraightSceneLinesStayStraight) {
    init(dir, frame.data(), 120, 0.5);
    // The circle is found on the frame itself.
    EXPECT_NEAR(g_Handle_fish2comm_xyz.circleX, circle.x, 4);
    EXPECT_NEAR(g_Handle_fish2comm_xyz.circleY, circle.y, 4);
    EXPECT_NEAR(g_Handle_fish2comm_xyz.circleRadius, circle.radius, 4);
    std::vector<uint8_t> out = correct(frame, 4);
    const cv::Mat luma(kOutHeight, kOutWidth, CV_8U, out.data());
    cv::Mat bright = luma > 160, labels;
    const int count = cv::connectedComponents(bright, labels, 8);
    int lines = 0;
    for (int label = 1; label < count; ++label) {
        // One centre row per output column of the line; the lines run along
        // the output rows (the view is turned a quarter turn left).
        std::map<int, std::pair<double, int>> perColumn;
        for (int r = 0; r < labels.rows; ++r)
            for (int c = 0; c < labels.cols; ++c)
                if (labels.at<int>(r, c) == label) {
                    perColumn[c].first += r;
                    perColumn[c].second += 1;
                }
        if (perColumn.size() < kOutWidth / 2) continue;
        std::vector<cv::Point2f> centres;
        for (const auto& [c, sum] : perColumn) centres.emplace_back(c, sum.first / sum.second);
        cv::Vec4f fit;
        cv::fitLine(centres, fit, cv::DIST_L2, 0, 0.01, 0.01);
        double squares = 0;
        for (const auto& p : centres) {
            const double d = (p.x - fit[2]) * fit[1] - (p.y - fit[3]) * fit[0];
            squares += d * d;
        }
        EXPECT_LE(std::sqrt(squares / centres.size()), 1.5) << "line " << label;
        ++lines;
    }
    EXPECT_EQ(lines, 3);
}

TEST_F(SphereSixSingleLens, OutputIsTheSameForAnyThreadCount) {
    init(dir, frame.data(), 120, 0.5);
    const std::vector<uint8_t> one = correct(frame, 1);
    for (int threads : {2, 3, 16, 0, 1000}) EXPECT_EQ(correct(frame, threads), one) << threads;
}

TEST_F(SphereSixSingleLens, SourcesNearTheBorderAreBlack) {
    // A circle larger than the picture, so the view reaches past its border;
    // the 4-pixel border strip of the frame is white, the rest grey.
    writeLensRecord(dir.folder(), {180, 320, 240});
    std::vector<uint8_t> flat(kLong * kShort * 3 / 2, 128);
    for (int r = 0; r < kShort; ++r)
        for (int c = 0; c < kLong; ++c) {
            const bool border = r < 4 || c < 4 || r >= kShort - 4 || c >= kLong - 4;
            flat[static_cast<size_t>(r) * kLong + c] = border ? 255 : 100;
        }
    // Not converted: the detection sees a black picture and keeps the circle.
    init(dir, flat.data(), 170, 0.6, 0);
    ASSERT_EQ(g_Handle_fish2comm_xyz.circleRadius, 240);
    const std::vector<uint8_t> out = correct(flat, 4);
    const cv::Mat luma(kOutHeight, kOutWidth, CV_8U, const_cast<uint8_t*>(out.data()));
    EXPECT_EQ(cv::countNonZero(luma == 255), 0);
    EXPECT_GT(cv::countNonZero(luma == 0), 100);
    EXPECT_GT(cv::countNonZero(luma == 100), kOutWidth * kOutHeight / 4);
}

// The lens sees 101 degrees off its axis: a direction just inside that has
// a source, one just beyond has none, wherever in the picture it would land.
TEST_F(SphereSixSingleLens, DirectionsBeyondHalfTheLensFieldHaveNoSource) {
    init(dir, frame.data(), 120, 0.5);
    SingleEyeCorrection& g = g_Handle_fish2comm_xyz;
    // A small circle in the middle of the portrait picture: 101 degrees
    // lands far from the border.
    g.circleX = kShort / 2;
    g.circleY = kLong / 2;
    g.circleRadius = 100;
    g.directions.clear();
    for (double degrees : {100.8, 101.2, 30.0}) {
        const double t = degrees * CV_PI / 180;
        g.directions.insert(g.directions.end(),
                            {static_cast<float>(100 * std::sin(t)), 0.0f, static_cast<float>(100 * std::cos(t))});
    }
    processSingleEyeJZ_KeepHoriz(nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(g.middleMap.size(), 6u);
    EXPECT_GE(g.middleMap[0], 0.0f) << "100.8 degrees";
    EXPECT_EQ(g.middleMap[2], -1.0f) << "101.2 degrees";
    EXPECT_EQ(g.middleMap[3], -1.0f);
    EXPECT_GE(g.middleMap[4], 0.0f) << "30 degrees";
    g.directions.clear();
}

// The per-frame mapping treats a packed entry with x = 0 as no source:
// black, chroma not written; x = 1 reads the frame.
TEST_F(SphereSixSingleLens, PackedEntryWithColumnZeroIsNoSource) {
    init(dir, frame.data(), 120, 0.5);
    SingleEyeCorrection& g = g_Handle_fish2comm_xyz;
    g.outputWidth = 4;
    g.outputHeight = 2;
    g.packedMap = {0, 10, 1, 10, 2, 10, 3, 10, 0, 10, 1, 10, 2, 10, 3, 10};
    g.outputMap.assign(16, 1.0f);
    std::vector<uint8_t> source(kLong * kShort * 3 / 2, 150);
    std::vector<uint8_t> out(4 * 2 * 3 / 2, 77);
    ios_wujiabian_chazhi(source.data(), out.data(), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 150, 150, 150, 0, 150, 150, 150, 77, 77, 150, 150}));
}

TEST_F(SphereSixSingleLens, SecondInitialisationReplacesTheFirst) {
    const Corrected first = init(dir, frame.data(), 150, 0.3);
    const Corrected second = init(dir, frame.data(), 120, 0.5);
    EXPECT_NE(first.height, second.height);
    std::vector<uint8_t> once = correct(frame, 2);
    CloseSingleEyeJZ();
    init(dir, frame.data(), 120, 0.5);
    EXPECT_EQ(correct(frame, 2), once);
}

TEST_F(SphereSixSingleLens, MissingLensRecordOrBadSizesBuildNothing) {
    pwtest::TempDir empty;
    EXPECT_EQ(init(empty, frame.data(), 120, 0.5).width, -1);
    EXPECT_TRUE(g_Handle_fish2comm_xyz.packedMap.empty());
    std::vector<uint8_t> out = correct(frame, 2);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 77));
    for (auto [view, scale] : {std::pair{0, 0.5}, std::pair{180, 0.5}, std::pair{120, 0.0}, std::pair{120, -1.0}})
        EXPECT_EQ(init(dir, frame.data(), view, scale).width, -1) << view << " " << scale;
    int w = -1, h = -1;
    std::string folder = dir.folder();
    InitSingleEyeJZ(kOutWidth, 1, &w, &h, folder.data(), frame.data(), 1, kLong, kShort, 0, 120, 0.5);
    EXPECT_EQ(w, -1);
}

TEST(SphereSixSingleLensBands, BandsCoverEveryRowOnceAndStartInsideTheFrame) {
    for (auto [rows, threads] : {std::pair{176, 16}, std::pair{10, 16}, std::pair{7, 3}, std::pair{2, 16},
                                 std::pair{1080, 7}, std::pair{9, 1}, std::pair{100, -3}}) {
        const RowBands bands = splitIntoBands(rows, threads);
        ASSERT_GE(bands.count, 1);
        ASSERT_LE(bands.count, std::min(16, rows));
        EXPECT_EQ(bands.height % 2, 0);
        EXPECT_LT((bands.count - 1) * bands.height, rows) << rows << " rows, " << threads;
    }
}

TEST(SphereSixSingleLensGyro, HistoryKeepsTenFramesNewestLast) {
    for (int i = 0; i < 12; ++i) processSingleEyeJZ_KeepHoriz(nullptr, nullptr, i, 10 + i, 20 + i);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(tuoluo_yaw[i], i + 2);
        EXPECT_EQ(tuoluo_pitch[i], -(12 + i));
        EXPECT_EQ(tuoluo_roll[i], 22 + i);
    }
    // Upside down: pitch mirrored and roll turned half round; near straight up roll is 0.
    processSingleEyeJZ_KeepHoriz(nullptr, nullptr, 5, 30, 120);
    EXPECT_EQ(tuoluo_pitch[9], -150);
    EXPECT_EQ(tuoluo_roll[9], 300);
    processSingleEyeJZ_KeepHoriz(nullptr, nullptr, 5, 88, 40);
    EXPECT_EQ(tuoluo_pitch[9], -88);
    EXPECT_EQ(tuoluo_roll[9], 0);
}

TEST(SphereSixFrameTools, NV12ToColourMatchesOpenCv) {
    cv::Mat nv12(kShort * 3 / 2, kLong, CV_8U);
    cv::randu(nv12, 16, 236);
    IplImage* bgr = cvCreateImage(cvSize(kLong, kShort), IPL_DEPTH_8U, 3);
    NV21_T_RGB(kLong, kShort, nv12.data, bgr);
    // OpenCV's full-range YCrCb conversion with the chroma pairs spread over
    // their 2 x 2 pixels.
    cv::Mat pairs(kShort / 2, kLong / 2, CV_8UC2, nv12.ptr(kShort)), chroma, ycrcb, expected;
    cv::resize(pairs, chroma, {kLong, kShort}, 0, 0, cv::INTER_NEAREST);
    std::vector<cv::Mat> cbcr;
    cv::split(chroma, cbcr);
    cv::merge(std::vector<cv::Mat>{nv12.rowRange(0, kShort), cbcr[1], cbcr[0]}, ycrcb);
    cv::cvtColor(ycrcb, expected, cv::COLOR_YCrCb2BGR);
    cv::Mat diff;
    cv::absdiff(cv::cvarrToMat(bgr), expected, diff);
    // Two-decimal coefficients and three truncated terms: within 3 levels.
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 3.0);
    y_2_RGB(kLong, kShort, nv12.data, bgr);
    std::vector<cv::Mat> planes;
    cv::split(cv::cvarrToMat(bgr), planes);
    for (const cv::Mat& p : planes) EXPECT_EQ(cv::norm(p, nv12.rowRange(0, kShort), cv::NORM_INF), 0.0);
    cvReleaseImage(&bgr);
}

// A random NV12 picture: structure everywhere, so that a wrong weight,
// offset or chroma position shows.
std::vector<uint8_t> randomNv12(int width, int height, int seed) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2);
    cv::Mat bytes(1, static_cast<int>(frame.size()), CV_8U, frame.data());
    cv::RNG(seed).fill(bytes, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// NV12Resize by its definition: the ratios carry a 0.01-pixel pull towards
// the origin, 7-bit fractions and a 14-bit shift; chroma is the pair of
// the top-left source sample.
std::vector<uint8_t> resizedByDefinition(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh) {
    std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 3 / 2, 0);
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) {
            const float fy = static_cast<float>((sh - 1 - 0.01) * r / (dh - 1));
            const float fx = static_cast<float>((sw - 1 - 0.01) * c / (dw - 1));
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const int ax = static_cast<int>((fx - x0) * 128), ay = static_cast<int>((fy - y0) * 128);
            auto p = [&](int y, int x) { return static_cast<int>(src[static_cast<size_t>(y) * sw + x]); };
            const int v = (p(y0, x0) * (128 - ax) * (128 - ay) + p(y0, x0 + 1) * ax * (128 - ay) +
                           p(y0 + 1, x0) * (128 - ax) * ay + p(y0 + 1, x0 + 1) * ax * ay) >>
                          14;
            dst[static_cast<size_t>(r) * dw + c] = static_cast<uint8_t>(std::min(v, 255));
            if (r % 2 != 0 || c % 2 != 0) continue;
            const size_t from = static_cast<size_t>(sw) * sh + static_cast<size_t>(y0 / 2) * sw + (x0 & ~1);
            const size_t to = static_cast<size_t>(dw) * dh + static_cast<size_t>(r / 2) * dw + c;
            dst[to] = src[from];
            dst[to + 1] = src[from + 1];
        }
    return dst;
}

TEST(SphereSixFrameTools, NV12ResizeOfAStructuredPictureFollowsItsDefinition) {
    struct Case {
        int sw, sh, dw, dh;
    };
    for (const Case& c : {Case{40, 30, 22, 16}, Case{24, 18, 48, 36}, Case{64, 48, 64, 48}}) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        std::vector<uint8_t> src = randomNv12(c.sw, c.sh, c.sw);
        std::vector<uint8_t> dst(static_cast<size_t>(c.dw) * c.dh * 3 / 2, 0);
        NV12Resize(src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh);
        EXPECT_EQ(dst, resizedByDefinition(src, c.sw, c.sh, c.dw, c.dh));
    }
}

TEST(SphereSixFrameTools, TurnLeftWithAResizeReadsTheNearestSampleAndItsChroma) {
    constexpr int sw = 20, sh = 12, dw = 8, dh = 14;  // turned: output width spans the source rows
    std::vector<uint8_t> src = randomNv12(sw, sh, 4);
    std::vector<uint8_t> dst(dw * dh * 3 / 2, 0);
    yuv_nv12_RotationLeftAndResize(src.data(), sw, sh, dst.data(), dw, dh);
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) {
            // Output column c walks down the source rows; output row r walks
            // leftwards from the source's right-hand column.
            const int row = static_cast<int>(static_cast<float>(c * (sh - 1.0) / (dw - 1)));
            const int column = static_cast<int>(static_cast<float>((dh - 1 - r) * (sw - 1.0) / (dh - 1)));
            ASSERT_EQ(dst[r * dw + c], src[row * sw + column]) << r << ", " << c;
            if (r % 2 != 0 || c % 2 != 0) continue;
            const size_t from = sw * sh + (row / 2) * sw + (column & ~1), to = dw * dh + (r / 2) * dw + c;
            ASSERT_EQ(dst[to], src[from]) << "Cb " << r << ", " << c;
            ASSERT_EQ(dst[to + 1], src[from + 1]) << "Cr " << r << ", " << c;
        }
}

TEST(SphereSixFrameTools, TurnLeftAndResizeAndMatrixProduct) {
    // A 4 x 2 picture turned left into 2 x 4: the right-hand column becomes the top row.
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103};
    std::vector<uint8_t> dst(2 * 4 * 3 / 2, 0);
    yuv_nv12_RotationLeftAndResize(src.data(), 4, 2, dst.data(), 2, 4);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 8), (std::vector<uint8_t>{4, 8, 3, 7, 2, 6, 1, 5}));

    std::vector<uint8_t> grey(8 * 6 * 3 / 2, 140), small(4 * 4 * 3 / 2, 0);
    NV12Resize(grey.data(), 8, 6, small.data(), 4, 4);
    EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 140));

    double a[3][3] = {{1, 2, 0}, {0, 1, 0}, {0, 0, 2}}, b[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    kaMatrixMultiply(a, b, a);
    const double expected[3][3] = {{2, 1, 0}, {1, 0, 0}, {0, 0, 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(a[i][j], expected[i][j]);
}

}  // namespace
