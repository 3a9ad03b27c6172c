// Chart analysis tools for a hardware remapper, on chart folders written by
// the independent chart-folder builder.
#include "tables/chart_tools_api.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tables/chart_files.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::ChartFolderBuilder;
using pwtest::TempDir;
using pwtest::TestChart;
using pwtest::TestChartForm;

// Chart index given both to the builder and to every library call; the library finds a chart only
// under the index it was written with.
constexpr int kIndex = 2;

// Every output pixel reads the source pixel at the same place.
TestChart identityChart(int width, int height) {
    // The arguments are the source width and height, then the output width and height; here the
    // two sizes are equal.
    TestChart chart = pwtest::emptyTestChart(width, height, width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) chart.at(r, c) = {c, r};
    return chart;
}

// The nearest chart record of a test chart, as the library holds it.
struct ChartRecord {
    // The x and y values are interleaved as 16-bit values, and the cast wraps a negative x of an
    // empty entry modulo 65536.
    std::vector<uint16_t> entries;
    // Points into entries, so a ChartRecord must not be copied or moved after construction: the
    // copy's pointer would still reach the original vector.
    _FinalChart_t chart{};

    explicit ChartRecord(const TestChart& t) {
        for (const pwtest::TestChartEntry& e : t.entries) {
            entries.push_back(static_cast<uint16_t>(e.x));
            entries.push_back(static_cast<uint16_t>(e.y));
        }
        chart = {t.srcWidth, t.srcHeight, t.width, t.height, entries.data()};
    }
};

// A forward chart freed when it goes.
struct ForwardChart {
    _FinalChart_ZhengXiang_t chart{};
    // std::free on a null entries pointer does nothing, so a refused build needs no special case
    // here.
    ~ForwardChart() { std::free(chart.entries); }
    // Indexed by source position across the source width. For example, with an 8-wide source,
    // source (3, 4) is entry 35.
    const _ZhengXiangEntry& at(int x, int y) const { return chart.entries[y * chart.width_origin + x]; }
};

class PeripheralRemapperTools : public testing::Test {
protected:
    void write(const TestChart& chart) const {
        // Writes the nearest-form chart into this test's folder under kIndex, where every library
        // call below looks for it.
        ChartFolderBuilder(tmp_.path()).chart(TestChartForm::kNearest, kIndex, chart);
    }
    // Ends with a separator, so file names such as ShiYonglv.bmp are appended directly; path() is
    // the same folder without it.
    std::string folder() const { return tmp_.folder(); }

    // A fixture member, so each test starts from its own empty folder.
    TempDir tmp_;
};

