// Stored values of the calibration tools: point-pair slots, int arrays,
// pair membership and the two-channel 16-bit storage check.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "calibration/calibration_folders.h"
#include "tables/calibration_r.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/working_folder.h"

namespace {

namespace fs = std::filesystem;

// Slot n is the file kSlots followed by "n.xml". Every slot path here is built by plain
// concatenation, so the existence check after writing slot 3 expects the writer to use this same
// prefix.
const std::string kSlots = PW_POINT_PAIR_FOLDER;

// Puts the characters of text into the file as raw bytes, with no terminator added. It is used to
// plant hand-made and damaged files.
void writeText(const std::string& path, const std::string& text) {
    pwtest::writeFileBytes(path, pwtest::Bytes(text.begin(), text.end()));
}

// Fixture with fixed sample data. The points use fractions such as 1.5, 2.25 and 1919.75 that a
// float holds exactly, so the round-trip tests can compare with plain equality.
class CalibChartFilesPointPairs : public ::testing::Test {
protected:
    // SetUp runs after the members are constructed, so the slot folder is created once the
    // working-folder member is already in place.
    void SetUp() override { fs::create_directories(kSlots); }
    pwtest::ScopedWorkingFolder working;
    const std::vector<cv::Point2f> left{{1.5f, 2.25f}, {100.f, -3.f}, {0.f, 1919.75f}};
    const std::vector<cv::Point2f> right{{11.5f, 12.25f}, {110.f, 7.f}, {10.f, 1909.5f}};
    // Mixes large, small and tiny terms (640.5, -0.003, 2e-7). A zero infinity-norm difference
    // after reading then shows that every double came back unchanged.
    const cv::Mat homography = (cv::Mat_<double>(3, 3) << 1.01, 0.02, 640.5, -0.003, 0.99, 3.25, 1e-6, 2e-7, 1.0);
};

// Full round trip through slot 3. The write creates 3.xml and the read returns true. Both point
// lists then compare equal element by element, and the matrix comes back as CV_64F with no element
// differing.
TEST_F(CalibChartFilesPointPairs, SlotReadsBackEqual) {
    CCalibration_r::Senior_WriteFileStorage(3, left, right, homography);
    ASSERT_TRUE(fs::exists(kSlots + "3.xml"));
    std::vector<cv::Point2f> l, r;
    cv::Mat h;
    ASSERT_TRUE(CCalibration_r::Senior_ReadFileStorage(3, l, r, h));
    EXPECT_EQ(l, left);
    EXPECT_EQ(r, right);
    ASSERT_EQ(h.type(), CV_64F);
    EXPECT_EQ(cv::norm(h, homography, cv::NORM_INF), 0);
}

// The file is a plain OpenCV storage file: OpenCV reads the three keys.
TEST_F(CalibChartFilesPointPairs, SlotIsAnOpenCvStorageFile) {
    // Points are stored as an N×2 CV_32F matrix with one row per point. Three points give
    // cv::Size(2, 3), because Size is (width, height). Element (2, 1) is the y of the third point,
    // 1919.75.
    CCalibration_r::Senior_WriteFileStorage(1, left, right, homography);
    cv::FileStorage storage(kSlots + "1.xml", cv::FileStorage::READ);
    ASSERT_TRUE(storage.isOpened());
    cv::Mat l, h;
    storage["left"] >> l;
    storage["homo"] >> h;
    ASSERT_EQ(l.type(), CV_32F);
    ASSERT_EQ(l.size(), cv::Size(2, 3));
    EXPECT_EQ(l.at<float>(2, 1), 1919.75f);
    EXPECT_EQ(cv::norm(h, homography, cv::NORM_INF), 0);
}

// Only the left list is passed; right and homography are null. Reading slot 8 still succeeds, and
// the missing keys clear the prefilled r and the identity h to empty instead of leaving them as
// they were.
TEST_F(CalibChartFilesPointPairs, OnlyGivenKeysAreWrittenAndMissingOnesReadEmpty) {
    const std::string path = kSlots + "8.xml";
    CCalibration_r::WriteFileStorage(path.c_str(), &left, nullptr, nullptr);
    std::vector<cv::Point2f> l, r{{9.f, 9.f}};
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    ASSERT_TRUE(CCalibration_r::Senior_ReadFileStorage(8, l, r, h));
    EXPECT_EQ(l, left);
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(h.empty());
}

// An empty left list clears the prefilled l, an empty Mat reads back empty, and the right list
// keeps infinity and extreme magnitudes. Point2f comparison uses ==, under which -0.f equals 0.f,
// so the sign of zero is not checked here.
TEST_F(CalibChartFilesPointPairs, EmptyListsAndSpecialValuesReadBack) {
    const std::vector<cv::Point2f> odd{{std::numeric_limits<float>::infinity(), -0.f}, {1e-30f, -1e30f}};
    CCalibration_r::Senior_WriteFileStorage(0, {}, odd, cv::Mat());
    std::vector<cv::Point2f> l{{1.f, 1.f}}, r;
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    ASSERT_TRUE(CCalibration_r::Senior_ReadFileStorage(0, l, r, h));
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(r, odd);
    EXPECT_TRUE(h.empty());
}

// One damaged slot: name becomes the instance's test name, and contents is the text planted as
// slot 5.
struct DamageCase {
    const char* name;
    std::string contents;  // empty name: the slot is not written
};

class CalibChartFilesDamagedSlots : public ::testing::TestWithParam<DamageCase> {
protected:
    void SetUp() override { fs::create_directories(kSlots); }
    pwtest::ScopedWorkingFolder working;
};

// Every damaged or absent slot must make the read return false. All three outputs must stay
// exactly as they came in, so a failed read leaves no partial result behind.
TEST_P(CalibChartFilesDamagedSlots, ReadsAsMissingWithArgumentsUntouched) {
    // The check is on contents, not on name. Empty contents leave 5.xml absent, which is the
    // NeverWritten case.
    if (!GetParam().contents.empty()) writeText(kSlots + "5.xml", GetParam().contents);
    std::vector<cv::Point2f> l{{1.f, 2.f}}, r{{3.f, 4.f}};
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    EXPECT_FALSE(CCalibration_r::Senior_ReadFileStorage(5, l, r, h));
    EXPECT_EQ(l, (std::vector<cv::Point2f>{{1.f, 2.f}}));
    EXPECT_EQ(r, (std::vector<cv::Point2f>{{3.f, 4.f}}));
    EXPECT_EQ(cv::norm(h, cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF), 0);
}

// kHead and kTail wrap elements into an OpenCV XML storage document.
const std::string kHead = "<?xml version=\"1.0\"?>\n<opencv_storage>\n";
const std::string kTail = "</opencv_storage>\n";

// Builds an opencv-matrix element from raw text for rows, cols, dt and data. A case can therefore
// declare a size or type that disagrees with the data it holds.
std::string matrixXml(const std::string& key, const std::string& rows, const std::string& cols, const std::string& dt,
                      const std::string& data) {
    return "<" + key + " type_id=\"opencv-matrix\"><rows>" + rows + "</rows><cols>" + cols + "</cols><dt>" + dt +
           "</dt><data>" + data + "</data></" + key + ">\n";
}

// In NotXml the length 11 takes the ten escaped bytes plus the literal's closing NUL. The oversize
// case declares 100000 × 100000 = 10^10 values but holds two. PointsOfOneColumn is 2×1 rather than
// N×2, PointsAsText puts plain text under righ, and UnknownElementType uses dt q. The lambda names
// each instance after its case, so names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    CalibChartFiles, CalibChartFilesDamagedSlots,
    ::testing::Values(DamageCase{"NeverWritten", ""}, DamageCase{"NotXml", std::string("\x01\x02garbage\xff", 11)},
                      DamageCase{"Truncated", kHead + "<left type_id=\"opencv-matrix\"><rows>3</rows><co"},
                      DamageCase{"DeclaresMoreValuesThanItHolds",
                                 kHead + matrixXml("left", "100000", "100000", "f", "1 2") + kTail},
                      DamageCase{"NegativeRows", kHead + matrixXml("left", "-3", "2", "f", "1 2") + kTail},
                      DamageCase{"PointsOfOneColumn", kHead + matrixXml("left", "2", "1", "f", "1 2") + kTail},
                      DamageCase{"PointsAsText", kHead + "<righ>hello</righ>\n" + kTail},
                      DamageCase{"UnknownElementType", kHead + matrixXml("homo", "1", "2", "q", "1 2") + kTail}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// pointArray2Mat yields one CV_32F row per point, x then y, so (1, 0) is the second point's x,
// 3.5. Mat2pointArray replaces the prefilled output. A 3×1 matrix is not N×2 and leaves the output
// empty, and an empty list converts to an empty Mat.
TEST(CalibChartFilesPointMatrices, PointsAndMatricesConvertBothWays) {
    const std::vector<cv::Point2f> points{{1.f, 2.f}, {3.5f, -4.f}};
    const cv::Mat m = CCalibration_r::pointArray2Mat(points);
    ASSERT_EQ(m.type(), CV_32F);
    ASSERT_EQ(m.size(), cv::Size(2, 2));
    EXPECT_EQ(m.at<float>(1, 0), 3.5f);
    std::vector<cv::Point2f> back{{7.f, 7.f}};
    CCalibration_r::Mat2pointArray(back, m);
    EXPECT_EQ(back, points);
    CCalibration_r::Mat2pointArray(back, cv::Mat(3, 1, CV_32F, cv::Scalar(1)));  // not a point list
    EXPECT_TRUE(back.empty());
    EXPECT_TRUE(CCalibration_r::pointArray2Mat({}).empty());
}

class CalibChartFilesIntArrays : public ::testing::Test {
protected:
    pwtest::ScopedWorkingFolder working;
};

// Two CRLF lines are read into a five-slot array. The first two slots get 7 and -3, and the other
// three are set to 0 rather than kept at 9. The trailing carriage returns do not disturb the
// numbers.
TEST_F(CalibChartFilesIntArrays, ShortFileFillsTheRestWithZero) {
    writeText("values.txt", "7\r\n-3\r\n");
    int values[5] = {9, 9, 9, 9, 9};
    ASSERT_TRUE(CCalibration_r::readIntArray("values.txt", values, 5));
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{7, -3, 0, 0, 0}));
}

