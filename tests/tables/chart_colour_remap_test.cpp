// Remapping through bilinear charts with colour tables, against OpenCV's
// remap, the nearest lookup and the synthetic rig's panorama; the colour
// means, the tone-table refinements, the block copy and remap_reld.
#include "tables/chart_colour_remap.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "chart_fixtures.h"
#include "imagecore/iplimage_frame_conv.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/temp_dir.h"

namespace {

using charttest::BilinearChart;
using charttest::RemapSettings;

// The source picture is 160 x 120 and the chart 96 x 72 entries.
constexpr int kSrcW = 160, kSrcH = 120, kChartW = 96, kChartH = 72;
// ReldRect reads top, left, width, height, as the block copy test shows against cv::Rect(left,
// top, width, height); kAtOrigin places output at the destination's top-left with its size fields
// left 0.
const ReldRect kWholeChart{0, 0, kChartW, kChartH};
const ReldRect kAtOrigin{0, 0, 0, 0};

// A smooth chart over the 160 x 120 picture and the float maps of the
// positions it encodes (x + xfrac / 15, y + yfrac / 15).
struct SmoothChart {
    BilinearChart chart{kSrcW, kSrcH, kChartW, kChartH};
    cv::Mat mapX = cv::Mat(kChartH, kChartW, CV_32F), mapY = cv::Mat(kChartH, kChartW, CV_32F);