TEST_F(PeripheralRemapperTools, MaxWriteCountsTheReadersOfTheBusiestSourcePixel) {
    TestChart chart = identityChart(8, 6);
    chart.at(0, 0) = chart.at(5, 7) = chart.at(1, 4) = {2, 3};  // with (3, 2) itself: four readers
    write(chart);
    // Source (2, 3) is read by four outputs, the most of any source pixel.
    EXPECT_EQ(FPGA_Get_Max_Write(folder().c_str(), kIndex), 4);

    // One byte per source pixel, row = source y, holding how many outputs read it.
    const cv::Mat counts = cv::imread(folder() + "ShiYonglv.bmp", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(counts.type(), CV_8UC1);
    ASSERT_EQ(counts.size(), cv::Size(8, 6));
    cv::Mat expected(6, 8, CV_8UC1, cv::Scalar(1));
    expected.at<uint8_t>(3, 2) = 4;
    // The sources whose only reader was redirected now have no reader.
    expected.at<uint8_t>(0, 0) = expected.at<uint8_t>(5, 7) = expected.at<uint8_t>(1, 4) = 0;
    EXPECT_EQ(cv::countNonZero(counts != expected), 0);
}

TEST_F(PeripheralRemapperTools, MaxWriteCountsBeyondTwoHundredFiftyFive) {
    TestChart chart = pwtest::emptyTestChart(4, 4, 20, 15);
    // All 20 × 15 = 300 outputs read source (1, 2).
    for (pwtest::TestChartEntry& e : chart.entries) e = {1, 2};
    write(chart);
    // The return value holds the full count of 300, while the picture below saturates at 255.
    EXPECT_EQ(FPGA_Get_Max_Write(folder().c_str(), kIndex), 300);
    const cv::Mat counts = cv::imread(folder() + "ShiYonglv.bmp", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.at<uint8_t>(2, 1), 255);
    // Every other source pixel has no reader, so only one byte is non-zero.
    EXPECT_EQ(cv::countNonZero(counts), 1);
}

TEST_F(PeripheralRemapperTools, SourcesOutsideTheSourcePictureAreLeftOut) {
    TestChart chart = identityChart(4, 4);
    chart.at(0, 1) = {4, 0};  // one column past the source
    chart.at(0, 2) = {0, 4};  // one row past
    chart.at(0, 3) = {30000, 1};
    write(chart);
    // Out-of-range sources count for nobody, and the remaining identity entries give each source
    // at most one reader.
    EXPECT_EQ(FPGA_Get_Max_Write(folder().c_str(), kIndex), 1);

    const ChartRecord record(chart);
    ForwardChart fwd;
    FPGA_MakeZhengXiangYS_Chart(&record.chart, &fwd.chart);
    ASSERT_NE(fwd.chart.entries, nullptr);
    // 0xFFFF marks a source pixel that no output reads.
    EXPECT_EQ(fwd.at(1, 0).column, 0xFFFF) << "source (1, 0) lost its only reader";
}

// The shift applied to every entry, and the expected column and row figures.
struct DiffCase {
    int dx, dy;
    int expectColumns, expectRows;
};

// Lets gtest print a failing case by its shift.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << "shift " << c.dx << "," << c.dy; }

class PeripheralRemapperDiff : public testing::TestWithParam<DiffCase> {};

TEST_P(PeripheralRemapperDiff, MaxDiffIsTheLargestJumpOfEitherAxis) {
    const DiffCase c = GetParam();
    TempDir tmp;
    TestChart chart = pwtest::emptyTestChart(16, 16, 10, 8);
    for (int r = 0; r < 8; ++r)
        for (int col = 0; col < 10; ++col)
            if (col + c.dx >= 0 && r + c.dy >= 0) chart.at(r, col) = {col + c.dx, r + c.dy};
    ChartFolderBuilder(tmp.path()).chart(TestChartForm::kNearest, kIndex, chart);
    // Axis 1 gives the column figure. Both 0 and 7 give the row figure, and the folder is accepted
    // with or without its trailing separator.
    EXPECT_EQ(FPGA_Get_Max_Diff(tmp.folder().c_str(), kIndex, 1), c.expectColumns);
    EXPECT_EQ(FPGA_Get_Max_Diff(tmp.folder().c_str(), kIndex, 0), c.expectRows);
    EXPECT_EQ(FPGA_Get_Max_Diff(tmp.path().c_str(), kIndex, 7), c.expectRows) << "folder without separator";
}

INSTANTIATE_TEST_SUITE_P(PeripheralShifts, PeripheralRemapperDiff,
                         testing::Values(DiffCase{0, 0, 0, 0}, DiffCase{3, -2, 3, 2}, DiffCase{-5, 6, 5, 6}));

TEST_F(PeripheralRemapperTools, ForwardChartKeepsTheFirstReaderAndFlagsItsNeighbours) {
    TestChart chart = pwtest::emptyTestChart(8, 8, 10, 10);
    chart.at(5, 5) = {3, 4};  // the first reader in output order
    chart.at(5, 6) = {3, 4};  // right of it: 0x01
    chart.at(6, 5) = {3, 4};  // below it: 0x04
    chart.at(2, 2) = {6, 6};
    chart.at(3, 3) = {6, 6};  // below right: 0x02
    chart.at(3, 1) = {6, 6};  // below left: 0x08
    chart.at(2, 4) = {6, 6};  // two columns away: no flag
    const ChartRecord record(chart);
    ForwardChart fwd;
    FPGA_MakeZhengXiangYS_Chart(&record.chart, &fwd.chart);
    ASSERT_NE(fwd.chart.entries, nullptr);
    // The forward chart is sized by the source (origin) and records the output size alongside it.
    EXPECT_EQ(fwd.chart.width_origin, 8);
    EXPECT_EQ(fwd.chart.height_origin, 8);
    EXPECT_EQ(fwd.chart.width_out, 10);
    EXPECT_EQ(fwd.chart.height_out, 10);

    // For each source, column and row give the first reader in row-major output order.
    EXPECT_EQ(fwd.at(3, 4).column, 5);
    EXPECT_EQ(fwd.at(3, 4).row, 5);
    // Flags mark further readers next to that first one. Here they mean right 0x01, below-right
    // 0x02, below 0x04 and below-left 0x08.
    EXPECT_EQ(fwd.at(3, 4).flags, 0x01 | 0x04);
    EXPECT_EQ(fwd.at(6, 6).column, 2);
    EXPECT_EQ(fwd.at(6, 6).row, 2);
    EXPECT_EQ(fwd.at(6, 6).flags, 0x02 | 0x08);
    // Sources without readers hold 0xFFFF in both coordinates and no flags.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (!(x == 3 && y == 4) && !(x == 6 && y == 6)) {
                EXPECT_EQ(fwd.at(x, y).column, 0xFFFF);
                EXPECT_EQ(fwd.at(x, y).row, 0xFFFF);
                EXPECT_EQ(fwd.at(x, y).flags, 0);
            }
}

