// Zenith fusion of the four-lens rig: the plane join of the two top views,
// the strip join into the panorama's top rows (in memory and on the
// low-memory temp panorama), and the plain 50/50 join of the same geometry.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/array_image.h"
#include "imagecore/debug_folders.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/stitch_handles.h"
#include "testsupport/temp_dir.h"
#include "testsupport/working_folder.h"
#include "testsupport/picture_difference.h"

namespace {

// A smooth, textured picture the flow can lock onto.
cv::Mat texture(int rows, int cols, int seed) {
    // The picture is seeded, so equal seeds give equal pictures across tests. Uniform noise over
    // 0..255 in each channel is blurred with a 9x9 kernel and sigma 2, so neighbouring pixels
    // correlate and the pattern has structure to match.
    cv::Mat noise(rows, cols, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(9, 9), 2.0);
    return smooth;
}

using pwtest::largestDifference;

// A top chart that takes the view from a picture with a one-pixel border:
// view pixel (c, r) is picture pixel (c + 1, r + 1).
struct IdentityChart {
    // One entry per view pixel, stored row by row at index r * cols + c. The chart holds
    // entries.data(), so entries must not be resized after construction.
    std::vector<_Int16_2_uint8> entries;
    _FinalChartXiShuAndZuoBiao_t chart{};

    // The size_t cast comes before the multiply, so cols * rows is not computed in int.
    IdentityChart(int cols, int rows) : entries(static_cast<size_t>(cols) * rows) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                entries[static_cast<size_t>(r) * cols + c] = {static_cast<int16_t>(c + 1), static_cast<int16_t>(r + 1),
                                                              0, 0};
        // The chart describes the bordered picture, cols + 2 by rows + 2, and a view of cols by
        // rows. A copy of an IdentityChart would still point at the original's entries.
        chart = {cols + 2, rows + 2, cols, rows, entries.data()};
    }
};

// A zenith record over two identity top charts and a plane picture of 2R
// columns and the views' rows, filled with 7 so untouched pixels show.
struct PlaneRecord {
    IdentityChart chart0;
    IdentityChart chart1;
    cv::Mat plane;
    _ForDingBu2MuPinjie rec{};

    // Both charts cover 2 * halfSize columns, the width of the plane. For example,
    // PlaneRecord(1000, 100, 60, 32) makes 2000-column charts and a 32 x 2000 plane.
    PlaneRecord(int halfSize, int halfBand, int margin, int rows)
        : chart0(2 * halfSize, rows),
          chart1(2 * halfSize, rows),
          plane(rows, 2 * halfSize, CV_8UC3, cv::Scalar::all(7)) {
        rec.cameraCount = 2;
        rec.planeHalfSize = halfSize;
        rec.seamHalfBand = halfBand;
        rec.seamMargin = margin;
        // rec copies the chart structs, but they point into chart0 and chart1. rec is therefore
        // usable only while this PlaneRecord lives, and a copied PlaneRecord would point at the
        // old entries.
        rec.topCharts[0] = chart0.chart;
        rec.topCharts[1] = chart1.chart;
        rec.planeImage = &plane;
    }
};

// The view inside a picture with a one-pixel border.
cv::Mat bordered(const cv::Mat& view) {
    cv::Mat picture;
    // BORDER_REPLICATE pads one pixel on every side by repeating the edge. The result is (rows +
    // 2) x (cols + 2), and its pixel (c + 1, r + 1) equals view pixel (c, r), as IdentityChart
    // expects.
    cv::copyMakeBorder(view, picture, 1, 1, 1, 1, cv::BORDER_REPLICATE);
    return picture;
}

// The pictures go in by data pointer and byte stride; step is cast to int. The call's result is
// not checked: the tests judge it only by what lands in the plane.
void fusePlane(PlaneRecord& r, cv::Mat& picture0, cv::Mat& picture1) {
    unsigned char* pictures[2] = {picture0.data, picture1.data};
    int strides[2] = {static_cast<int>(picture0.step), static_cast<int>(picture1.step)};
    ForK4DingBuFusion(pictures, strides, &r.rec, 0, nullptr);
}