TEST_F(CalibChartFilesIntArrays, WrittenLinesEndInCrLfAndReadBack) {
    // INT_MIN is spelled -2147483647 - 1 because the literal 2147483648 does not fit in int.
    const int values[] = {0, -2147483647 - 1, 2147483647, 42};
    CCalibration_r::writeIntArray("array.txt", values, 4);
    const pwtest::Bytes bytes = pwtest::readFileBytes("array.txt");
    // Each value is written in decimal and ends in CR LF, the extremes included.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0\r\n-2147483648\r\n2147483647\r\n42\r\n");
    int back[4] = {};
    ASSERT_TRUE(CCalibration_r::readIntArray("array.txt", back, 4));
    EXPECT_EQ(std::vector<int>(back, back + 4), std::vector<int>(values, values + 4));
}

// Lines read as by atoi: blanks and a sign, digits up to the first other
// character, 0 for nothing readable; values beyond int are clamped.
TEST_F(CalibChartFilesIntArrays, LinesReadAsByAtoi) {
    // Tracing the six lines: "  12abc" gives 12 and "+5" gives 5. "x" gives 0, and the empty
    // fourth line gives 0 while still taking a slot. The two eleven-digit values clamp to INT_MAX
    // and INT_MIN.
    writeText("odd.txt", "  12abc\n+5\r\nx\n\n99999999999\n-99999999999\n");
    int values[6] = {};
    ASSERT_TRUE(CCalibration_r::readIntArray("odd.txt", values, 6));
    EXPECT_EQ(std::vector<int>(values, values + 6), (std::vector<int>{12, 5, 0, 0, 2147483647, -2147483647 - 1}));
}

