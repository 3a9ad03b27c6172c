// Chart encoding, the chart builders, the float-chart union, the point tests
// and the shared-pixel collectors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imagecore/defisheye.h"
#include "imagecore/interp_kernels.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "tables/float_chart_union.h"

namespace {

// A composed table of one row per entry list: sizes 30 x 20 source, each
// entry (x, y, x fraction, y fraction) in its own column.
struct ComposedFixture {
    std::vector<uint16_t> coordinates;
    std::vector<uint8_t> fractions;
    int width = 0;
    int height = 1;

    ComposedTable table(int srcWidth = 30, int srcHeight = 20) const {
        return {srcWidth, srcHeight, width, height, coordinates.data(), fractions.data()};
    }
};

ComposedFixture oneEntry(int x, int y, int fx, int fy) {
    return {{static_cast<uint16_t>(x), static_cast<uint16_t>(y)},
            {static_cast<uint8_t>(fx), static_cast<uint8_t>(fy)},
            1,
            1};
}

const ReldRect kFirstRow{0, 0, 1, 1};

// The nearest entry built from one composed entry, as x * 65536 + y.
double nearestOf(int x, int y, int fx, int fy) {
    const ComposedFixture f = oneEntry(x, y, fx, fy);
    _FinalChart_t chart{};
    if (!MakeFinalChart(f.table(), &chart, &kFirstRow)) return -1;
    const double v = chart.entries[0] * 65536.0 + chart.entries[1];
    FreefinalChart(&chart, 1);
    return v;
}

// The bilinear entry built from one composed entry: x, y and weight byte.
double bilinearOf(int x, int y, int fx, int fy, int part) {
    const ComposedFixture f = oneEntry(x, y, fx, fy);
    _FinalChartXiShuAndZuoBiao_t chart{};
    if (!MakeFinalChart_Bilinear(f.table(), &chart, &kFirstRow)) return -999;
    const _Int16_2_uint8 e = chart.entries[0];
    FreefinalChart(&chart, 1);
    return part == 0 ? e.x : part == 1 ? e.y : part == 2 ? e.weight : e.spare;
}

// The bilinear entry built from a one-pixel lens float map of a 30 x 20 lens.
double lensEntryOf(float fx, float fy, int part) {
    float map[2] = {fx, fy};
    fisheyeC_t lens{};
    lens.srcWidth = 30;
    lens.srcHeight = 20;
    lens.width = 1;
    lens.height = 1;
    lens.floatMap = map;
    _FinalChartXiShuAndZuoBiao_t chart{};
    if (!MakeFinalChart_Bilinear_2(&chart, &lens)) return -999;
    const _Int16_2_uint8 e = chart.entries[0];
    FreefinalChart(&chart, 1);
    return part == 0 ? e.x : part == 1 ? e.y : e.weight;
}

double convertedOf(_Int16_2_uint8 r, bool y) {
    float fx, fy;
    ConvertInt16_2_uint8_tFloat(r, &fx, &fy);
    return y ? fy : fx;
}

// A 2 x 2 plane (10, 20 / 30, 40) sampled with 4-bit fractions.
double bilinear15Of(int xfrac, int yfrac) {
    const uint8_t plane[4] = {10, 20, 30, 40};
    return interpPix_BiLinear_15(plane, 2, 0, 0, xfrac, yfrac);
}

double packedOf(short a, short b, bool second) {
    uint8_t bytes[3];
    Put_two_short_into_3Uchar(a, b, bytes);
    short ra, rb;
    Get_two_short_from_3Uchar(&ra, &rb, bytes);
    return second ? rb : ra;
}

// Float chart of a 30 x 20 lens over a 40 x 30 intermediate picture that
// maps (x, y) to (x + dx, y + dy): the bilinear lookup is exact on it.
struct ShiftedChart {
    std::vector<float> map;
    commYSChart chart;

    ShiftedChart(float dx, float dy, int srcWidth = 30, int srcHeight = 20) : map(40 * 30 * 2) {
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                map[(y * 40 + x) * 2] = x + dx;
                map[(y * 40 + x) * 2 + 1] = y + dy;
            }
        chart = {srcWidth, srcHeight, 40, 30, map.data()};
    }
};