// view1 is the scene brightened by 3. With R = 1000, band 100 and margin 60, the fused zone is
// 1000 ± (100 + 60), which is columns [840, 1160). Columns to its left must equal view 0 exactly
// and columns to its right view 1. The limit of 6 allows the shift of 3 plus blending.
TEST(ZenithLowMemoryPlane, LeftFromViewZeroBandFusedRightFromViewOne) {
    const cv::Mat scene = texture(32, 2000, 1);
    cv::Mat view1 = scene + cv::Scalar::all(3);
    cv::Mat picture0 = bordered(scene);
    cv::Mat picture1 = bordered(view1);
    PlaneRecord r(1000, 100, 60, 32);
    fusePlane(r, picture0, picture1);
    EXPECT_EQ(largestDifference(r.plane.colRange(0, 840), scene.colRange(0, 840)), 0);
    EXPECT_EQ(largestDifference(r.plane.colRange(1160, 2000), view1.colRange(1160, 2000)), 0);
    // The band joins the two views of one scene: it stays within their difference.
    EXPECT_LE(largestDifference(r.plane.colRange(840, 1160), scene.colRange(840, 1160)), 6);
}

// Each case spoils one field of an otherwise valid record. The plane starts filled with 7, so
// finding no pixel other than 7 proves the call wrote nothing.
TEST(ZenithLowMemoryPlane, RecordsItCannotFillLeaveThePlane) {
    struct Case {
        const char* what;
        void (*spoil)(PlaneRecord&);
    };
    // For the last two cases: halfSize 101 asks for 202 columns while the charts and plane have
    // 200, and margin 200 plus half band 10 reaches past the half size of 100.
    const Case cases[] = {
        {"three lenses", [](PlaneRecord& r) { r.rec.cameraCount = 3; }},
        {"charts of different sizes", [](PlaneRecord& r) { r.rec.topCharts[1].height_out -= 1; }},
        {"plane narrower than 2R", [](PlaneRecord& r) { r.rec.planeHalfSize += 1; }},
        {"no plane picture", [](PlaneRecord& r) { r.rec.planeImage = nullptr; }},
        {"band wider than the plane", [](PlaneRecord& r) { r.rec.seamMargin = 200; }},
    };
    const cv::Mat scene = texture(16, 200, 2);
    // One bordered picture serves as both views. The cases differ only in their spoiled field.
    cv::Mat picture = bordered(scene);
    for (const Case& c : cases) {
        PlaneRecord r(100, 10, 10, 16);
        c.spoil(r);
        fusePlane(r, picture, picture);
        // reshape(1) turns the three channels into one, so countNonZero can count the channel
        // values that differ from 7.
        EXPECT_EQ(cv::countNonZero(r.plane.reshape(1) != 7), 0) << c.what;
    }
}

// A panorama and a top strip that shows its top rows, slightly brighter.
struct StripCase {
    cv::Mat pano;
    cv::Mat strip;
    _ForDingBu2MuPinjie rec{};

    // strip is the top stripRows of the panorama plus 2, computed into a separate Mat. Writing
    // into pano later leaves strip unchanged, so the tests can compare against it.
    StripCase(int span, int stripRows, int panoRows, int cols) : pano(texture(panoRows, cols, 3)) {
        strip = pano.rowRange(0, stripRows) + cv::Scalar::all(2);
        rec.angleSpan2 = span;
        rec.cameraCount = 2;
    }
};

// 296 is 600 − 2 × 152, the strip rows minus twice s2, and 752 is 600 + 152. So strip rows [0,
// 296) are copied exactly, rows [296, 752) are mixed within 6 of the old panorama, and rows [752,
// 800) stay as they were.
TEST(ZenithLowMemoryStrip, ReplacesExactlyTheBandRowsAndKeepsTheStripAbove) {
    StripCase c(60, 600, 800, 64);
    const cv::Mat before = c.pano.clone();
    ForK4DingBuFusionWithBigImg(c.strip, c.pano, &c.rec);
    // e = 76, s2 = 152, d = 296: rows [0, 752) are replaced.
    EXPECT_EQ(largestDifference(c.pano.rowRange(0, 296), c.strip.rowRange(0, 296)), 0);
    EXPECT_EQ(largestDifference(c.pano.rowRange(752, 800), before.rowRange(752, 800)), 0);
    // Shows the pass did write: some replaced row differs from the old panorama.
    EXPECT_GT(largestDifference(c.pano.rowRange(0, 752), before.rowRange(0, 752)), 0);
    EXPECT_LE(largestDifference(c.pano.rowRange(296, 752), before.rowRange(296, 752)), 6);
}