// A null path, a negative count and an absent file each give false, and values[0] stays 4. A null
// array with count 0 is accepted. writeIntArray returns nothing, so its null-path and
// negative-count calls are checked only by returning and, for the latter, by no file appearing.
TEST_F(CalibChartFilesIntArrays, BadArgumentsAndMissingFileGiveFalse) {
    writeText("values.txt", "1\n");
    int values[2] = {4, 4};
    EXPECT_FALSE(CCalibration_r::readIntArray(nullptr, values, 2));
    EXPECT_FALSE(CCalibration_r::readIntArray("values.txt", values, -1));
    EXPECT_FALSE(CCalibration_r::readIntArray("absent.txt", values, 2));
    EXPECT_EQ(values[0], 4);
    EXPECT_TRUE(CCalibration_r::readIntArray("values.txt", nullptr, 0));
    CCalibration_r::writeIntArray(nullptr, values, 2);
    CCalibration_r::writeIntArray("neg.txt", values, -1);
    EXPECT_FALSE(fs::exists("neg.txt"));
}

// A pair matches only an entry equal in both values and in the same order: {3, 6} spans two
// entries and {2, 1} is reversed. Only the first count entries are searched, so count 2 misses {5,
// 6}. Count 0 or a null array never matches.
TEST(CalibChartFilesPairs, MembershipNeedsBothValues) {
    const _ReldPair pairs[] = {{1, 2}, {3, 4}, {5, 6}};
    EXPECT_FALSE(CCalibration_r::Belong2Array({1, 2}, pairs, 0));
    EXPECT_TRUE(CCalibration_r::Belong2Array({3, 4}, pairs, 3));
    EXPECT_FALSE(CCalibration_r::Belong2Array({5, 6}, pairs, 2));  // beyond the count
    EXPECT_FALSE(CCalibration_r::Belong2Array({3, 6}, pairs, 3));
    EXPECT_FALSE(CCalibration_r::Belong2Array({2, 1}, pairs, 3));
    EXPECT_FALSE(CCalibration_r::Belong2Array({1, 2}, nullptr, 3));
}