// The union of one position as x * 65536 + y of the signed results, or
// -1 when it fails (outputs checked to be 0xFFFF then).
double unionOf(float dx, float dy, float x, float y) {
    const ShiftedChart s(dx, dy);
    short ox = 7, oy = 7;
    const bool found = ReturnTheUnoinCordinate(&s.chart, x, y, &ox, &oy);
    if (!found) return ox == -1 && oy == -1 ? -1 : -2;
    return ox * 65536.0 + oy;
}

double unionOf64(double x, double y) {
    const ShiftedChart s(0.f, 0.f);
    cv::Mat warp(1, 1, CV_64FC2, cv::Scalar(x, y)), out(1, 1, CV_16SC2);
    UnionTheFinalMat(&s.chart, warp, out);
    const cv::Vec2s v = out.at<cv::Vec2s>(0, 0);
    return v[0] * 65536.0 + v[1];
}

// Three cameras of a 12 x 6 panorama roi at (100, 50): camera 0 covers
// columns 0..3, camera 1 columns 2..7, camera 3 columns 5..11, camera 2
// nothing (its mask is zero); each 6 rows high.
struct Layout {
    std::vector<cv::Point> corners{{100, 50}, {102, 50}, {104, 50}, {105, 50}};
    std::vector<cv::Size> sizes{{4, 6}, {6, 6}, {4, 6}, {7, 6}};
    std::vector<cv::Mat> masks;
    cv::Rect roi{100, 50, 12, 6};

    Layout() {
        for (size_t k = 0; k < sizes.size(); ++k)
            masks.push_back(cv::Mat(sizes[k], CV_8U, cv::Scalar(k == 2 ? 0 : 255)));
    }
};

double belongsOf(int x, int y) {
    const Layout l;
    return JudgeAPointBelongWhichOneImage(l.corners, l.sizes, l.masks, l.roi, {x, y});
}

double localOf(int x, int y, int k, bool wantY, bool* covered = nullptr) {
    const Layout l;
    cv::Point local(-99, -99);
    const bool inside = JudgeAPointIsBelongOneImage(l.corners, l.sizes, l.masks, l.roi, {x, y}, k, local);
    if (covered) *covered = inside;
    return wantY ? local.y : local.x;
}

struct Case {
    const char* what;
    std::function<double()> actual;
    double expected;
};