// The first case has 751 rows, one short of the 752 that W + s2 needs. The others are a strip 8
// columns wider than the panorama and three lenses. In each case the panorama must stay byte for
// byte as before.
TEST(ZenithLowMemoryStrip, StripsThePanoramaCannotHoldLeaveIt) {
    struct Case {
        const char* what;
        int stripRows, panoRows, stripCols, panoCols, lenses;
    };
    const Case cases[] = {
        {"fewer panorama rows than W + s2", 600, 751, 64, 64, 2},
        {"strip wider than the panorama", 600, 800, 72, 64, 2},
        {"three top lenses", 600, 800, 64, 64, 3},
    };
    for (const Case& k : cases) {
        cv::Mat pano = texture(k.panoRows, k.panoCols, 4);
        const cv::Mat before = pano.clone();
        const cv::Mat strip = texture(k.stripRows, k.stripCols, 5);
        _ForDingBu2MuPinjie rec{};
        rec.angleSpan2 = 60;
        rec.cameraCount = k.lenses;
        ForK4DingBuFusionWithBigImg(strip, pano, &rec);
        EXPECT_EQ(largestDifference(pano, before), 0) << k.what;
    }
}

class ZenithLowMemoryTempPanorama : public ::testing::Test {
protected:
    // SetUp hands the temp folder to the low-memory core. TearDown hands it an empty path, so the
    // next test starts without this folder.
    void SetUp() override { OfferAFolderForProgramUse_LIMITMEMORYcore(dir_.folder().c_str()); }
    void TearDown() override { OfferAFolderForProgramUse_LIMITMEMORYcore(""); }

    pwtest::TempDir dir_;
};

using Buffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

// The low-memory pass runs first, on the stored copy of the panorama, because the in-memory pass
// then overwrites c.pano. The buffer it returns is 800 x 64 with three channels, is released with
// std::free, and must match the in-memory result exactly.
TEST_F(ZenithLowMemoryTempPanorama, EqualsTheInMemoryPass) {
    StripCase c(60, 600, 800, 64);
    WriteFinalImage_LIMITMEMORY(c.pano.data, c.pano.cols, c.pano.rows);
    Buffer out(ForK4DingBuFusionWithBigImg_LIMITMEMORY(c.strip, 800, 64, &c.rec, 0, nullptr), &std::free);
    ASSERT_NE(out, nullptr);
    ForK4DingBuFusionWithBigImg(c.strip, c.pano, &c.rec);
    EXPECT_EQ(largestDifference(cv::Mat(800, 64, CV_8UC3, out.get()), c.pano), 0);
}

// The first call comes before any panorama is written. After the write, a height of 700 that does
// not match the stored 800, a null record, and three lenses must each give null.
TEST_F(ZenithLowMemoryTempPanorama, MissingOrRefusedPanoramaGivesNull) {
    StripCase c(60, 600, 800, 64);
    EXPECT_EQ(ForK4DingBuFusionWithBigImg_LIMITMEMORY(c.strip, 800, 64, &c.rec, 0, nullptr), nullptr);
    WriteFinalImage_LIMITMEMORY(c.pano.data, c.pano.cols, c.pano.rows);
    EXPECT_EQ(ForK4DingBuFusionWithBigImg_LIMITMEMORY(c.strip, 700, 64, &c.rec, 0, nullptr), nullptr);
    EXPECT_EQ(ForK4DingBuFusionWithBigImg_LIMITMEMORY(c.strip, 800, 64, nullptr, 0, nullptr), nullptr);
    c.rec.cameraCount = 3;
    EXPECT_EQ(ForK4DingBuFusionWithBigImg_LIMITMEMORY(c.strip, 800, 64, &c.rec, 0, nullptr), nullptr);
}

// The debug switch for one test, set back on every path.
class DebugSwitch {
public:
    // The value is restored in the destructor, so it also comes back when a failed ASSERT leaves
    // the test early.
    explicit DebugSwitch(int value) : saved_(ReldDPAnalyze) { ReldDPAnalyze = value; }
    ~DebugSwitch() { ReldDPAnalyze = saved_; }

private:
    int saved_;
};