// TestMat2S writes into PW_SPHERE_RIG_FOLDER, which is created first. The file must hold a 4×4
// CV_16SC2 matrix under Mat2S with every element the same pair.
TEST(CalibChartFilesTwoChannelStorage, TestMatrixReadsBackWithOpenCv) {
    pwtest::ScopedWorkingFolder working;
    fs::create_directories(PW_SPHERE_RIG_FOLDER);
    CCalibration_r::TestMat2S();
    cv::FileStorage storage(std::string(PW_SPHERE_RIG_FOLDER) + "TestSaveMat2s.xml", cv::FileStorage::READ);
    ASSERT_TRUE(storage.isOpened());
    cv::Mat m;
    storage["Mat2S"] >> m;
    ASSERT_EQ(m.type(), CV_16SC2);
    ASSERT_EQ(m.size(), cv::Size(4, 4));
    for (auto it = m.begin<cv::Vec2s>(); it != m.end<cv::Vec2s>(); ++it) EXPECT_EQ(*it, cv::Vec2s(2025, 1127));
}

// readMat2S is called once with no folder and then on four planted files. These are a 2×1 matrix,
// an empty one, one declaring 4000 × 4000 elements with a single value, and text that is not XML.
// The only check is that each call returns.
TEST(CalibChartFilesTwoChannelStorage, ReadingTheExposureStateToleratesAnyFile) {
    pwtest::ScopedWorkingFolder working;
    CCalibration_r::readMat2S();  // no folder
    fs::create_directories(PW_SPHERE_RIG_FOLDER);
    const std::string path = std::string(PW_SPHERE_RIG_FOLDER) + "ExpoSate.xml";
    for (const std::string& contents :
         {kHead + matrixXml("map-0", "2", "1", "2s", "1 2 3 4") + kTail,
          kHead + matrixXml("map-0", "0", "0", "2s", "") + kTail,
          kHead + matrixXml("map-0", "4000", "4000", "2s", "1") + kTail, std::string("<<<")}) {
        writeText(path, contents);
        CCalibration_r::readMat2S();
    }
    SUCCEED();
}

}  // namespace