TEST(ChartFileEncoding, EdgeCasesAsOneTable) {
    const double none = 65535.0 * 65536.0 + 65535.0;
    const Case cases[] = {
        // 7-bit fractions round the nearest chart: 63 keeps, 64 rounds up, each axis on its own.
        {"nearest 63/63", [] { return nearestOf(10, 5, 63, 63); }, 10 * 65536.0 + 5},
        {"nearest 64/63", [] { return nearestOf(10, 5, 64, 63); }, 11 * 65536.0 + 5},
        {"nearest 63/64", [] { return nearestOf(10, 5, 63, 64); }, 10 * 65536.0 + 6},
        {"nearest rounding kept inside the source", [] { return nearestOf(29, 19, 127, 127); }, 29 * 65536.0 + 19},
        {"nearest without source, y valid", [] { return nearestOf(0xFFFF, 7, 0, 0); }, none},
        // 7-bit to 4-bit fractions.
        {"fraction 127", [] { return fraction7To4(127); }, 14},
        {"fraction 64", [] { return fraction7To4(64); }, 7},
        {"fraction 8", [] { return fraction7To4(8); }, 0},
        {"fraction 128", [] { return fraction7To4(128); }, 15},
        {"fraction 255", [] { return fraction7To4(255); }, 15},
        // Bilinear entries are clamped into [1, size - 2]; the weight byte stays.
        {"bilinear x 0 to 1", [] { return bilinearOf(0, 5, 127, 64, 0); }, 1},
        {"bilinear x 0 keeps its weight", [] { return bilinearOf(0, 5, 127, 64, 2); }, 14 * 16 + 7},
        {"bilinear x 29 to 28", [] { return bilinearOf(29, 5, 0, 0, 0); }, 28},
        {"bilinear y 19 to 18", [] { return bilinearOf(3, 19, 0, 127, 1); }, 18},
        {"bilinear y 19 keeps its weight", [] { return bilinearOf(3, 19, 0, 127, 2); }, 14},
        {"bilinear no source", [] { return bilinearOf(0xFFFF, 4, 9, 9, 0); }, -1},
        {"bilinear no source y", [] { return bilinearOf(0xFFFF, 4, 9, 9, 1); }, -1},
        {"bilinear no source weight", [] { return bilinearOf(0xFFFF, 4, 9, 9, 2); }, 0},
        {"bilinear spare", [] { return bilinearOf(3, 4, 9, 9, 3); }, 0},
        // Lens float maps: 100000.0 is still a source, 100000.5 is not, nor a negative position.
        {"lens 100000.0 is a source", [] { return lensEntryOf(100000.0f, 5.f, 0); }, 28},
        {"lens 100000.5 has none", [] { return lensEntryOf(100000.5f, 5.f, 0); }, -1},
        {"lens y 1e35 has none", [] { return lensEntryOf(5.f, 1e35f, 0); }, -1},
        {"lens negative x has none", [] { return lensEntryOf(-0.25f, 5.f, 0); }, -1},
        {"lens negative y has none", [] { return lensEntryOf(5.f, -3.f, 1); }, -1},
        {"lens NaN has none", [] { return lensEntryOf(std::nanf(""), 5.f, 0); }, -1},
        {"lens 5.5 x", [] { return lensEntryOf(5.5f, 7.25f, 0); }, 5},
        {"lens 5.5, 7.25 weight", [] { return lensEntryOf(5.5f, 7.25f, 2); }, 7 * 16 + 3},
        {"lens 0.5 clamped to 1", [] { return lensEntryOf(0.5f, 7.f, 0); }, 1},
        {"lens 0.5 keeps its weight", [] { return lensEntryOf(0.5f, 7.f, 2); }, 7 * 16},
        // Weight bytes and positions.
        {"{3, 7, 0x5A} x",
         [] {
             return convertedOf({3, 7, 0x5A, 0}, false);
         },
         3 + 5 / 15.0},
        {"{3, 7, 0x5A} y",
         [] {
             return convertedOf({3, 7, 0x5A, 0}, true);
         },
         7 + 10 / 15.0},
        {"{-1, -1, 0} x",
         [] {
             return convertedOf({-1, -1, 0, 0}, false);
         },
         -1},
        {"weight byte 15, 15", [] { return PutInterger2Byte(15, 15); }, 255},
        {"weight byte 16, 1 keeps 8 bits", [] { return PutInterger2Byte(16, 1); }, 1},
        {"4-bit bilinear, fractions 0", [] { return bilinear15Of(0, 0); }, 10},
        {"4-bit bilinear, x fraction 15", [] { return bilinear15Of(15, 0); }, 20},
        {"4-bit bilinear, y fraction 15", [] { return bilinear15Of(0, 15); }, 30},
        {"4-bit bilinear, middle", [] { return bilinear15Of(7, 8); },
         (10 * 8 * 7 + 20 * 7 * 7 + 30 * 8 * 8 + 40 * 7 * 8) / 225},
        {"12-bit pair, first", [] { return packedOf(4095, 1, false); }, 4095},
        {"12-bit pair, second", [] { return packedOf(4095, 1, true); }, 1},
        {"12-bit pair, 0x123", [] { return packedOf(0x123, 0xABC, false); }, 0x123},
        {"12-bit pair, 0xABC", [] { return packedOf(0x123, 0xABC, true); }, 0xABC},
        // The union: warp positions inside [1, map size - 2], results inside [1, source size - 2].
        {"union at (1.0, 1.0)", [] { return unionOf(0, 0, 1.f, 1.f); }, 1 * 65536.0 + 1},
        {"union at (0.999, 5.0)", [] { return unionOf(0, 0, 0.999f, 5.f); }, -1},
        {"union at x = map width - 2", [] { return unionOf(-12, 0, 38.f, 5.f); }, 26 * 65536.0 + 5},
        {"union past map width - 2", [] { return unionOf(-12, 0, 38.01f, 5.f); }, -1},
        {"union of NaN", [] { return unionOf(0, 0, std::nanf(""), 5.f); }, -1},
        {"composed 10.5 rounds up", [] { return unionOf(0.5f, 0, 10.f, 5.f); }, 11 * 65536.0 + 5},
        {"composed 10.4999 rounds down", [] { return unionOf(0.4999f, 0, 10.f, 5.f); }, 10 * 65536.0 + 5},
        {"composed (10.7, 20.2)", [] { return unionOf(0.7f, 0.2f, 10.f, 2.f); }, 11 * 65536.0 + 2},
        {"composed y axis alone", [] { return unionOf(0.2f, 0.7f, 10.f, 2.f); }, 10 * 65536.0 + 3},
        {"composed x = source width - 2", [] { return unionOf(0, 0, 28.f, 5.f); }, 28 * 65536.0 + 5},
        {"composed x below 1", [] { return unionOf(-0.5f, 0, 1.f, 5.f); }, -1},
        {"composed between pixels", [] { return unionOf(0, 0, 10.25f, 5.75f); }, 10 * 65536.0 + 6},
        {"64-bit union, 0.99999999999 is 1.0 as a float", [] { return unionOf64(0.99999999999, 3.0); },
         1 * 65536.0 + 3},
        {"64-bit union, 0.999", [] { return unionOf64(0.999, 3.0); }, -1 * 65536.0 - 1},
        // Sampling lists at every fifth entry.
        {"GeShuWithPercent 13", [] { return GeShuWithPercent(13, 0.2); }, 2},
        {"GeShuWithPercent 12", [] { return GeShuWithPercent(12, 0.2); }, 1},
        {"GeShuWithPercent 3", [] { return GeShuWithPercent(3, 0.2); }, 0},
        {"GeShuWithPercent 2", [] { return GeShuWithPercent(2, 0.2); }, 0},
        {"GeShuWithPercent 1", [] { return GeShuWithPercent(1, 0.2); }, 0},
        {"GeShuWithPercent 0", [] { return GeShuWithPercent(0, 0.2); }, 0},
        {"GeShuWithPercent 1000", [] { return GeShuWithPercent(1000, 0.2); }, std::ceil(998 / 5.0) - 1},
        {"GeShuWithPercent p 0", [] { return GeShuWithPercent(10, 0); }, 0},
        // Point tests over the warp layout.
        {"point covered by cameras 1 and 3", [] { return belongsOf(6, 2); }, 1},
        {"point covered by cameras 0 and 1", [] { return belongsOf(2, 0); }, 0},
        {"point covered by camera 3 alone", [] { return belongsOf(11, 5); }, 3},
        {"point covered by none", [] { return belongsOf(12, 2); }, -1},
        {"point above the layout", [] { return belongsOf(3, -1); }, -1},
        {"camera 2's zero mask covers nothing", [] { return localOf(5, 1, 2, false); }, 1},
        {"local x in camera 3", [] { return localOf(6, 2, 3, false); }, 1},
        {"local y in camera 3", [] { return localOf(6, 2, 3, true); }, 2},
        {"local set outside the picture", [] { return localOf(1, 2, 3, false); }, -4},
        {"no camera 9", [] { return localOf(1, 2, 9, false); }, 1},
        {"shared pixel",
         [] { return IsJiaoJi(0, 0, 3, 5, cv::Mat(6, 4, CV_8U, cv::Scalar(1)), cv::Mat(6, 4, CV_8U, cv::Scalar(1))); },
         1},
        {"x2 = cols",
         [] { return IsJiaoJi(0, 0, 4, 5, cv::Mat(6, 4, CV_8U, cv::Scalar(1)), cv::Mat(6, 4, CV_8U, cv::Scalar(1))); },
         0},
        {"y1 = -1",
         [] { return IsJiaoJi(0, -1, 3, 5, cv::Mat(6, 4, CV_8U, cv::Scalar(1)), cv::Mat(6, 4, CV_8U, cv::Scalar(1))); },
         0},
        {"mask byte 0",
         [] { return IsJiaoJi(0, 0, 3, 5, cv::Mat(6, 4, CV_8U, cv::Scalar(1)), cv::Mat(6, 4, CV_8U, cv::Scalar(0))); },
         0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.actual(), c.expected, 1e-4) << c.what;

    // The test of camera 2 fails although its local point is set.
    bool covered = true;
    localOf(5, 1, 2, false, &covered);
    EXPECT_FALSE(covered);
}

TEST(ChartFileEncoding, NullOutputOnlyTests) {
    const ShiftedChart s(0, 0);
    EXPECT_TRUE(ReturnTheUnoinCordinate(&s.chart, 5.f, 5.f, nullptr, nullptr));
    EXPECT_FALSE(ReturnTheUnoinCordinate(&s.chart, 0.f, 5.f, nullptr, nullptr));
    EXPECT_FALSE(ReturnTheUnoinCordinate(nullptr, 5.f, 5.f, nullptr, nullptr));
}

TEST(ChartFileBuilders, BandRowsFromTheComposedTable) {
    // A 6 x 20 composed table whose entry (row r, column c) is (c, r) with fraction 64 on x.
    ComposedFixture f;
    f.width = 6;
    f.height = 20;
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c) {
            f.coordinates.insert(f.coordinates.end(), {static_cast<uint16_t>(c), static_cast<uint16_t>(r)});
            f.fractions.insert(f.fractions.end(), {64, 0});
        }
    const ReldRect band{5, 2, 3, 10};  // rows 5..14; the columns are not used
    _FinalChart_t nearest{};
    ASSERT_TRUE(MakeFinalChart(f.table(), &nearest, &band));
    EXPECT_EQ(nearest.width_origin, 30);
    EXPECT_EQ(nearest.height_origin, 20);
    EXPECT_EQ(nearest.width_out, 6);
    EXPECT_EQ(nearest.height_out, 10);
    EXPECT_EQ(nearest.entries[0], 1);  // column 0 rounded up
    EXPECT_EQ(nearest.entries[1], 5);  // from composed row 5
    EXPECT_EQ(nearest.entries[(9 * 6 + 5) * 2 + 1], 14);
    _FinalChartXiShuAndZuoBiao_t bilinear{};
    ASSERT_TRUE(MakeFinalChart_Bilinear(f.table(), &bilinear, &band));
    EXPECT_EQ(bilinear.height_out, 10);
    EXPECT_EQ(bilinear.entries[6 * 3 + 4].y, 8);
    EXPECT_EQ(bilinear.entries[6 * 3 + 4].weight, 7 << 4);

    // Bands outside the table and unusable sources leave the chart untouched.
    const ReldRect outside[] = {{11, 0, 6, 10}, {-1, 0, 6, 3}, {0, 0, 6, 0}};
    _FinalChart_t untouched{};
    for (const ReldRect& b : outside) {
        EXPECT_FALSE(MakeFinalChart(f.table(), &untouched, &b));
        EXPECT_FALSE(MakeFinalChart_Bilinear(f.table(), &bilinear, &b));
    }
    EXPECT_FALSE(MakeFinalChart(f.table(), &untouched, nullptr));
    EXPECT_FALSE(MakeFinalChart_Bilinear(f.table(2, 20), &bilinear, &band));
    EXPECT_EQ(untouched.entries, nullptr);
    EXPECT_EQ(bilinear.height_out, 10);
    fisheyeC_t noMap{};
    noMap.srcWidth = noMap.srcHeight = noMap.width = noMap.height = 8;
    EXPECT_FALSE(MakeFinalChart_Bilinear_2(&bilinear, &noMap));
    FreefinalChart(&nearest, 1);
    FreefinalChart(&bilinear, 1);
}

