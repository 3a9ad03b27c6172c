// Trimming of the five-lens rig's chart sets: the spreading of lost rows
// and columns, the panorama-width losses and the whole routine over the
// fixed folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "calibration/calibration_folders.h"
#include "calibration/five_lens_trimming.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/working_folder.h"
#include "tests/tables/chart_fixtures.h"

namespace {

namespace fs = std::filesystem;

struct SpreadCase {
    int size, lost, margin;
    std::vector<int> lines;
};

class CalibChartFilesTrimSpread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(CalibChartFilesTrimSpread, SpreadsLostLines) {
    const SpreadCase& c = GetParam();
    EXPECT_EQ(spreadLostLines(c.size, c.lost, c.margin), c.lines);
}

// A single lost line is the middle one of the spread range.
INSTANTIATE_TEST_SUITE_P(CalibChartFiles, CalibChartFilesTrimSpread,
                         ::testing::Values(SpreadCase{745, 1, 49, {372}}, SpreadCase{1736, 1, 24, {868}},
                                           SpreadCase{200, 3, 49, {49, 100, 151}},
                                           SpreadCase{1736, 8, 24, {24, 265, 506, 747, 988, 1229, 1470, 1712}},
                                           SpreadCase{200, 0, 49, {}}, SpreadCase{200, -2, 49, {}}));

struct LossCase {
    const char* name;
    std::vector<int> heights;
    bool ok;
    std::vector<int> losses;
};

class CalibChartFilesTrimLosses : public ::testing::TestWithParam<LossCase> {};

TEST_P(CalibChartFilesTrimLosses, LeavesThePanoramaAt3456) {
    const LossCase& c = GetParam();
    std::vector<int> losses;
    ASSERT_EQ(panoramaRowLosses(c.heights, &losses), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(losses, c.losses);
    const int width = std::accumulate(c.heights.begin(), c.heights.end(), 0) - 48 * 5 -
                      std::accumulate(losses.begin(), losses.end(), 0);
    EXPECT_EQ(width, std::min(3456, std::accumulate(c.heights.begin(), c.heights.end(), 0) - 240));
}

// Excess 64: d = 64 / 5 + 1 = 13, rounded up to 16, the last loses 0.
// Excess 33: d = 8, the last loses exactly one row. Excess 1: d = 8 and the
// last would lose -31.
INSTANTIATE_TEST_SUITE_P(CalibChartFiles, CalibChartFilesTrimLosses,
                         ::testing::Values(LossCase{"NotWider", {80, 80, 80, 80, 80}, true, {0, 0, 0, 0, 0}},
                                           LossCase{"Exactly3456", {739, 739, 739, 739, 740}, true, {0, 0, 0, 0, 0}},
                                           LossCase{"Excess64", {752, 752, 752, 752, 752}, true, {16, 16, 16, 16, 0}},
                                           LossCase{"LastLosesOne", {746, 746, 746, 746, 745}, true, {8, 8, 8, 8, 1}},
                                           LossCase{"LastShareBelowZero", {739, 739, 739, 739, 741}, false, {}}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// Five nearest or bilinear charts of the rig: each pointing at (column,
// row) of a large source, cut by seam values into bands of 85 columns.
constexpr int kChartWidth = 200, kLensSrcWidth = 256, kLensSrcHeight = 2000;
const std::vector<int> kSeams = {86, 50, 86, 50, 86, 50, 86, 50, 86, 50};

pwtest::TestChart rigChart(int height) {
    pwtest::TestChart chart = pwtest::emptyTestChart(kLensSrcWidth, kLensSrcHeight, kChartWidth, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < kChartWidth; ++c) chart.at(r, c) = {c + 1, r + 1, c % 16, r % 16};
    return chart;
}

std::string alignmentText(const std::vector<int>& seams) {
    std::string text;
    for (int v : seams) text += std::to_string(v) + "\r\n";
    return text;
}

// The rig's folders in a scratch working folder; run() writes the chart
// set of the given height and seams and runs the routine.
class CalibChartFilesTrimRig : public ::testing::TestWithParam<pwtest::TestChartForm> {
protected:
    bool nearest() const { return GetParam() == pwtest::TestChartForm::kNearest; }
    std::string inFolder() const { return nearest() ? PW_FIVE_LENS_FOLDER : PW_FIVE_LENS_BILINEAR_FOLDER; }
    std::string outFolder() const {
        return nearest() ? PW_FIVE_LENS_NEAREST_TEXT_FOLDER : PW_FIVE_LENS_BILINEAR_TEXT_FOLDER;
    }

    void prepare(int height, const std::vector<int>& seams) {
        fs::create_directories(inFolder());
        fs::create_directories(outFolder());
        pwtest::ChartFolderBuilder builder(inFolder());
        const std::string text = alignmentText(seams);
        builder.file("YSChartAligin.txt", pwtest::Bytes(text.begin(), text.end()));
        for (int k = 0; k < 5; ++k) builder.chart(GetParam(), k, rigChart(height));
    }

    void trim() const {
        if (nearest())
            CCalibration_r::Fish360SensorShunRotate90_ZuiJinLin();
        else
            CCalibration_r::Fish360SensorShunRotate90_ShuanXianXing();
    }

    void run(int height, const std::vector<int>& seams) {
        prepare(height, seams);
        trim();
    }

    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outFolder())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The lines of a written text chart.
    std::vector<std::string> lines(int k) const {
        char name[32];
        std::snprintf(name, sizeof name, "YSChart%03d.txt", k);
        const pwtest::Bytes bytes = pwtest::readFileBytes(outFolder() + name);
        std::vector<std::string> out(1);
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                out.emplace_back();
            } else if (bytes[i] != '\r') {
                out.back().push_back(static_cast<char>(bytes[i]));
            }
        }
        return out;
    }

    pwtest::ScopedWorkingFolder working;
};

// 1739 rows lose 3 (to 1736), bands of 85 columns lose 5 (to 80); turned,
// the charts are 1736 wide and lose 8 columns, spread, to 1728; the
// panorama (5 x 80 - 240) needs no rows taken.
TEST_P(CalibChartFilesTrimRig, WritesFiveTextChartsOf1728Columns) {
    run(1739, kSeams);
    ASSERT_EQ(written(), (std::vector<std::string>{"YSChart000.txt", "YSChart001.txt", "YSChart002.txt",
                                                   "YSChart003.txt", "YSChart004.txt"}));
    for (int k = 0; k < 5; ++k) {
        const std::vector<std::string> text = lines(k);
        ASSERT_GT(text.size(), 5u);
        EXPECT_EQ(text[1], std::to_string(kLensSrcHeight));  // the source turned too
        EXPECT_EQ(text[2], std::to_string(kLensSrcWidth));
        EXPECT_EQ(text[3], "1728");
        EXPECT_EQ(text[4], "80");
        const size_t valuesPerEntry = nearest() ? 2 : 3;
        EXPECT_EQ(text.size() - 5 - (nearest() ? 0 : 1), 1728u * 80u * valuesPerEntry);
    }
}

TEST_P(CalibChartFilesTrimRig, CameraCountOtherThanFiveWritesNothing) {
    run(1739, std::vector<int>(kSeams.begin(), kSeams.end() - 2));
    EXPECT_TRUE(written().empty());
}

TEST_P(CalibChartFilesTrimRig, ZeroSeamLinesAreDroppedBeforeCounting) {
    std::vector<int> seams = kSeams;
    seams.insert(seams.begin() + 3, {0, 0});  // six "cameras" unless the zeros go
    run(1739, seams);
    EXPECT_EQ(written().size(), 5u);
}

TEST_P(CalibChartFilesTrimRig, WidthBelow1728WritesNothing) {
    run(1720, kSeams);
    EXPECT_TRUE(written().empty());
}

TEST_P(CalibChartFilesTrimRig, MissingOrShortChartWritesNothing) {
    prepare(1739, kSeams);
    fs::remove(inFolder() + pwtest::chartFileName(GetParam(), 4, false));
    trim();
    EXPECT_TRUE(written().empty());
    pwtest::ChartFolderBuilder(inFolder()).file(pwtest::chartFileName(GetParam(), 2, true), pwtest::Bytes(9, 0));
    trim();
    EXPECT_TRUE(written().empty());
}

TEST_P(CalibChartFilesTrimRig, MissingAlignmentWritesNothing) {
    prepare(1739, kSeams);
    fs::remove(inFolder() + "YSChartAligin.txt");
    trim();
    EXPECT_TRUE(written().empty());
}

INSTANTIATE_TEST_SUITE_P(CalibChartFiles, CalibChartFilesTrimRig,
                         ::testing::Values(pwtest::TestChartForm::kNearest, pwtest::TestChartForm::kBilinear),
                         [](const ::testing::TestParamInfo<pwtest::TestChartForm>& info) {
                             return std::string(info.param == pwtest::TestChartForm::kNearest ? "Nearest" : "Bilinear");
                         });

// The set trimmed in memory: bands 760 wide (to multiples of 8 already)
// make a panorama of 3560, 104 too wide: every chart but the last loses 24
// rows, the last 8.
TEST(CalibChartFilesTrimSet, PanoramaTooWideLosesRowsSpread) {
    const std::vector<int> seams = {761, 50, 761, 50, 761, 50, 761, 50, 761, 50};
    std::vector<charttest::NearestChart*> owned;
    std::vector<_FinalChart_t> charts;
    for (int k = 0; k < 5; ++k) {
        owned.push_back(new charttest::NearestChart(kLensSrcWidth, kLensSrcHeight, 900, 1728));
        for (int r = 0; r < 1728; ++r)
            for (int c = 0; c < 900; ++c) owned.back()->set(r, c, c % kLensSrcWidth, r);
        charts.push_back(owned.back()->chart);
    }
    std::vector<_FinalChart_t> trimmed;
    ASSERT_TRUE(trimFiveLensSet(seams, charts.data(), &trimmed));
    ASSERT_EQ(trimmed.size(), 5u);
    std::vector<int> heights;
    for (const _FinalChart_t& chart : trimmed) {
        EXPECT_EQ(chart.width_out, 1728);
        heights.push_back(chart.height_out);
    }
    EXPECT_EQ(heights, (std::vector<int>{736, 736, 736, 736, 752}));
    FreefinalChart(trimmed.data(), 5);
    for (auto* chart : owned) delete chart;
}

}  // namespace