    // phase shifts the waves so tests get different charts; positions stay within 6 to 137.5 in x
    // and 5 to 106.85 in y, so each entry and its right and lower neighbours lie inside the
    // picture.
    explicit SmoothChart(double phase) {
        for (int r = 0; r < kChartH; ++r)
            for (int c = 0; c < kChartW; ++c) {
                const double sx = 10 + c * 1.3 + 4 * std::sin(r * 0.11 + phase);
                const double sy = 8 + r * 1.35 + 3 * std::cos(c * 0.07 - phase);
                const int x = static_cast<int>(sx), y = static_cast<int>(sy);
                // Fractions are truncated to fifteenths: sx = 23.7 gives x = 23, xf = trunc(0.7 x
                // 15) = 10, and the map holds 23 + 10/15 = 23.667, the position the chart encodes
                // rather than sx itself.
                const int xf = static_cast<int>((sx - x) * 15), yf = static_cast<int>((sy - y) * 15);
                chart.set(r, c, x, y, xf, yf);
                mapX.at<float>(r, c) = x + xf / 15.f;
                mapY.at<float>(r, c) = y + yf / 15.f;
            }
    }
};

cv::Mat picture() { return charttest::bandLimitedPicture(kSrcW, kSrcH, CV_8UC3, 7); }

using Remap = void (*)(BilinearChart&, cv::Mat&, cv::Mat&, float, float, float, int);

// Remaps the whole chart into dst starting at its top-left, passing the gains and the table
// selector through.
void plainRemap(BilinearChart& chart, cv::Mat& src, cv::Mat& dst, float g0, float g1, float g2, int selector) {
    Get_Part_Img_Multi_bilinear(&chart.chart, src.data, static_cast<int>(src.step), kWholeChart, dst.data,
                                static_cast<int>(dst.step), kAtOrigin, g0, g1, g2, selector);
}

// The same call in the parallel form, with 4 as its final argument.
void parallelRemap(BilinearChart& chart, cv::Mat& src, cv::Mat& dst, float g0, float g1, float g2, int selector) {
    Get_Part_Img_Multi_bilinear_multiCore_2019(&chart.chart, src.data, static_cast<int>(src.step), kWholeChart,
                                               dst.data, static_cast<int>(dst.step), kAtOrigin, g0, g1, g2, selector,
                                               4);
}

// The destination starts filled with (3, 5, 7), so pixels a remap leaves alone can be told from
// written ones.
cv::Mat remapped(Remap remap, BilinearChart& chart, cv::Mat src, float g0 = 1, float g1 = 1, float g2 = 1,
                 int selector = 0) {
    cv::Mat dst(kChartH, kChartW, CV_8UC3, cv::Scalar(3, 5, 7));
    remap(chart, src, dst, g0, g1, g2, selector);
    return dst;
}

// The largest absolute difference over all pixels and channels.
double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// RemapSettings(1, 0) selects bilinear sampling (mode 1) with table setting 0 for as long as the
// object lives; later tests scope it with braces to switch modes.
TEST(ChartBuildColourRemap, BilinearWithUnitGainsAgreesWithOpenCvRemap) {
    RemapSettings settings(1, 0);
    SmoothChart smooth(0.4);
    // Smooth enough that OpenCV's 1/32-pixel positions and rounding keep
    // within one level of the 4-bit positions and truncation.
    cv::Mat src;
    cv::GaussianBlur(picture(), src, cv::Size(0, 0), 2.5);
    cv::Mat reference;
    cv::remap(src, reference, smooth.mapX, smooth.mapY, cv::INTER_LINEAR);
    // Both forms must match OpenCV's bilinear remap of the same quantised positions within one
    // level.
    for (Remap remap : {plainRemap, parallelRemap})
        EXPECT_LE(maxDifference(remapped(remap, smooth.chart, src), reference), 1);
}

// In mode 0 each output pixel equals the source pixel at the entry's integer x, y, whatever the
// fractions.
TEST(ChartBuildColourRemap, NearestModeIsTheLookupOfTheIntegerPosition) {
    RemapSettings settings(0, 0);
    SmoothChart smooth(1.1);
    const cv::Mat src = picture();
    for (Remap remap : {plainRemap, parallelRemap}) {
        const cv::Mat dst = remapped(remap, smooth.chart, src);
        int mismatches = 0;
        for (int r = 0; r < kChartH; ++r)
            for (int c = 0; c < kChartW; ++c) {
                const _Int16_2_uint8& e = smooth.chart.at(r, c);
                mismatches += dst.at<cv::Vec3b>(r, c) != src.at<cv::Vec3b>(e.y, e.x);
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// Both sampling modes through the rig's bilinear charts (fractions 0) give
// the rig's panorama back, band by band, each band split where it wraps.
TEST(ChartBuildColourRemap, ReproducesTheSyntheticRigPanorama) {
    const pwtest::SyntheticRig rig = pwtest::makeSyntheticRig();
    pwtest::TempDir dir;
    rig.writeChartFolder(dir.folder());
    // The rig's charts have zero fractions, so the bilinear mode must give the same bytes as the
    // nearest one.
    for (int mode : {0, 1}) {
        RemapSettings settings(mode, 0);
        cv::Mat pano(rig.panorama.size(), CV_8UC3, cv::Scalar::all(0));
        for (int i = 0; i < rig.options.cameras; ++i) {
            _FinalChartXiShuAndZuoBiao_t chart{};
            // Reads camera i's chart from the folder the rig wrote; FreefinalChart with the same
            // final argument releases it.
            ASSERT_EQ(read_pfinalChart(&chart, dir.folder().c_str(), i, 1), 0);
            cv::Mat lens = rig.lensPictures[i].clone();
            // Chart columns are grouped into runs whose panorama columns rise by one per column,
            // so each run lands as one destination rectangle; a band whose columns map to 798,
            // 799, 0, 1 splits into two runs at the wrap.
            for (int c = rig.bandStart(i); c < rig.bandEnd(i);) {
                int end = c + 1;
                while (end < rig.bandEnd(i) && rig.panoramaColumn(i, end) == rig.panoramaColumn(i, c) + (end - c))
                    ++end;
                // The chart rectangle covers the run's columns over all panorama rows, and the
                // destination corner is the run's first panorama column at row 0.
                const ReldRect chartRect{0, c, end - c, pano.rows};
                const ReldRect at{0, rig.panoramaColumn(i, c), 0, 0};
                Get_Part_Img_Multi_bilinear_multiCore_2019(&chart, lens.data, static_cast<int>(lens.step), chartRect,
                                                           pano.data, static_cast<int>(pano.step), at, 1, 1, 1, 0, 4);
                c = end;
            }
            FreefinalChart(&chart, 1);
        }
        EXPECT_EQ(maxDifference(pano, rig.panorama), 0) << "mode " << mode;
    }
}

// Gains 1.005, 1, 1 are close to one: the parallel form skips the tables,
// while the plain form applies trunc(i x 1.005) (200 -> 201, 255 stays).
TEST(ChartBuildColourRemap, GainsCloseToOneSkipTheTablesOnlyInTheParallelForm) {
    SmoothChart smooth(0.2);
    cv::Mat src = picture();
    // Pixels under entries (5, 5) and (6, 6) are set to 200 and 255 so the table values at those
    // levels can be read off in nearest mode.
    src.at<cv::Vec3b>(smooth.chart.at(5, 5).y, smooth.chart.at(5, 5).x) = cv::Vec3b(200, 200, 200);
    src.at<cv::Vec3b>(smooth.chart.at(6, 6).y, smooth.chart.at(6, 6).x) = cv::Vec3b(255, 255, 255);
    {
        RemapSettings settings(1, 0);
        // Unit gains give the reference for what skipping the tables yields.
        const cv::Mat raw = remapped(parallelRemap, smooth.chart, src);
        EXPECT_EQ(maxDifference(remapped(parallelRemap, smooth.chart, src, 1.005f, 1, 1), raw), 0);
        EXPECT_EQ(maxDifference(remapped(parallelRemap, smooth.chart, src, 1, 0.995f, 1), raw), 0);
        // 1.01 is not strictly inside: the tables run and raise bright pixels.
        EXPECT_GT(maxDifference(remapped(parallelRemap, smooth.chart, src, 1.01f, 1, 1), raw), 0);
        // The plain form skips nothing, so gain 1.005 already changes bright pixels.
        EXPECT_GT(maxDifference(remapped(plainRemap, smooth.chart, src, 1.005f, 1, 1), raw), 0);
    }
    // Nearest mode makes each output pixel exactly the table entry of one source pixel.
    RemapSettings settings(0, 0);
    const cv::Mat dst = remapped(plainRemap, smooth.chart, src, 1.005f, 1, 1);
    // The first gain acts on channel 0: 200 x 1.005 = 201, and 255 x 1.005 = 256.3 is held at 255.
    EXPECT_EQ(dst.at<cv::Vec3b>(5, 5), cv::Vec3b(201, 200, 200));
    EXPECT_EQ(dst.at<cv::Vec3b>(6, 6), cv::Vec3b(255, 255, 255));
    int mismatches = 0;
    for (int r = 0; r < kChartH; ++r)
        for (int c = 0; c < kChartW; ++c) {
            const _Int16_2_uint8& e = smooth.chart.at(r, c);
            const int v = src.at<cv::Vec3b>(e.y, e.x)[0];
            // Each channel 0 value must be min(255, trunc(v x 1.005)).
            mismatches += dst.at<cv::Vec3b>(r, c)[0] != std::min(255, static_cast<int>(v * 1.005f));
        }
    EXPECT_EQ(mismatches, 0);
}

// Mode 2 is neither sampling rule; with unit gains or gain 0.5 neither form writes any pixel.
TEST(ChartBuildColourRemap, UnknownSamplingModeLeavesTheDestination) {
    RemapSettings settings(2, 0);
    SmoothChart smooth(0.3);
    const cv::Mat untouched(kChartH, kChartW, CV_8UC3, cv::Scalar(3, 5, 7));
    for (Remap remap : {plainRemap, parallelRemap})
        for (float gain : {1.f, 0.5f})
            EXPECT_EQ(maxDifference(remapped(remap, smooth.chart, picture(), gain), untouched), 0);
}

// The global tables: selector 0 reads rows 0-2, any other selector rows 3-5.
TEST(ChartBuildColourRemap, TableSettingTakesTheGlobalRowsOfTheSelector) {
    // Table setting 1 makes the remap take its colour tables from Global_YanseYS_2Tou_bilinear.
    RemapSettings settings(0, 1);
    // Each row is filled with (i x (row + 2)) mod 256, so the rows differ and reading a wrong row
    // shows.
    for (int i = 0; i < 256; ++i)
        for (int row = 0; row < kColourTableRows; ++row)
            Global_YanseYS_2Tou_bilinear[row][i] = static_cast<unsigned char>((i * (row + 2)) % 256);
    SmoothChart smooth(0.9);
    const cv::Mat src = picture();
    // Selectors 1 and 5 both stand for any non-zero selector.
    for (int selector : {0, 1, 5}) {
        const int first = selector == 0 ? 0 : 3;
        const cv::Mat dst = remapped(plainRemap, smooth.chart, src, 1, 1, 1, selector);
        int mismatches = 0;
        for (int r = 0; r < kChartH; ++r)
            for (int c = 0; c < kChartW; ++c) {
                const _Int16_2_uint8& e = smooth.chart.at(r, c);
                // Channel ch goes through table row first + ch.
                for (int ch = 0; ch < 3; ++ch)
                    mismatches += dst.at<cv::Vec3b>(r, c)[ch] !=
                                  Global_YanseYS_2Tou_bilinear[first + ch][src.at<cv::Vec3b>(e.y, e.x)[ch]];
            }
        EXPECT_EQ(mismatches, 0) << "selector " << selector;
    }
}

// One parameter set: sampling mode, table setting, the three gains and the selector.
struct RemapCase {
    std::string name;
    int mode;
    int tableSetting;
    float g0, g1, g2;
    int selector;
};
// Test names show the case's name rather than its bytes.
void PrintTo(const RemapCase& c, std::ostream* os) { *os << c.name; }

class ChartBuildColourRemapForms : public ::testing::TestWithParam<RemapCase> {};

// The parallel form and the thread job give the plain form's bytes.
TEST_P(ChartBuildColourRemapForms, ParallelAndThreadJobEqualThePlainForm) {
    const RemapCase& p = GetParam();
    RemapSettings settings(p.mode, p.tableSetting);
    // Tables are filled with 255 - (i + 17 row) mod 256, distinct per row, for the cases that read
    // them.
    for (int i = 0; i < 256; ++i)
        for (int row = 0; row < kColourTableRows; ++row)
            Global_YanseYS_2Tou_bilinear[row][i] = static_cast<unsigned char>(255 - (i + row * 17) % 256);
    SmoothChart smooth(2.0);
    cv::Mat src = picture();
    // The plain form's output is the reference both other paths must equal byte for byte.
    const cv::Mat plain = remapped(plainRemap, smooth.chart, src, p.g0, p.g1, p.g2, p.selector);
    EXPECT_EQ(maxDifference(remapped(parallelRemap, smooth.chart, src, p.g0, p.g1, p.g2, p.selector), plain), 0);
    cv::Mat threaded(kChartH, kChartW, CV_8UC3, cv::Scalar(3, 5, 7));
    // The job carries the plain call's arguments in the same order.
    _Get_Part_ImgData_bilinear job{&smooth.chart.chart,
                                   src.data,
                                   static_cast<int>(src.step),
                                   kWholeChart,
                                   threaded.data,
                                   static_cast<int>(threaded.step),
                                   kAtOrigin,
                                   p.g0,
                                   p.g1,
                                   p.g2,
                                   p.selector};
    // The thread procedure runs the job on its own thread and must return nullptr.
    std::thread worker([&job] { EXPECT_EQ(ThreadProc_Get_Part_Img_Multi_Bilinear(&job), nullptr); });
    worker.join();
    EXPECT_EQ(maxDifference(threaded, plain), 0);
}

// Two cases use gains with table setting 0, the other two use table settings 1 and 2 with
// selectors 1 and 0; the final lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(ChartBuildColourRemap, ChartBuildColourRemapForms,
                         ::testing::Values(RemapCase{"BilinearGains", 1, 0, 0.8f, 1.2f, 1.0f, 0},
                                           RemapCase{"NearestGains", 0, 0, 1.3f, 0.7f, 2.5f, 0},
                                           RemapCase{"BilinearTables", 1, 1, 1, 1, 1, 1},
                                           RemapCase{"NearestTables", 0, 2, 1, 1, 1, 0}),
                         [](const ::testing::TestParamInfo<RemapCase>& info) { return info.param.name; });

// A weight byte of 0 gives the pixel itself, as the nearest rule does.
TEST(ChartBuildColourRemap, ZeroWeightsInBilinearModeGiveThePixelItself) {
    SmoothChart smooth(0.5);
    // Each entry's weight byte is cleared, keeping its position and fractions.
    for (int r = 0; r < kChartH; ++r)
        for (int c = 0; c < kChartW; ++c) smooth.chart.at(r, c).weight = 0;
    const cv::Mat src = picture();
    cv::Mat bilinear, nearest;
    {
        RemapSettings settings(1, 0);
        bilinear = remapped(plainRemap, smooth.chart, src, 0.9f, 1, 1);
    }
    // The bilinear settings ended with the braces above, before these nearest ones are made.
    RemapSettings settings(0, 0);
    nearest = remapped(plainRemap, smooth.chart, src, 0.9f, 1, 1);
    // With zero weights the bilinear output equals the nearest output byte for byte, gain 0.9
    // included.
    EXPECT_EQ(maxDifference(bilinear, nearest), 0);
}

// Entries without source, or whose neighbourhood leaves the chart's source
// picture (a damaged chart), leave their pixels; a chart rectangle outside
// the chart writes nothing.
TEST(ChartBuildColourRemap, EntriesOutsideTheSourceAndRectanglesOutsideTheChartWriteNothing) {
    // Six entries in one row probe where bilinear sampling stops.
    RemapSettings settings(1, 0);
    BilinearChart chart(kSrcW, kSrcH, 6, 1);
    // An in-range entry with fractions 3 and 4 must write its pixel.
    chart.set(0, 0, 5, 5, 3, 4);
    chart.set(0, 1, kSrcW - 2, 5, 0, 0);  // last column with a right neighbour
    // Column 159 has no right neighbour, row 119 below it no lower one, and y = -7 and 30000 lie
    // outside; all four keep their pixels.
    chart.set(0, 2, kSrcW - 1, 5, 0, 0);
    chart.set(0, 3, 5, kSrcH - 1, 0, 0);
    chart.set(0, 4, 5, -7, 0, 0);
    chart.set(0, 5, 30000, 30000, 0, 0);
    cv::Mat src = picture();
    const cv::Mat before(1, 6, CV_8UC3, cv::Scalar(3, 5, 7));
    cv::Mat dst = before.clone();
    for (bool parallel : {false, true}) {
        dst = before.clone();
        const ReldRect row{0, 0, 6, 1};
        // The parallel form gets 0 as its final argument; the other call maps positions only,
        // without colour change.
        if (parallel)
            Get_Part_Img_Multi_bilinear_multiCore_2019(&chart.chart, src.data, static_cast<int>(src.step), row,
                                                       dst.data, static_cast<int>(dst.step), kAtOrigin, 1, 1, 1, 0, 0);
        else
            Get_Part_Img_BiLinear_OnlyCordinataMapNoColorChange(&chart.chart, src.data, static_cast<int>(src.step), row,
                                                                dst.data, static_cast<int>(dst.step), kAtOrigin);
        EXPECT_NE(dst.at<cv::Vec3b>(0, 0), before.at<cv::Vec3b>(0, 0));
        // With zero fractions the pixel at column 158 is copied unchanged.
        EXPECT_EQ(dst.at<cv::Vec3b>(0, 1), src.at<cv::Vec3b>(5, kSrcW - 2));
        for (int c = 2; c < 6; ++c) EXPECT_EQ(dst.at<cv::Vec3b>(0, c), before.at<cv::Vec3b>(0, c)) << c;
    }
    dst = before.clone();
    // Rectangles that run past the six-column row, start below its only row, or start at row -1
    // write nothing, not even their part inside the chart.
    for (const ReldRect& outside : {ReldRect{0, 1, 6, 1}, ReldRect{1, 0, 6, 1}, ReldRect{-1, 0, 1, 1}})
        Get_Part_Img_Multi_bilinear(&chart.chart, src.data, static_cast<int>(src.step), outside, dst.data,
                                    static_cast<int>(dst.step), kAtOrigin, 1, 1, 1, 0);
    EXPECT_EQ(maxDifference(dst, before), 0);
}

// 10 x 10 entries, 50 of them without source: the sums of the 50 valid
// pixels are divided by all 100 entries.
TEST(ChartBuildColourRemap, MeansDivideByEveryEntryOfTheRectangle) {
    // Both chart kinds cover 12 x 12 entries, and the means are taken over the inner 10 x 10.
    const cv::Mat src = picture();
    BilinearChart bilinear(kSrcW, kSrcH, 12, 12);
    charttest::NearestChart nearest(kSrcW, kSrcH, 12, 12);
    int64_t sums[3] = {0, 0, 0};
    for (int r = 1; r < 11; ++r)
        for (int c = 1; c < 11; ++c) {
            // Entries with r + c even are skipped, leaving 50 of the 100 without source.
            if ((r + c) % 2 == 0) continue;
            // Positions reach at most x = 31 and y = 23, inside the picture.
            const int x = 3 * c + 1, y = 2 * r + 3;
            bilinear.set(r, c, x, y, 7, 9);
            nearest.set(r, c, x, y);
            for (int ch = 0; ch < 3; ++ch) sums[ch] += src.at<cv::Vec3b>(y, x)[ch];
        }
    const ReldRect rect{1, 1, 10, 10};
    int m[2][3];
    Get_RGB_mean(&bilinear.chart, src.data, rect, &m[0][0], &m[0][1], &m[0][2], static_cast<int>(src.step));
    Get_RGB_mean(&nearest.chart, src.data, rect, &m[1][0], &m[1][1], &m[1][2], 0);  // stride 0: 160 x 3
    // Integer division by 100, the rectangle's entry count, not by the 50 valid entries.
    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(m[k][ch], sums[ch] / 100) << k << " " << ch;

    // A uniform picture: the mean is half its value, the relative mean half
    // the distance to the reference.
    const cv::Mat grey(kSrcH, kSrcW, CV_8UC3, cv::Scalar(100, 60, 20));
    // Relative means use the unsigned difference per channel: |100 - 40| = 60 gives 30, |60 - 80|
    // = 20 gives 10, and 20 - 20 gives 0.
    const int ref[3] = {40, 80, 20};
    Get_RGB_mean(&bilinear.chart, grey.data, rect, &m[0][0], &m[0][1], &m[0][2], 0);
    EXPECT_EQ(m[0][0], 50);
    EXPECT_EQ(m[0][1], 30);
    Get_RGB_mean_releative(&bilinear.chart, grey.data, rect, &m[0][0], &m[0][1], &m[0][2], 0, ref);
    Get_RGB_mean_releative(&nearest.chart, grey.data, rect, &m[1][0], &m[1][1], &m[1][2], 0, ref);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(m[k][0], 30);
        EXPECT_EQ(m[k][1], 10);
        EXPECT_EQ(m[k][2], 0);
    }
}

TEST(ChartBuildColourRemap, MeansOfAnEmptyRectangleAreZero) {
    BilinearChart chart(kSrcW, kSrcH, 4, 4);
    chart.set(0, 0, 3, 3, 0, 0);
    const cv::Mat src(kSrcH, kSrcW, CV_8UC3, cv::Scalar::all(90));
    const int ref[3] = {0, 0, 0};
    // Width 0, height 0 and negative width each count as empty.
    for (const ReldRect& empty : {ReldRect{0, 0, 0, 4}, ReldRect{0, 0, 4, 0}, ReldRect{0, 0, -3, 2}}) {
        // Starting at -7 shows each output is written even for an empty rectangle.
        int m[3] = {-7, -7, -7};
        Get_RGB_mean(&chart.chart, src.data, empty, &m[0], &m[1], &m[2], 0);
        EXPECT_EQ(m[0] | m[1] | m[2], 0);
        m[0] = m[1] = m[2] = -7;
        Get_RGB_mean_releative(&chart.chart, src.data, empty, &m[0], &m[1], &m[2], 0, ref);
        EXPECT_EQ(m[0] | m[1] | m[2], 0);
    }
    // Entries of a rectangle beyond the chart count as without source.
    int m[3];
    // An 8 x 2 rectangle on a 4 x 4 chart holds 16 entries; only (0, 0) has a source, so the mean
    // is 90 / 16 = 5.
    Get_RGB_mean(&chart.chart, src.data, ReldRect{0, 0, 8, 2}, &m[0], &m[1], &m[2], 0);
    EXPECT_EQ(m[0], 90 / 16);
}

TEST(ChartBuildColourRemap, ToneRefinementsDrawTheirLinesAndRefuseDegenerateCounts) {
    unsigned char base[256];
    // The base table is trunc(3i / 4), so lut[200] = 150 and lut[186] = 139.
    for (int i = 0; i < 256; ++i) base[i] = static_cast<unsigned char>(i * 3 / 4);
    unsigned char lut[256];
    std::memcpy(lut, base, 256);
    refine_LUT_2Duan(lut, 56, 0);  // from lut[200] = 150 up to 255
    EXPECT_EQ(std::memcmp(lut, base, 200), 0);
    // The refined part is a straight line from (200, 150) to (255, 255), checked within one level.
    for (int i = 200; i < 256; ++i) EXPECT_NEAR(lut[i], (i - 200) / 55.0 * 105 + 150, 1) << i;
    EXPECT_GE(lut[255], 254);

    std::memcpy(lut, base, 256);
    // e = 256 - 30 = 226 and s = 226 - 40 = 186; the line runs from (186, 139) to (226, 226), and
    // above e the table becomes the identity.
    refine_LUT_3Duan(lut, 40, 30, 0);  // s = 186, e = 226
    EXPECT_EQ(std::memcmp(lut, base, 186), 0);
    for (int i = 226 + 1; i < 256; ++i) EXPECT_EQ(lut[i], i);
    for (int i = 186; i <= 226; ++i) EXPECT_NEAR(lut[i], (i - 186) / 40.0 * (226 - 139) + 139, 1) << i;

    // Counts -5, 0, 1, 257 and 100000 leave the table untouched.
    for (int n : {-5, 0, 1, 257, 100000}) {
        std::memcpy(lut, base, 256);
        refine_LUT_2Duan(lut, n, 0);
        EXPECT_EQ(std::memcmp(lut, base, 256), 0) << n;
    }
    // e = s (a = 0), e = 255 (b = 1), s below 0, e beyond the table.
    for (const auto& ab : {std::pair<int, int>{0, 30}, {10, 1}, {200, 100}, {10, 0}, {10, -5}}) {
        std::memcpy(lut, base, 256);
        // Pairs (a, b) give e = 256 - b and s = e - a: (200, 100) puts s at -44, while (10, 0) and
        // (10, -5) put e at 256 and 261.
        refine_LUT_3Duan(lut, ab.first, ab.second, 0);
        EXPECT_EQ(std::memcmp(lut, base, 256), 0) << ab.first << " " << ab.second;
    }
}

// remap_reld against a lookup in the test; positions beyond the source,
// negative or not a number leave their pixels.
TEST(ChartBuildColourRemap, RemapReldCopiesPositionsInsideTheSourceOnly) {
    cv::Mat src = picture();
    cv::Mat dst(20, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat before = dst.clone();
    cv::Mat mapX(20, 30, CV_32F), mapY(20, 30, CV_32F);
    cv::RNG rng(11);
    // Positions are spread three pixels beyond each side, so many fall outside the source.
    rng.fill(mapX, cv::RNG::UNIFORM, -3, kSrcW + 3);
    rng.fill(mapY, cv::RNG::UNIFORM, -3, kSrcH + 3);
    mapX.at<float>(0, 0) = std::nanf("");
    mapX.at<float>(0, 1) = -0.5f;  // truncates to 0: inside
    mapY.at<float>(0, 1) = 4.9f;
    // x = 160 is one past the last column and must leave its pixel.
    mapX.at<float>(0, 2) = static_cast<float>(kSrcW);
    mapY.at<float>(0, 2) = 3;
    // The headers and CvMat maps wrap the Mats' pixel data, so remap_reld's writes land in dst.
    IplImage srcImage = MAT2IPLIMAGEHEADER(src), dstImage = MAT2IPLIMAGEHEADER(dst);
    CvMat x = cvMat(mapX.rows, mapX.cols, CV_32FC1, mapX.data), y = cvMat(mapY.rows, mapY.cols, CV_32FC1, mapY.data);
    remap_reld(&srcImage, &dstImage, &x, &y);
    int mismatches = 0;
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c) {
            const float fx = mapX.at<float>(r, c), fy = mapY.at<float>(r, c);
            // Truncation toward zero maps (-1, 0) to column 0, so the inside rule is fx > -1 and
            // fx < 160; NaN fails every comparison and counts as outside.
            const bool inside = fx > -1 && fx < kSrcW && fy > -1 && fy < kSrcH;
            const cv::Vec3b want =
                inside ? src.at<cv::Vec3b>(static_cast<int>(fy), static_cast<int>(fx)) : before.at<cv::Vec3b>(r, c);
            mismatches += dst.at<cv::Vec3b>(r, c) != want;
        }
    EXPECT_EQ(mismatches, 0);
    // Entry (0, 1) reads row trunc(4.9) = 4, column 0.
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 1), src.at<cv::Vec3b>(4, 0));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 2), before.at<cv::Vec3b>(0, 2));

    // Maps smaller than the destination, or not float, are refused.
    cv::Mat fresh = before.clone();
    IplImage freshImage = MAT2IPLIMAGEHEADER(fresh);
    // A 10-row map over a 20-row destination is refused, as is the integer map below, so fresh
    // stays as it was.
    CvMat small = cvMat(10, 30, CV_32FC1, mapX.data);
    remap_reld(&srcImage, &freshImage, &small, &y);
    cv::Mat ints(20, 30, CV_32S, cv::Scalar(1));
    CvMat intMap = cvMat(20, 30, CV_32SC1, ints.data);
    remap_reld(&srcImage, &freshImage, &x, &intMap);
    EXPECT_EQ(maxDifference(fresh, before), 0);
}