TEST(ChartFileUnion, MatrixListAndChartForms) {
    const ShiftedChart s(0.5f, 0.f);
    // Lists: pixel k reads pair 5k.
    std::vector<float> xs(11), ys(11, 4.f);
    for (int i = 0; i < 11; ++i) xs[i] = 2.f + i;
    cv::Mat out(3, 1, CV_16SC2, cv::Scalar(9, 9));
    UnionTheFinalMat(&s.chart, xs, ys, out);
    EXPECT_EQ(out.at<cv::Vec2s>(0, 0), cv::Vec2s(3, 4));   // pair 0: 2.5 rounds up
    EXPECT_EQ(out.at<cv::Vec2s>(1, 0), cv::Vec2s(8, 4));   // pair 5
    EXPECT_EQ(out.at<cv::Vec2s>(2, 0), cv::Vec2s(13, 4));  // pair 10
    // A list too short for the last pixel: no source there, nothing read past the end.
    xs.resize(10);
    UnionTheFinalMat(&s.chart, xs, ys, out);
    EXPECT_EQ(out.at<cv::Vec2s>(2, 0), cv::Vec2s(-1, -1));
    EXPECT_EQ(out.at<cv::Vec2s>(1, 0), cv::Vec2s(8, 4));

    // The 64-bit matrix form, per pixel.
    cv::Mat warp(2, 3, CV_64FC2), composed(2, 3, CV_16SC2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) warp.at<cv::Vec2d>(r, c) = cv::Vec2d(c == 2 ? 0.5 : 4 + c, 3 + r);
    UnionTheFinalMat(&s.chart, warp, composed);
    EXPECT_EQ(composed.at<cv::Vec2s>(1, 1), cv::Vec2s(6, 4));
    EXPECT_EQ(composed.at<cv::Vec2s>(0, 2), cv::Vec2s(-1, -1));
    cv::Mat small(1, 1, CV_64FC2);
    EXPECT_THROW(UnionTheFinalMat(&s.chart, small, composed), cv::Exception);

    // The chart form fills entries, not the header.
    std::vector<uint16_t> entries(4, 1);
    _FinalChart_t chart{1, 2, 2, 1, entries.data()};
    const float pairs[4] = {6.f, 7.f, 39.f, 7.f};
    UnionTheFinalMat(&s.chart, pairs, &chart);
    EXPECT_EQ(entries, (std::vector<uint16_t>{7, 7, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(chart.width_origin, 1);
}

TEST(ChartFileUnion, FeedingCamerasIntoAFloatIndexChart) {
    const ShiftedChart s(0.f, 0.f);
    // A 10 x 4 panorama; roi at (20, 30).
    std::vector<float> warp(10 * 4 * 2, -5.f);
    std::vector<uint8_t> cameras(10 * 4, 9);
    _FinalChartImgIndex_f_t index{40, 30, 10, 4, warp.data(), nullptr, cameras.data()};
    const cv::Rect roi(20, 30, 10, 4);
    // Camera 1 at panorama columns 0..5, camera 2 at 4..11 (two columns past the chart's edge).
    cv::Mat x1(4, 6, CV_32F), y1(4, 6, CV_32F), x2(4, 8, CV_32F), y2(4, 8, CV_32F);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) x1.at<float>(r, c) = 2.f + c, y1.at<float>(r, c) = 3.f + r;
        for (int c = 0; c < 8; ++c) x2.at<float>(r, c) = 10.f + c, y2.at<float>(r, c) = 5.f + r;
    }
    x1.at<float>(0, 0) = 0.5f;  // cannot be composed
    cv::Mat mask1(4, 6, CV_8U, cv::Scalar(255)), mask2(4, 8, CV_8U, cv::Scalar(255));
    mask1.at<uchar>(3, 5) = 0;
    feed_a_camera(&s.chart, 1, x1, y1, mask1, {20, 30}, &index, roi);
    feed_a_camera(&s.chart, 2, x2, y2, mask2, {24, 30}, &index, roi);
    EXPECT_EQ(cameras[0], 9);  // not composed: left alone
    EXPECT_EQ(warp[0], -5.f);
    EXPECT_EQ(cameras[1], 1);
    EXPECT_EQ(warp[2], 3.f);
    EXPECT_EQ(warp[3], 3.f);
    EXPECT_EQ(cameras[4], 2);  // the overlap shows the camera fed last
    EXPECT_EQ(warp[8], 10.f);
    EXPECT_EQ(cameras[1 * 10 + 9], 2);
    EXPECT_EQ(warp[(1 * 10 + 9) * 2], 15.f);
    // Columns past the chart's width are skipped, not wrapped into the next row.
    EXPECT_EQ(cameras[2 * 10 + 0], 1);
    EXPECT_EQ(warp[(2 * 10 + 0) * 2], 2.f);

    cv::Mat wrongMask(4, 6, CV_8UC3);
    try {
        feed_a_camera(&s.chart, 3, x1, y1, wrongMask, {20, 30}, &index, roi);
        FAIL() << "a three-channel mask was taken";
    } catch (const cv::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("mask.type() == CV_8U"), std::string::npos);
    }
    EXPECT_EQ(cameras[1], 1);
}