TEST_F(PeripheralRemapperTools, ForwardChartRefusesOutputsItsCoordinatesCannotHold) {
    std::vector<uint16_t> entries(2 * 65536, 0);
    // An output 65536 columns wide, over a 4 × 4 source.
    const _FinalChart_t chart = {4, 4, 65536, 1, entries.data()};
    _ZhengXiangEntry old{};
    _FinalChart_ZhengXiang_t fwd{};
    // Pre-set to a stack object so the test sees the call replace it with null. ForwardChart is
    // not used because it would free this address.
    fwd.entries = &old;
    FPGA_MakeZhengXiangYS_Chart(&chart, &fwd);
    EXPECT_EQ(fwd.entries, nullptr);
    // The sizes are still filled in when the entries are refused.
    EXPECT_EQ(fwd.width_out, 65536);
}

TEST_F(PeripheralRemapperTools, ForwardRenderingCopiesEachSourcePixelToItsFirstReader) {
    cv::Mat source(6, 8, CV_8UC3);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            source.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(30 * c), uchar(40 * r), uchar(7 + c + r));
    ASSERT_TRUE(cv::imwrite(folder() + "source.png", source));
    TestChart chart = pwtest::emptyTestChart(8, 6, 5, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            if ((r + c) % 3 != 0) chart.at(r, c) = {(c * 3 + r) % 8, (r * 2 + c) % 6};
    write(chart);

    // Reference: walk the chart in output order; a source pixel goes to its
    // first reader only.
    cv::Mat expected = cv::Mat::zeros(4, 5, CV_8UC3);
    // One flag per 8 × 6 source pixel, at y * 8 + x.
    std::vector<bool> taken(48, false);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            const pwtest::TestChartEntry& e = chart.at(r, c);
            // Empty entries and sources already given to an earlier output stay black.
            if (e.x < 0 || taken[e.y * 8 + e.x]) continue;
            taken[e.y * 8 + e.x] = true;
            expected.at<cv::Vec3b>(r, c) = source.at<cv::Vec3b>(e.y, e.x);
        }

    // Returns an IplImage owned by the caller and released below with cvReleaseImage.
    IplImage* rendered = CreateImageZhengXiangYS((folder() + "source.png").c_str(), folder().c_str(), kIndex);
    ASSERT_NE(rendered, nullptr);
    // Shares the image data, so the comparison must come before the release.
    const cv::Mat got = cv::cvarrToMat(rendered);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
    cvReleaseImage(&rendered);
}

TEST_F(PeripheralRemapperTools, ForwardRenderingRefusesAPictureOfAnotherSize) {
    write(identityChart(8, 6));
    // 5 rows against the chart's 6-row source.
    ASSERT_TRUE(cv::imwrite(folder() + "small.png", cv::Mat(5, 8, CV_8UC3, cv::Scalar::all(9))));
    EXPECT_EQ(CreateImageZhengXiangYS((folder() + "small.png").c_str(), folder().c_str(), kIndex), nullptr);
    // An unreadable picture is refused the same way.
    EXPECT_EQ(CreateImageZhengXiangYS((folder() + "missing.png").c_str(), folder().c_str(), kIndex), nullptr);
}

TEST_F(PeripheralRemapperTools, AMissingChartGivesTheReadersCode) {
    // An empty folder reports the missing header, and no picture is rendered.
    EXPECT_EQ(FPGA_Get_Max_Write(folder().c_str(), kIndex), kChartHeaderMissing);
    EXPECT_EQ(FPGA_Get_Max_Diff(folder().c_str(), kIndex, 1), kChartHeaderMissing);
    ASSERT_TRUE(cv::imwrite(folder() + "source.png", cv::Mat(6, 8, CV_8UC3, cv::Scalar::all(9))));
    EXPECT_EQ(CreateImageZhengXiangYS((folder() + "source.png").c_str(), folder().c_str(), kIndex), nullptr);

    const TestChart chart = identityChart(8, 6);
    ChartFolderBuilder(tmp_.path())
        .file(pwtest::chartFileName(TestChartForm::kNearest, kIndex, false), pwtest::chartHeaderBytes(chart));
    EXPECT_EQ(FPGA_Get_Max_Write(folder().c_str(), kIndex), kChartDataMissing);
    EXPECT_EQ(FPGA_Get_Max_Diff(folder().c_str(), kIndex, 0), kChartDataMissing);
    EXPECT_EQ(CreateImageZhengXiangYS((folder() + "source.png").c_str(), folder().c_str(), kIndex), nullptr);
    // A failing count writes no count picture.
    EXPECT_FALSE(std::ifstream(folder() + "ShiYonglv.bmp").good()) << "count picture written";
}

}  // namespace