TEST(ChartBuildColourRemap, BlockCopyThreadJobCopiesItsRectangle) {
    cv::Mat src = picture();
    cv::Mat dst(50, 60, CV_8UC3, cv::Scalar::all(9));
    // The copy needs no chart; the source rectangle is top 7, left 11, 20 x 15, placed at top 30,
    // left 25.
    _Get_Part_ImgData_bilinear job{nullptr,
                                   src.data,
                                   static_cast<int>(src.step),
                                   ReldRect{7, 11, 20, 15},
                                   dst.data,
                                   static_cast<int>(dst.step),
                                   ReldRect{30, 25, 0, 0},
                                   1,
                                   1,
                                   1,
                                   0};
    std::thread worker([&job] { EXPECT_EQ(ThreadProc_copy_Part_Img__Bilinear(&job), nullptr); });
    worker.join();
    EXPECT_EQ(maxDifference(dst(cv::Rect(25, 30, 20, 15)), src(cv::Rect(11, 7, 20, 15))), 0);
    cv::Mat rest = dst.clone();
    rest(cv::Rect(25, 30, 20, 15)).setTo(cv::Scalar::all(9));
    // Each channel of each pixel outside the copied block must still be 9.
    EXPECT_EQ(cv::countNonZero(rest.reshape(1) != 9), 0);
}

TEST(ChartBuildColourRemap, LowMemoryJobElementStartsEmptyAndReleasesItsResult) {
    // The element starts with an empty result and null image and folder pointers.
    auto element = std::make_unique<_limit_op_jiasu_ele>();
    EXPECT_TRUE(element->result.empty());
    EXPECT_EQ(element->imgA, nullptr);
    EXPECT_EQ(element->flowFolder, nullptr);
    const cv::Mat strip(8, 8, CV_8UC3, cv::Scalar::all(1));
    element->result = strip;
    // Assigning the strip shares its buffer, raising the count to 2; destroying the element drops
    // its reference.
    EXPECT_EQ(strip.u->refcount, 2);
    element.reset();
    EXPECT_EQ(strip.u->refcount, 1);
}

}  // namespace