// Returns file names only, in directory order. A missing folder gives an empty list instead of an
// exception.
std::vector<std::string> fusionDebugFiles() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(kFusionDebugFolder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(kFusionDebugFolder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Small sizes run both the plane pass and the strip pass, so debug output from each can appear.
void runBothPasses() {
    const cv::Mat scene = texture(16, 200, 6);
    cv::Mat picture = bordered(scene);
    PlaneRecord r(100, 10, 10, 16);
    fusePlane(r, picture, picture);
    StripCase c(60, 600, 800, 32);
    ForK4DingBuFusionWithBigImg(c.strip, c.pano, &c.rec);
}

TEST(ZenithLowMemoryDebug, SwitchOffWritesNothing) {
    const pwtest::ScopedWorkingFolder folder;
    // The folder is created first, so an empty listing means nothing was written rather than that
    // the folder was missing.
    std::filesystem::create_directories(kFusionDebugFolder);
    const DebugSwitch off(0);
    runBothPasses();
    EXPECT_TRUE(fusionDebugFiles().empty());
}

TEST(ZenithLowMemoryDebug, SwitchOnWritesTheViewsPlaneBandsAndTexts) {
    const pwtest::ScopedWorkingFolder folder;
    std::filesystem::create_directories(kFusionDebugFolder);
    const DebugSwitch on(1);
    // Seven named files must be present. The total of 8 allows exactly one further file.
    runBothPasses();
    const std::vector<std::string> names = fusionDebugFiles();
    for (const char* name : {"Ding00.jpg", "Ding01.jpg", "DingbuHe.jpg", "GL_left.jpg", "GL_righ.jpg",
                             "(\xB6\xA5\xB2\xBF"
                             "1)\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt",
                             "(\xB6\xA5\xB2\xBF"
                             "2)\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(names.size(), 8u);
}

std::string stripAlignmentText() {
    const std::string path = std::string(kFusionDebugFolder) +
                             "(\xB6\xA5\xB2\xBF"
                             "2)\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt";
    // Reading in binary mode keeps the \r\n of the text unchanged, so it can be compared byte for
    // byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ZenithLowMemoryDebug, ShiftAndOverlapOfLongAndShortStrips) {
    const pwtest::ScopedWorkingFolder folder;
    std::filesystem::create_directories(kFusionDebugFolder);
    const DebugSwitch on(1);
    struct Case {
        int span, stripRows, panoRows;
        const char* text;
    };
    const Case cases[] = {
        {60, 600, 800, "shift:  152 \r\nchonghequyu:  152"},
        // F = 8, W = 40: e = 5 -> 8, 2e = 16; 0.6 x 24 = 14.4 < 16, so s2 = 14 -> 16; d = 8.
        {8, 40, 80, "shift:  16 \r\nchonghequyu:  16"},
    };
    for (const Case& k : cases) {
        StripCase c(k.span, k.stripRows, k.panoRows, 48);
        const cv::Mat before = c.pano.clone();
        ForK4DingBuFusionWithBigImg(c.strip, c.pano, &c.rec);
        EXPECT_EQ(stripAlignmentText(), k.text);
        // Kept rows are the strip rows minus 2 × s2: 600 − 304 = 296, and 40 − 32 = 8.
        const int kept = k.stripRows - (k.span == 60 ? 304 : 32);
        // The replaced zone ends at strip rows plus s2: 600 + 152 = 752, and 40 + 16 = 56.
        const int replaced = k.span == 60 ? 752 : 56;
        EXPECT_EQ(largestDifference(c.pano.rowRange(0, kept), c.strip.rowRange(0, kept)), 0) << k.span;
        // The debug line 3 rows above the replaced zone's end shows it ends there.
        EXPECT_GT(
            largestDifference(c.pano.rowRange(replaced - 3, replaced - 2), before.rowRange(replaced - 3, replaced - 2)),
            0);
        EXPECT_EQ(largestDifference(c.pano.rowRange(replaced, k.panoRows), before.rowRange(replaced, k.panoRows)), 0);
    }
}

TEST(ZenithLowMemoryAverage, EqualsAddWeightedBetweenThePlainCopies) {
    cv::Mat a = texture(12, 30, 7);
    cv::Mat b = texture(12, 30, 8);
    cv::Mat out;
    // a and b are 30 columns each. Shift 10 and overlap 20 give 10 + 30 = 40 columns: a's first 10
    // columns, then a's columns [10, 30) averaged with b's [0, 20), then b's last 10 columns.
    Ave_shift_chonghe_sameAsOpticalFlow(a, b, 10, 20, out);
    ASSERT_EQ(out.size(), cv::Size(40, 12));
    cv::Mat middle;
    cv::addWeighted(a.colRange(10, 30), 0.5, b.colRange(0, 20), 0.5, 0.0, middle);
    EXPECT_EQ(largestDifference(out.colRange(0, 10), a.colRange(0, 10)), 0);
    EXPECT_EQ(largestDifference(out.colRange(10, 30), middle), 0);
    EXPECT_EQ(largestDifference(out.colRange(30, 40), b.colRange(20, 30)), 0);

    cv::Mat untouched;
    // Shift 20 plus overlap 20 needs 40 columns of a, which has 30, and the output stays empty.
    Ave_shift_chonghe_sameAsOpticalFlow(a, b, 20, 20, untouched);
    EXPECT_TRUE(untouched.empty());
}

}  // namespace