TEST(ChartFileUnion, CollectorsOfSharedPixels) {
    const Layout l;
    std::vector<cv::Mat> xmaps, ymaps;
    for (size_t k = 0; k < l.sizes.size(); ++k) {
        cv::Mat x(l.sizes[k], CV_32F), y(l.sizes[k], CV_32F);
        for (int r = 0; r < x.rows; ++r)
            for (int c = 0; c < x.cols; ++c) x.at<float>(r, c) = 100.f * k + c, y.at<float>(r, c) = 1000.f + r;
        xmaps.push_back(x);
        ymaps.push_back(y);
    }
    const unsigned char pairs[] = {0, 1, 1, 3, 0, 3, 2, 1, 7, 0};
    std::vector<float> xa, ya, xb, yb;
    // Cameras 0 and 1 share columns 2 and 3 on all six rows.
    Return_x_yWith2ImageVersion01(xa, ya, xb, yb, 0, pairs, l.corners, l.masks, l.roi, xmaps, ymaps);
    ASSERT_EQ(xa.size(), 12u);
    EXPECT_EQ(xa[0], 2.f);
    EXPECT_EQ(xb[0], 100.f);
    EXPECT_EQ(xa[1], 3.f);
    EXPECT_EQ(ya[11], 1005.f);
    // Appended to, never cleared; Version02 gives the same.
    Return_x_yWith2ImageVersion02(xa, ya, xb, yb, 0, pairs, l.corners, l.masks, l.roi, xmaps, ymaps);
    EXPECT_EQ(std::vector<float>(xa.begin(), xa.begin() + 12), std::vector<float>(xa.begin() + 12, xa.end()));
    // Local positions: cameras 1 and 3 share columns 5..7.
    std::vector<float> la, lya, lb, lyb;
    Return_x_yInMaskCordinateWith2ImageIndex(la, lya, lb, lyb, 1, pairs, l.corners, l.masks, l.roi, {}, {});
    ASSERT_EQ(la.size(), 18u);
    EXPECT_EQ(la[0], 3.f);
    EXPECT_EQ(lb[0], 0.f);
    EXPECT_EQ(lyb[17], 5.f);
    // No shared pixel, a zero mask, or a camera that does not exist: nothing appended.
    for (int pair : {2, 3, 4}) {
        std::vector<float> a, b, c, d;
        Return_x_yWith2ImageVersion01(a, b, c, d, pair, pairs, l.corners, l.masks, l.roi, xmaps, ymaps);
        EXPECT_TRUE(a.empty()) << pair;
    }

    // A rectangle of camera 3's maps as doubles.
    cv::Mat out(2, 3, CV_64FC2, cv::Scalar(-1, -1));
    Return_x_y_through_Rect(l.corners, l.sizes, l.roi, xmaps, ymaps, out, {6, 1, 3, 2}, 3);
    EXPECT_EQ(out.at<cv::Vec2d>(0, 0), cv::Vec2d(301, 1001));
    EXPECT_EQ(out.at<cv::Vec2d>(1, 2), cv::Vec2d(303, 1002));
    cv::Mat before = out.clone();
    EXPECT_THROW(Return_x_y_through_Rect(l.corners, l.sizes, l.roi, xmaps, ymaps, out, {10, 1, 3, 2}, 3),
                 cv::Exception);
    EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0);
}

}  // namespace
