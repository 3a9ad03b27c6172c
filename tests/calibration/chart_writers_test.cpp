// Chart files of a calibration: the binary pair and the text forms of the
// charts, the seam alignment file and its reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calibration/alignment_file.h"
#include "calibration/calibration_folders.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/working_folder.h"
#include "tests/tables/chart_fixtures.h"

namespace {

namespace fs = std::filesystem;
using charttest::BilinearChart;
using charttest::NearestChart;

// File names are appended to kFolder directly, so it must end with a path separator.
const std::string kFolder = PW_CYLINDER_CALIBRATION_FOLDER;
// The first line of every text chart ends with CR LF. The four sizes and then the entry values
// follow, one per line.
const std::string kTitle = "width_origin height_origin width_out,height_out Data\r\n";

// Reads bytes rather than text lines, so the CR LF endings and a missing final line end are
// compared exactly.
std::string fileText(const std::string& path) {
    const pwtest::Bytes bytes = pwtest::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Sorted, so comparisons do not depend on the order the directory lists its entries.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The calibration folder of the fixed tree, in a scratch working folder.
class CalibChartFilesWriters : public ::testing::Test {
protected:
    // working is a member, so it is constructed before SetUp runs, and the folder is created
    // inside the scratch working folder.
    void SetUp() override { fs::create_directories(kFolder); }
    pwtest::ScopedWorkingFolder working;
};

// A nearest chart with a source-less entry among positions that fill all
// 16 bits, as the independent builder describes it.
pwtest::TestChart sampleChart() {
    // Cells (0, 2) and (1, 1) are not set, and the extreme positions 1919 and 1079 sit beside
    // small ones.
    pwtest::TestChart chart = pwtest::emptyTestChart(1920, 1080, 3, 2);
    chart.at(0, 0) = {0, 0};
    chart.at(0, 1) = {1919, 1079};
    chart.at(1, 0) = {517, 33};
    chart.at(1, 2) = {4, 1078};
    return chart;
}

// Copies every cell, including the unset ones, so both charts hold the same table.
void fillNearest(const pwtest::TestChart& from, NearestChart* to) {
    for (int r = 0; r < from.height; ++r)
        for (int c = 0; c < from.width; ++c) to->set(r, c, from.at(r, c).x, from.at(r, c).y);
}

TEST_F(CalibChartFilesWriters, BinaryPairHasTheFormatsBytesAndReadsBack) {
    const pwtest::TestChart expected = sampleChart();
    NearestChart chart(expected.srcWidth, expected.srcHeight, expected.width, expected.height);
    fillNearest(expected, &chart);
    // Index 4 names the files YSChart004. false asks for the binary pair without the text form, as
    // checked below.
    CCalibration_r::write_chartDlg(&chart.chart, kFolder.c_str(), 4, false);

    EXPECT_EQ(pwtest::readFileBytes(kFolder + "YSChart004.hdr"), pwtest::chartHeaderBytes(expected));
    EXPECT_EQ(pwtest::readFileBytes(kFolder + "YSChart004.raw"),
              pwtest::chartDataBytes(pwtest::TestChartForm::kNearest, expected));
    EXPECT_FALSE(fs::exists(kFolder + "YSChart004.txt"));

    _FinalChart_t back{};
    // A return of 0 means the chart was read. The table is then compared byte for byte over all 3
    // x 2 entries.
    ASSERT_EQ(read_pfinalChart(&back, kFolder.c_str(), 4), 0);
    EXPECT_EQ(back.width_origin, 1920);
    EXPECT_EQ(back.height_out, 2);
    EXPECT_EQ(std::memcmp(back.entries, chart.chart.entries, 3 * 2 * kNearestEntryBytes), 0);
    FreefinalChart(&back, 1);
}

// Each of the 2 entries with no source gives two -1 lines, and the last value has no CR LF. The
// binary pair is still written next to the text.
TEST_F(CalibChartFilesWriters, NearestTextOfEmptyEntriesEndsWithoutLineEnd) {
    NearestChart chart(640, 480, 2, 1);
    CCalibration_r::write_chartDlg(&chart.chart, kFolder.c_str(), 0, true);
    EXPECT_EQ(fileText(kFolder + "YSChart000.txt"), kTitle + "640\r\n480\r\n2\r\n1\r\n-1\r\n-1\r\n-1\r\n-1");
    EXPECT_TRUE(fs::exists(kFolder + "YSChart000.hdr"));
    EXPECT_TRUE(fs::exists(kFolder + "YSChart000.raw"));
}

// A bare table of shorts: 3 x 1 entries are six values, and -1 is written signed.
TEST_F(CalibChartFilesWriters, NearestTextOfBareTableHoldsSignedValues) {
    const short table[] = {1919, 1079, -1, -1, 0, 7};
    CCalibration_r::WriteTxt_YS(table, kFolder.c_str(), 12, 1920, 1080, 3, 1);
    EXPECT_EQ(fileText(kFolder + "YSChart012.txt"),
              kTitle + "1920\r\n1080\r\n3\r\n1\r\n1919\r\n1079\r\n-1\r\n-1\r\n0\r\n7");
}

// Each bilinear entry gives x, y and the fraction byte on separate lines: 5, 7 and 3 * 16 + 9 =
// 57. The unset entry gives -1, -1, 0, and unlike the nearest form, the text ends with a line end.
TEST_F(CalibChartFilesWriters, BilinearTextHasThreeLinesAnEntry) {
    BilinearChart chart(64, 48, 2, 1);
    chart.set(0, 0, 5, 7, 3, 9);  // fraction byte 3 x 16 + 9
    CCalibration_r::WriteTxt_YS(chart.chart.entries, kFolder.c_str(), 1, 64, 48, 2, 1);
    EXPECT_EQ(fileText(kFolder + "YSChart001.txt"), kTitle + "64\r\n48\r\n2\r\n1\r\n5\r\n7\r\n57\r\n-1\r\n-1\r\n0\r\n");
}

// The index is padded to three digits in all three names.
TEST_F(CalibChartFilesWriters, IndexSevenNamesAllThreeFiles) {
    NearestChart chart(64, 48, 2, 2);
    CCalibration_r::write_chartDlg(&chart.chart, kFolder.c_str(), 7, true);
    EXPECT_EQ(namesIn(kFolder), (std::vector<std::string>{"YSChart007.hdr", "YSChart007.raw", "YSChart007.txt"}));
}

// Neither writer creates a missing folder, so the parent still holds only the calibration folder.
TEST_F(CalibChartFilesWriters, MissingFolderLeavesNoFile) {
    NearestChart chart(64, 48, 2, 2);
    CCalibration_r::write_chartDlg(&chart.chart, "../RELDLib/not_there/", 3, true);
    CCalibration_r::WriteTxt_YS(reinterpret_cast<const short*>(chart.chart.entries), "../RELDLib/not_there/", 3, 64, 48,
                                2, 2);
    EXPECT_FALSE(fs::exists("../RELDLib/not_there"));
    EXPECT_TRUE(namesIn("../RELDLib").size() == 1);  // the calibration folder only
}

// A directory with the text file's name makes the text write fail, and the folder then holds only
// that directory: neither .hdr nor .raw is written.
TEST_F(CalibChartFilesWriters, TextThatCannotBeWrittenSuppressesTheBinaryPair) {
    fs::create_directory(kFolder + "YSChart003.txt");  // a folder in the text file's place
    NearestChart chart(64, 48, 2, 2);
    CCalibration_r::write_chartDlg(&chart.chart, kFolder.c_str(), 3, true);
    EXPECT_EQ(namesIn(kFolder), (std::vector<std::string>{"YSChart003.txt"}));
    EXPECT_TRUE(fs::is_directory(kFolder + "YSChart003.txt"));
}

// A null table and a null chart pointer both leave the folder empty.
TEST_F(CalibChartFilesWriters, ChartWithoutTableWritesNothing) {
    _FinalChart_t chart{64, 48, 2, 2, nullptr};
    CCalibration_r::write_chartDlg(&chart, kFolder.c_str(), 0, true);
    CCalibration_r::write_chartDlg(nullptr, kFolder.c_str(), 0, true);
    EXPECT_TRUE(namesIn(kFolder).empty());
}

// A cylinder handle whose element j carries the seam pair (a, b); count
// may exceed the chain.
struct Handle {
    // pano.trans and each element's next pointer point into elements, so they stay valid only
    // while this Handle lives.
    std::vector<perspectiveTrans_t> elements;
    CyclinderPanorama_t pano{};

    // Element j carries seam value a in seams[0][0] and b in seams[1][0], and links to element j +
    // 1. The last element's next is null.
    Handle(const std::vector<std::pair<int, int>>& seams, int count) : elements(seams.size()) {
        for (size_t j = 0; j < seams.size(); ++j) {
            elements[j].seams[0][0] = seams[j].first;
            elements[j].seams[1][0] = seams[j].second;
            elements[j].next = j + 1 < seams.size() ? &elements[j + 1] : nullptr;
        }
        pano.count = count;
        // An empty chain gives a null trans.
        pano.trans = elements.empty() ? nullptr : elements.data();
    }
};

// ring chooses between the ring and strip writers. count becomes pano.count, independent of the
// chain's length.
struct AlignmentCase {
    const char* name;
    bool ring;
    std::vector<std::pair<int, int>> chain;
    int count;
    std::string text;
};

class CalibChartFilesAlignment : public ::testing::TestWithParam<AlignmentCase> {
protected:
    void SetUp() override { fs::create_directories(kFolder); }
    pwtest::ScopedWorkingFolder working;
};

// The writers produce one file per folder, YSChartAligin.txt, checked as exact bytes.
TEST_P(CalibChartFilesAlignment, WritesTwoLinesPerSeamElement) {
    const AlignmentCase& c = GetParam();
    const Handle handle(c.chain, c.count);
    if (c.ring)
        CCalibration_r::writeAliginment360(kFolder.c_str(), &handle.pano);
    else
        CCalibration_r::writeAliginment(kFolder.c_str(), &handle.pano);
    EXPECT_EQ(fileText(kFolder + "YSChartAligin.txt"), c.text);
}

// A strip of n pictures has n - 1 seams (2(n - 1) lines), a ring n; the
// chain's end stops both.
INSTANTIATE_TEST_SUITE_P(
    CalibChartFiles, CalibChartFilesAlignment,
    ::testing::Values(
        AlignmentCase{"StripOfTwo", false, {{300, 12}, {0, 0}}, 2, "300\r\n12\r\n"},
        AlignmentCase{"StripOfFour",
                      false,
                      {{300, 12}, {310, 9}, {290, 20}, {1, 1}},
                      4,
                      "300\r\n12\r\n310\r\n9\r\n290\r\n20\r\n"},
        AlignmentCase{
            "RingOfThree", true, {{300, 12}, {310, 9}, {290, 20}}, 3, "300\r\n12\r\n310\r\n9\r\n290\r\n20\r\n"},
        AlignmentCase{"RingLongerThanItsChain", true, {{300, 12}}, 5, "300\r\n12\r\n"},
        AlignmentCase{"StripOfOne", false, {{300, 12}}, 1, ""}),
    [](const ::testing::TestParamInfo<AlignmentCase>& info) { return std::string(info.param.name); });

// The file reads 300, 0, 12, -4 (after a bare LF) and 9 with no line end. The 0 and -4 are dropped
// and the other values replace the 42. Two values make one strip seam, so two cameras. Four values
// make two ring seams, so two cameras.
TEST(CalibChartFilesAlignmentReader, DropsValuesBelowOneAndCountsCameras) {
    pwtest::ScopedWorkingFolder working;
    fs::create_directories(kFolder);
    pwtest::writeFileBytes(kFolder + "YSChartAligin.txt", pwtest::Bytes{'3', '0', '0', '\r', '\n', '0', '\r', '\n', '1',
                                                                        '2', '\r', '\n', '-', '4', '\n', '9'});
    std::vector<int> seams{42};
    ASSERT_TRUE(readChartAlignment(kFolder.c_str(), &seams));
    EXPECT_EQ(seams, (std::vector<int>{300, 12, 9}));
    EXPECT_EQ(stripCameraCount({300, 12}), 2);
    EXPECT_EQ(ringCameraCount({300, 12, 9, 4}), 2);
}

// A chain of 2 with count 3 gives a strip of three cameras: the writer's four values read back as
// two seams.
TEST(CalibChartFilesAlignmentReader, ReadsWhatTheStripWriterWrote) {
    pwtest::ScopedWorkingFolder working;
    fs::create_directories(kFolder);
    const Handle handle({{300, 12}, {310, 9}}, 3);
    CCalibration_r::writeAliginment(kFolder.c_str(), &handle.pano);
    std::vector<int> seams;
    ASSERT_TRUE(readChartAlignment(kFolder.c_str(), &seams));
    EXPECT_EQ(seams, (std::vector<int>{300, 12, 310, 9}));
    EXPECT_EQ(stripCameraCount(seams), 3);
}

// Without the file, the reader returns false and leaves the list as it was.
TEST(CalibChartFilesAlignmentReader, MissingFileLeavesTheListAlone) {
    pwtest::ScopedWorkingFolder working;
    std::vector<int> seams{42};
    EXPECT_FALSE(readChartAlignment(kFolder.c_str(), &seams));
    EXPECT_EQ(seams, std::vector<int>{42});
}

// The 180-degree cut of the cylinder set keeps nothing: the folder stays as
// it was, whole, damaged or without charts.
TEST(CalibChartFilesAlignmentReader, CylinderCutWritesNothing) {
    // The cut runs with no folder, with chart 1 missing, with both charts present, and with chart
    // 1's raw file cut to 7 bytes.
    pwtest::ScopedWorkingFolder working;
    CCalibration_r::Cyc180SensorShunRotate90();  // no folder at all
    fs::create_directories(kFolder);
    pwtest::writeFileBytes(kFolder + "YSChartAligin.txt", pwtest::Bytes{'4', '0', '\n', '3', '0', '\n'});
    pwtest::ChartFolderBuilder builder(kFolder);
    pwtest::TestChart chart = pwtest::emptyTestChart(64, 48, 80, 10);
    // The chart is 80 wide over a 64-wide source, so x wraps with c % 64 and stays inside the
    // source.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 80; ++c) chart.at(r, c) = {c % 64, r};
    builder.chart(pwtest::TestChartForm::kNearest, 0, chart);
    const std::vector<std::string> before = namesIn(kFolder);
    CCalibration_r::Cyc180SensorShunRotate90();  // camera 1 missing
    builder.chart(pwtest::TestChartForm::kNearest, 1, chart);
    CCalibration_r::Cyc180SensorShunRotate90();
    builder.file("YSChart001.raw", pwtest::Bytes(7, 0xFF));
    CCalibration_r::Cyc180SensorShunRotate90();
    // The folder grew only by the two files the builder wrote for chart 1, so none of the cut's
    // runs created a file.
    EXPECT_EQ(namesIn(kFolder).size(), before.size() + 2);
}

}  // namespace
