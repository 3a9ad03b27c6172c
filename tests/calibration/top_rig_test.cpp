// The one-lens-model and half-picture ring calibrations on crafted lens
// records, and the zenith repair and top key points on crafted chart
// folders and lens pictures.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/calibration_codes.h"
#include "calibration/ring_rig.h"
#include "crafted_rig.h"
#include "imagecore/window.h"
#include "imagecore/zenith_patch.h"
#include "metadata/work_folder.h"
#include "operator_script.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "tables/param_files.h"
#include "testsupport/chart_folder_builder.h"

namespace {

using RigDriver = CraftedRig::RigDriver;

// Returns true as soon as one direct entry of the folder, not its subfolders, has a name beginning
// with "TempBuffer"; rfind with position 0 can only match at the start, so it works as a prefix
// test.
bool holdsPagingFile(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("TempBuffer", 0) == 0) return true;
    return false;
}

// A four-lens crafted rig whose neighbours lie shift columns apart.
struct FourLensRig : CraftedRig {
    // The driver is set before the lens records and the shift match are written, so both are
    // written for the chosen driver; rows and shift can be changed per test, with 100 rows and a
    // shift of -100 by default.
    FourLensRig(RigDriver d, int rows = 100, double shift = -100) : CraftedRig(rows, 4) {
        driver = d;
        writeLenses(true);
        writeShiftMatch(shift);
    }
};

TEST(CalibTopRigStoredMatch, OneLensModelWritesTheSetWithoutWindowsOrPagingFiles) {
    FourLensRig rig(RigDriver::kOneLensModel);
    pwwindow::runScript({});
    // Mode 0 with no pictures uses the match stored in the folder; the empty operator script means
    // any key wait would show up in scriptedKeyWaits below.
    ASSERT_EQ(rig.run(0, true, {}), 0);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
    EXPECT_EQ(rig.progress, 100);
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(rig.folder().c_str(), &head), 0);
    EXPECT_EQ(head.count, 4);
    // Every one of the four charts must keep the lens records' 200 source columns and the rig's
    // 100 rows.
    for (const ChartSize& size : readChartSizes(rig.folder(), 4, true)) {
        EXPECT_EQ(size.srcWidth, 200);
        EXPECT_EQ(size.height, 100);
    }
    EXPECT_FALSE(holdsPagingFile(rig.folder()));
    // Nearest charts page the ring's tables too: nothing of them stays.
    ASSERT_EQ(rig.run(0, true, {}, 0, false), 0);
    EXPECT_EQ(readChartSizes(rig.folder(), 4, false)[3].height, 100);
    EXPECT_FALSE(holdsPagingFile(rig.folder()));
}

TEST(CalibTopRigStoredMatch, RefusalsComeBeforeAnythingIsWritten) {
    for (RigDriver d : {RigDriver::kOneLensModel, RigDriver::kKeepLeft}) {
        FourLensRig rig(d);
        // Both a count above the range and a negative one are refused, for both drivers, before
        // the match file is even looked at.
        EXPECT_EQ(rig.run(0, true, {}, 0, true, 17), kCalibCountOutOfRange);
        EXPECT_EQ(rig.run(0, true, {}, 0, true, -1), kCalibCountOutOfRange);
        rig.writeDoubles("Match.pa", std::vector<double>(25, 0.0));  // 200 bytes of 288
        EXPECT_EQ(rig.run(0, true, {}), kParamFileShort);
        // Once the file is gone, the same call reports that it cannot be opened rather than that
        // it is short, so the two checks can be told apart.
        fs::remove(rig.file("Match.pa"));
        EXPECT_EQ(rig.run(0, true, {}), kParamFileNotOpened);
        expectNoChartSet(rig);
        EXPECT_FALSE(holdsPagingFile(rig.folder()));
    }
}

TEST(CalibTopRigStoredMatch, HeadThatCannotBeWrittenEndsTheCallAndLeavesNoPagingFile) {
    FourLensRig rig(RigDriver::kOneLensModel);
    // A non-empty directory named IF.if stands where the head file must go, so opening it for
    // writing fails and the call has to stop at the head.
    fs::create_directories(rig.file("IF.if/keep"));
    EXPECT_EQ(rig.run(0, true, {}), kHeadWrittenShort);
    // The chart header is written after the head, so it must be absent when the head fails.
    EXPECT_FALSE(pathExists(rig.file("YSChart_B_000.hdr")));
    EXPECT_FALSE(holdsPagingFile(rig.folder()));
}

// The charts' entries, row by row.
std::vector<_Int16_2_uint8> chartEntries(const std::string& folder, int index, int* rows) {
    // Chart index selects which lens's chart is read; the last argument 1 is passed the same way
    // to both the read and the free.
    _FinalChartXiShuAndZuoBiao_t chart{};
    EXPECT_EQ(read_pfinalChart(&chart, folder.c_str(), index, 1), 0);
    *rows = chart.height_out;
    // The entries are copied out before FreefinalChart releases the chart's buffer, and the row
    // count goes back through the pointer.
    std::vector<_Int16_2_uint8> entries(chart.entries, chart.entries + chart.width_out * chart.height_out);
    FreefinalChart(&chart, 1);
    return entries;
}

// 260 rows give enough room to see whether the removed rows are spread over the chart and not
// taken from one end.
TEST(CalibTopRigStoredMatch, HeightConstraintRemovesRowsSpreadOverTheChart) {
    FourLensRig rig(RigDriver::kOneLensModel, 260);
    ASSERT_EQ(rig.run(0, true, {}), 0);
    int fullRows = 0;
    const std::vector<_Int16_2_uint8> full = chartEntries(rig.folder(), 1, &fullRows);
    // The fourth argument of 1 turns on the height constraint; the first run without it gives the
    // full chart to compare against.
    ASSERT_EQ(rig.run(0, true, {}, 1), 0);
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(rig.folder().c_str(), &head), 0);
    // The target height is half the head's width and must be below the full row count, or no rows
    // would be removed.
    const int target = head.width / 2;
    ASSERT_LT(target, fullRows);
    // rowsToThin gives the rows to drop; the first and last must lie at least 10 rows from either
    // edge of the chart.
    const std::vector<int> removed = rowsToThin(fullRows, target);
    EXPECT_GE(removed.front(), 10);
    EXPECT_LE(removed.back(), fullRows - 10);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readChartSizes(rig.folder(), 4, true)[i].height, target);
    int rows = 0;
    const std::vector<_Int16_2_uint8> cut = chartEntries(rig.folder(), 1, &rows);
    // The row width comes from the full chart's entry count divided by its rows, so it is the same
    // width the cut chart must keep.
    const size_t width = full.size() / fullRows;
    int kept = 0;
    // Walking the full rows in order and skipping the removed ones, each kept row must match the
    // next row of the cut chart byte for byte, so the rows that stay keep both their content and
    // their order.
    for (int r = 0; r < fullRows; ++r) {
        if (std::find(removed.begin(), removed.end(), r) != removed.end()) continue;
        EXPECT_EQ(std::memcmp(&cut[kept * width], &full[r * width], width * sizeof(_Int16_2_uint8)), 0) << r;
        ++kept;
    }
    // The count of rows that are not removed must equal the target, so the cut chart holds exactly
    // target rows.
    EXPECT_EQ(kept, target);
}

// Source columns the lens map keeps on one side.
struct ColumnRange {
    // The limits start inverted so the first column seen sets both; if no column is seen, lowest
    // stays above highest.
    float lowest = 1e9f, highest = -1e9f;
};
// Opens the whole lens map at half the rig's field angle, gathers the source x of every map pixel
// in columns first through last, and closes the map again before returning the range.
ColumnRange sourceColumnsOfMapColumns(CraftedRig& rig, int first, int last) {
    fisheyeC_t lens = rig.lens();
    openFisheyeC_Non180(&lens, 1, rig.forward(), rig.fieldAngle() / 2);
    ColumnRange range;
    for (int r = 0; r < lens.height; ++r)
        for (int c = first; c <= last; ++c) {
            // The map holds an x,y pair of floats for each pixel, so index 2 × (r × width + c) is
            // the source x of row r, column c.
            const float x = lens.floatMap[2 * (static_cast<size_t>(r) * lens.width + c)];
            // Negative or very large positions mark map pixels with no source and are left out of
            // the range.
            if (x < 0 || x > 100000) continue;
            range.lowest = std::min(range.lowest, x);
            range.highest = std::max(range.highest, x);
        }
    closeFisheyeC(&lens);
    return range;
}

// The right side keeps map columns 76 to 159 (160 - 84 = 76) and the left side keeps columns 0 to
// 83, each 84 columns wide.
TEST(CalibTopRigClip, ChartsPointOnlyIntoTheKeptSideOfEachLensPicture) {
    // 190 degrees over 160 columns: each side keeps trunc(5 x 160 / 190 + 80) = 84 columns.
    for (RigDriver d : {RigDriver::kKeepRight, RigDriver::kKeepLeft}) {
        FourLensRig rig(d, 100, -60);
        ASSERT_EQ(rig.run(0, true, {}), 0) << static_cast<int>(d);
        const bool right = d == RigDriver::kKeepRight;
        const ColumnRange kept = sourceColumnsOfMapColumns(rig, right ? 76 : 0, right ? 159 : 83);
        for (int i = 0; i < 4; ++i) {
            int rows = 0;
            int sources = 0;
            for (const _Int16_2_uint8& e : chartEntries(rig.folder(), i, &rows)) {
                // An entry with negative x has no source pixel and cannot point anywhere.
                if (e.x < 0) continue;
                ++sources;
                // Each source column must lie within one column of the float range the kept map
                // columns reach.
                EXPECT_GE(e.x + 1, kept.lowest) << i;
                EXPECT_LE(e.x, kept.highest + 1) << i;
            }
            // Each chart must point into its lens picture at least once, so an empty chart cannot
            // pass.
            EXPECT_GT(sources, 0) << i;
        }
        // Only the side that is kept is checked: the right side's sources must begin past column
        // 80, and the left side's must end before column 120.
        if (right)
            EXPECT_GT(kept.lowest, 80);
        else
            EXPECT_LT(kept.highest, 120);
    }
}

TEST(CalibTopRigPictures, PointPairsGiveTheMeanShiftAndThePreviewPictures) {
    CraftedRig rig;
    rig.driver = RigDriver::kOneLensModel;
    rig.writeLenses(true);
    // Two pairs a lens for the one-lens-model ring.
    const std::vector<int32_t> twoPairs{150, 90, 40, 95, 160, 100, 45, 100, 140, 80, 30, 85, 150, 110, 35, 112};
    // Sixteen values: two lenses, two pairs each, four coordinates a pair.
    writePointFile(rig, twoPairs);
    // Mode 1 with pictures finds the match from the point pairs instead of reading a stored one.
    ASSERT_EQ(rig.run(1, true, rig.writePictures()), 0);
    const std::vector<double> match = readMatch(rig);
    // Eighteen doubles: a block of nine for each of the two lenses.
    ASSERT_EQ(match.size(), 18u);
    for (int i = 0; i < 2; ++i) {
        const cv::Point2d shift = meanMappedShift(rig, twoPairs, i, 2);
        // Read as a row-major 3 × 3 block, entries 2 and 5 are the last of its first two rows, and
        // they must equal the mean shift of lens i's pairs after mapping.
        EXPECT_NEAR(match[9 * i + 2], shift.x, 1e-4) << i;
        EXPECT_NEAR(match[9 * i + 5], shift.y, 1e-4) << i;
    }
    const WorkFolder work(rig.folder().c_str());
    const cv::Mat whole = cv::imread(work.manyLensPanoramaPicture().c_str());
    const cv::Mat half = cv::imread(work.manyLensHalfWidthPicture().c_str());
    ASSERT_FALSE(whole.empty());
    // The half-width preview has as many rows as half the panorama's columns.
    EXPECT_EQ(half.rows, whole.cols / 2);
    EXPECT_FALSE(holdsPagingFile(rig.folder()));
}

// The grey of the picture corrected through the whole (uncut) map of the
// rig's lens, each pixel from the source pixel its map position falls in.
cv::Mat correctedThroughWholeMap(CraftedRig& rig, const cv::Mat& picture) {
    fisheyeC_t lens = rig.lens();
    openFisheyeC_Non180(&lens, 1, rig.forward(), rig.fieldAngle() / 2);
    cv::Mat map(lens.height, lens.width, CV_32FC2);
    // The map has the lens map's size and is continuous, so total() × 2 floats cover every x and
    // y.
    for (size_t k = 0; k < map.total() * 2; ++k) map.ptr<float>()[k] = std::floor(lens.floatMap[k]);
    closeFisheyeC(&lens);
    cv::Mat grey, corrected;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::remap(grey, corrected, map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    return corrected;
}

// The first column of the run of whole's columns that looks most like part.
int bestMatchingFirstColumn(const cv::Mat& whole, const cv::Mat& part) {
    int best = -1;
    double bestDifference = 1e300;
    for (int first = 0; first + part.cols <= whole.cols; ++first) {
        const double difference = cv::norm(whole.colRange(first, first + part.cols), part, cv::NORM_L1);
        if (difference < bestDifference) {
            bestDifference = difference;
            best = first;
        }
    }
    return best;
}

/* Lens maps of 162 columns at 190 degrees keep trunc(5 x 162 / 190 + 81) =
 * 85 columns, rounded up to 86: the right part is columns 76 .. 161, the
 * left part columns 0 .. 85 of the whole corrected picture. */
TEST(CalibTopRigPictures, ClippedRingSavesEachCorrectedHalfAndItsPreview) {
    // kKept is the 86 columns of the block comment above.
    constexpr int kWidth = 162, kKept = 86;
    for (RigDriver d : {RigDriver::kKeepRight, RigDriver::kKeepLeft}) {
        SCOPED_TRACE(static_cast<int>(d));
        CraftedRig rig;
        rig.driver = d;
        rig.lens().width = kWidth;
        rig.writeLenses(true);
        // Twenty-four values: two lenses, three pairs each, four coordinates a pair.
        const std::vector<int32_t> threePairs{150, 90, 40, 95, 160, 100, 45, 100, 155, 120, 50, 118,
                                              140, 80, 30, 85, 150, 110, 35, 112, 145, 70,  44, 72};
        writePointFile(rig, threePairs);
        const std::vector<std::string> paths = rig.writePictures();
        ASSERT_EQ(rig.run(1, true, paths), 0);
        const std::vector<double> match = readMatch(rig);
        ASSERT_EQ(match.size(), 18u);
        const WorkFolder work(rig.folder().c_str());
        // The right half begins 162 - 86 = 76 columns in; the left half begins at column 0.
        const int first = d == RigDriver::kKeepRight ? kWidth - kKept : 0;
        for (int i = 0; i < 2; ++i) {
            // Each lens's saved half is read as grey to match the grey corrected picture it is
            // compared with.
            const cv::Mat half = cv::imread(work.halfLensPicture(i).c_str(), cv::IMREAD_GRAYSCALE);
            ASSERT_EQ(half.cols, kKept) << i;
            EXPECT_EQ(half.rows, 100) << i;
            const cv::Mat whole = correctedThroughWholeMap(rig, cv::imread(paths[i]));
            // The saved half must line up with the whole corrected picture exactly at the kept
            // side's first column.
            EXPECT_EQ(bestMatchingFirstColumn(whole, half), first) << i;
        }
        // The clipped drivers write the four-lens previews rather than the many-lens ones that the
        // one-lens-model test checks.
        EXPECT_FALSE(cv::imread(work.fourLensPanoramaPicture().c_str()).empty());
        EXPECT_FALSE(cv::imread(work.fourLensHalfWidthPicture().c_str()).empty());
    }
}

TEST(CalibTopRigPictures, ScriptedOperatorRoadCompletesAndACancelGives9402) {
    CraftedRig rig;
    rig.driver = RigDriver::kOneLensModel;
    rig.writeLenses(false);
    // operatorPicks(2) scripts the operator's picks for the two lenses; the false argument of run
    // takes the manual road.
    pwwindow::runScript(operatorPicks(2));
    ASSERT_EQ(rig.run(1, false, rig.writePictures()), 0);
    const std::vector<double> match = readMatch(rig);
    ASSERT_EQ(match.size(), 18u);
    // The scripted picks give lens 0 an x shift of exactly -100.
    EXPECT_EQ(match[2], -100.0);
    // A script whose only step is no key makes the same call end as cancelled.
    pwwindow::runScript({noKey()});
    EXPECT_EQ(rig.run(1, false, rig.writePictures()), kCalibCancelled);
}

TEST(CalibTopRigPictures, EachFailureHasItsCode) {
    for (RigDriver d : {RigDriver::kOneLensModel, RigDriver::kKeepLeft}) {
        CraftedRig rig;
        rig.driver = d;
        // No lens records are written yet, so the lens check must come first even though pictures
        // are given.
        EXPECT_EQ(rig.run(1, true, rig.writePictures()), kCalibLensFileMissing);
        rig.writeLenses(true);
        std::vector<std::string> paths = rig.writePictures();
        // With lens records but no point file, the point check comes before the pictures are read.
        EXPECT_EQ(rig.run(1, true, paths), kCalibPointFileMissing);
        EXPECT_EQ(rig.run(1, true, {rig.file("none.png"), paths[1]}), kCalibFirstPictureMissing);
        // The one-lens-model ring reports every missing picture as the first.
        EXPECT_EQ(rig.run(1, true, {paths[0], rig.file("none.png")}),
                  d == RigDriver::kOneLensModel ? kCalibFirstPictureMissing : kCalibLaterPictureMissing);
        // Pictures of another size are written and refused.
        EXPECT_EQ(rig.run(1, true, rig.writePictures(202, 200)), kCalibPictureSizeWrong);
        // None of the failed runs wrote a match, so mode 0 finds no parameter file to open.
        EXPECT_EQ(rig.run(0, true, {}), kParamFileNotOpened);
        expectNoChartSet(rig);
    }
}

// ---- Zenith repair --------------------------------------------------------

// Lens files of a four-lens ring whose lens pictures are 1600 x 1600 with
// the image circle inside, bands of 2000 rows (h = 1000), and a head and
// chart 0 header written with the chart-folder builder.
class ZenithFolder {
public:
    // The lens is built from smallRigLens(2000, 1600), then given 1800 columns and a radius of
    // 760; four lens records are written from it and a copy is kept for later tests.
    explicit ZenithFolder(int fieldAngle = 200) : para_(pwtest::makeLenPara(fieldAngle)), fieldAngle_(fieldAngle) {
        fs::create_directories(folder_);
        fisheyeC_t lens = smallRigLens(2000, 1600);
        lens.width = 1800;
        lens.radius = 760;
        writeLensRecords(folder_, 4, true, lens);
        lens_ = lens;
    }
    // Seams of the head: lens i's band ends at seamA[i], lens i + 1's begins at seamB[i].
    void writeRing(const std::vector<pwtest::TestSeam>& seams, int chartWidth = 1800) const {
        // Only the head and chart 0's header are written, with no chart body; rewriting them
        // replaces what an earlier call left.
        const pwtest::ChartFolderBuilder builder(folder_);
        builder.cylinderHead({4, 4000, 2000, seams});
        pwtest::TestChart chart = pwtest::emptyTestChart(1600, 1600, chartWidth, 2000);
        builder.file("YSChart_B_000.hdr", pwtest::chartHeaderBytes(chart));
    }
    int run(int mode = 0, std::vector<std::string> paths = {}, int count = 2, int fieldAngle = 0) {
        std::vector<char*> pointers;
        // paths is taken by value, so the writable char pointers from &p[0] point into copies that
        // outlive the call.
        for (std::string& p : paths) pointers.push_back(&p[0]);
        // para_ holds two parameter blocks, starting at offsets 0 and 6. A fieldAngle of 0 means
        // the folder's own angle is used. An empty path list is passed as a null array.
        return calib.For2Mu_ding_PinJieXiuFu(mode, true, para_.data(), para_.data() + 6,
                                             fieldAngle != 0 ? fieldAngle : fieldAngle_, nullptr, true,
                                             pointers.empty() ? nullptr : pointers.data(), count, &folder_[0]);
    }
    std::string& folder() { return folder_; }
    // folder_ ends with a slash, so a plain join gives the path of a file inside it.
    std::string file(const std::string& name) const { return folder_ + name; }
    const fisheyeC_t& lens() const { return lens_; }
    double* forward() { return para_.data(); }

    CCalibration_r calib;

private:
    // working_ is declared before folder_, so it is constructed first and current_path is read
    // only after that.
    pwtest::ScopedWorkingFolder working_;
    std::string folder_ = fs::current_path().string() + "/top/";
    pwtest::LenPara para_;
    int fieldAngle_;
    fisheyeC_t lens_{};
};

// The column rule: a column of a chart of width w at its angle, whole degrees.
int columnAngle(int column, int width, int fieldAngle) {
    const double lo = 90 - fieldAngle / 2, hi = 180 - lo;
    const double angle = hi + (lo - hi) * column / (width - 1);
    return static_cast<int>(std::min(std::max(angle, lo), hi));
}

std::vector<int32_t> readInts(const std::string& path) {
    // The file's bytes become 4-byte integers in host byte order; any trailing bytes short of a
    // full integer are dropped.
    const pwtest::Bytes bytes = pwtest::readFileBytes(path);
    std::vector<int32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// Spans 400, 500, 350, 550 (B = 180): the bands begin at 300 and end at 700, 800, 650, 850.
const std::vector<pwtest::TestSeam> kHalfTurnSeams{{700, 300}, {800, 300}, {650, 300}, {850, 300}};

TEST(CalibTopRigZenith, WritesTheTopHeadAndChartsAndSetsTheAngle) {
    ZenithFolder top;
    top.writeRing(kHalfTurnSeams);
    pwwindow::runScript({});
    testing::internal::CaptureStdout();
    ASSERT_EQ(top.run(), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The run must print exactly one line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);

    const std::vector<int32_t> head = readInts(top.file("IF_DB.if"));
    ASSERT_EQ(head.size(), 11u);
    const int heading = columnAngle(300, 1800, 200);
    // The heading at index 4 is columnAngle(300) = 156. The values 4000 and 336 are the band width
    // and height that PicturesGiveTheTopViewsAndTheirJoin finds in the saved band picture.
    const std::vector<int32_t> expected{2, 30, 1600, 1600, heading, 4000, 336, 30, 290, 80, 156};
    EXPECT_EQ(head, expected);
    // A = angle(300) + 180 - angle(300) = 180; B = 900 x 360 / 1800 = 180.
    const int a = columnAngle(300, 1800, 200) + 180 - columnAngle(300, 1800, 200);
    // The static reader and the global must agree: 360 - 180 = 180, the same as 180 - (A - B) with
    // A = B = 180.
    EXPECT_DOUBLE_EQ(CCalibration_r::Read_g_dingANGLE_bet_2_cams(), 360.0 - a);
    EXPECT_DOUBLE_EQ(g_dingANGLE_bet_2_cams, 360.0 - a);
    for (int i = 0; i < 2; ++i) {
        _FinalChartXiShuAndZuoBiao_t chart{};
        ASSERT_EQ(read_DB_pfinalChart(&chart, top.folder().c_str(), i), 0) << i;
        EXPECT_EQ(chart.width_out, 580);
        EXPECT_EQ(chart.height_out, 580);
        EXPECT_EQ(chart.width_origin, 1600);
        FreefinalChart(&chart, 1);
    }
    // Sector i: from the end of lens i's band to the start of the next, in degrees of the whole turn.
    const double sectors[4] = {400.0 * 360 / 1800, 500.0 * 360 / 1800, 350.0 * 360 / 1800, 550.0 * 360 / 1800};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(top.calib.sectorWidthsDeg[i], sectors[i], 1e-9) << i;
}

/* Seams whose columns differ from seam to seam: the turn between the top
 * views, and each sector's width from the end of lens i's band to the start
 * of lens i + 1's (not lens i's own span) in degrees of the whole turn. */
TEST(CalibTopRigZenith, UnevenSeamsTurnTheAngleAndSizeTheSectors) {
    struct Ring {
        std::vector<pwtest::TestSeam> seams;
        // These columns feed columnAngle to build A for each ring.
        int lens0Start, lens2Start;  // columns where the bands of lenses 0 and 2 begin
        double firstTwoSpans;        // B: (span 0 + span 1) x 360 / T
        double sectors[4];
    };
    const Ring rings[] = {
        // Spans 400, 400, 600, 600 (T = 2000): sectors 500 - 500, 900 - 500, 1100 - 500, 1100 - 100.
        {{{500, 500}, {900, 500}, {1100, 500}, {1100, 100}}, 100, 500, 144, {0, 72, 108, 180}},
        // Spans 400, 550, 330, 570 (T = 1850): sectors 700 - 250, 800 - 320, 650 - 280, 850 - 300.
        {{{700, 250}, {800, 320}, {650, 280}, {850, 300}},
         300,
         320,
         950 * 360 / 1850.0,
         {450 * 360 / 1850.0, 480 * 360 / 1850.0, 370 * 360 / 1850.0, 550 * 360 / 1850.0}},
    };
    for (const Ring& ring : rings) {
        ZenithFolder top;
        top.writeRing(ring.seams);
        ASSERT_EQ(top.run(), 0);
        const int a = columnAngle(ring.lens0Start, 1800, 200) + 180 - columnAngle(ring.lens2Start, 1800, 200);
        // The expected angle is 180 - (A - B), so it moves with both the band starts and the first
        // two spans.
        EXPECT_NEAR(CCalibration_r::Read_g_dingANGLE_bet_2_cams(), 180 - (a - ring.firstTwoSpans), 1e-9);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(top.calib.sectorWidthsDeg[i], ring.sectors[i], 1e-9) << i;
    }
}

TEST(CalibTopRigZenith, RefusalsAndFailuresHaveTheirCodes) {
    ZenithFolder top;
    // A count of 3 is refused before anything in the folder is read.
    EXPECT_EQ(top.run(0, {}, 3), kCalibCountOutOfRange);
    EXPECT_EQ(top.run(0, {}, 2, 180), kCalibBadFieldAngle);
    EXPECT_EQ(top.run(0, {}, 2, 360), kCalibBadFieldAngle);
    // Nothing has been written yet, so the head cannot be opened.
    EXPECT_EQ(top.run(), kHeadNotOpened);
    top.writeRing({{300, 300}, {300, 300}, {300, 300}, {300, 300}});  // bands of no width
    EXPECT_EQ(top.run(), kHeadShort);
    fs::remove(top.file("YSChart_B_000.hdr"));
    // The zero-width head is still there, yet removing the chart header changes the code, so a
    // missing header is reported ahead of empty bands.
    EXPECT_EQ(top.run(), kChartHeaderMissing);
    // Rewriting the ring restores a valid head and header before the write failures are checked.
    top.writeRing(kHalfTurnSeams);
    fs::create_directories(top.file("IF_DB.if/keep"));
    EXPECT_EQ(top.run(), kHeadWrittenShort);
    // When the top head cannot be written, no top chart header may follow it.
    EXPECT_FALSE(pathExists(top.file("YSChart_DB_B_000.hdr")));
    fs::remove_all(top.file("IF_DB.if"));
    // A blocked body file for top chart 1 ends the call with the same code as a blocked head.
    fs::create_directories(top.file("YSChart_DB_B_001.raw/keep"));
    EXPECT_EQ(top.run(), kHeadWrittenShort);
    for (int i = 0; i < 4; ++i) fs::remove(top.file("fc_yh_" + std::to_string(i) + ".fc"));
    EXPECT_EQ(top.run(), kCalibLensFileMissing);
    // Both modes need the lens records and report them missing.
    EXPECT_EQ(top.run(1), kCalibLensFileMissing);
}

TEST(CalibTopRigZenith, PicturesGiveTheTopViewsAndTheirJoin) {
    ZenithFolder top;
    top.writeRing(kHalfTurnSeams);
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        paths.push_back(top.file("lens" + std::to_string(i) + ".png"));
        // The two pictures get different texture seeds, so the two top views differ.
        cv::imwrite(paths.back(), texturedPicture(1600, 1600, 3 + i));
    }
    ASSERT_EQ(top.run(1, paths), 0);
    const WorkFolder work(top.folder().c_str());
    // Each top view and their join are 580 columns wide, the same as the top charts.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cv::imread(work.topViewPicture(i).c_str()).cols, 580) << i;
    EXPECT_EQ(cv::imread(work.topJoinedPicture().c_str()).cols, 580);
    const cv::Mat band = cv::imread(work.topBandPicture().c_str());
    EXPECT_EQ(band.cols, 4000);
    EXPECT_EQ(band.rows, 336);
    EXPECT_EQ(top.run(1, {top.file("none.png"), paths[1]}), kCalibFirstPictureMissing);
    EXPECT_EQ(top.run(1, {paths[0], top.file("none.png")}), kCalibLaterPictureMissing);
    // A second picture two pixels short on one side must be refused for its size.
    cv::imwrite(paths[1], texturedPicture(1600, 1598, 5));
    EXPECT_EQ(top.run(1, paths), kCalibPictureSizeWrong);
}

// ---- Top key points -------------------------------------------------------

// Lens picture 0 with a red disc whose centre the 15-degree top view shows
// at its own centre; the plain lens file of the folder.
class KeyPointFolder : public ZenithFolder {
public:
    KeyPointFolder() {
        // One plain lens record is written over the folder's lens files, and the quarter-scale
        // output directory is made beside the working folder.
        writeLensRecords(folder(), 1, false, lens());
        fs::create_directories("../RELDLib/test.data");
        fisheyeC_t view{};
        view = lens();
        view.width = view.height = side_;
        // The top view is 268 pixels on a side and is built from the same forward parameters the
        // run uses, so its centre pixel's source is where the run should find the target.
        OpenDingFromOriginImage_0Cam(&view, 0, forward(), 100.0, 500.0);
        // The centre pixel is (134, 134); its x,y pair starts at float 2 × (134 × 268 + 134).
        const float* at = view.floatMap + 2 * (static_cast<size_t>(side_ / 2) * side_ + side_ / 2);
        source_ = {at[0], at[1]};
        closeFisheyeC(&view);
    }
    std::string picture(const std::string& name, bool red) const {
        // Grey texture: no red but the target's.
        cv::Mat grey, p;
        // Going through grey leaves all three channels equal, so the drawn disc is the only red in
        // the picture.
        cv::cvtColor(texturedPicture(1600, 1600, 11), grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, p, cv::COLOR_GRAY2BGR);
        // A filled disc of radius 22 around the rounded source position, drawn in BGR red.
        if (red) cv::circle(p, cv::Point(cvRound(source_.x), cvRound(source_.y)), 22, cv::Scalar(0, 0, 255), -1);
        const std::string path = file(name);
        cv::imwrite(path, p);
        return path;
    }
    int run(std::vector<std::string> paths, bool automatic) {
        std::vector<char*> pointers;
        for (std::string& p : paths) pointers.push_back(&p[0]);
        // The pointer count comes from the list; the remaining arguments are the same for every
        // call of these tests.
        return calib.XuanDingTop_k4_core(pointers.data(), static_cast<int>(pointers.size()), &folder()[0], forward(),
                                         nullptr, 200, 0, 40, automatic);
    }
    cv::Point2f source() const { return source_; }
    // 500 × tan 15 × 2 = 267.9, which is cut to 267 and rounded up to 268.
    static constexpr int side_ = 268;  // trunc(500 tan 15 x 2) rounded up to a multiple of 4

private:
    cv::Point2f source_;
};

TEST(CalibTopRigKeyPoints, RedTargetsGiveTheirSourcePositionInBothFiles) {
    KeyPointFolder top;
    const std::string red = top.picture("red.png", true);
    ASSERT_EQ(top.run({red, red}, true), 0);
    const std::vector<int32_t> points = readInts(top.file("Points_ding_k4_keyP.memory"));
    // Four integers are written: an x,y pair for each of two entries.
    ASSERT_EQ(points.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(points[2 * i], top.source().x, 2.0) << i;
        EXPECT_NEAR(points[2 * i + 1], top.source().y, 2.0) << i;
    }
    const std::vector<int32_t> quarter = readInts("../RELDLib/test.data/Points_ding_k4_keyP.memory");
    ASSERT_EQ(quarter.size(), 4u);
    // Each value in the second file is the first file's value divided by 4 and truncated, for
    // example 601 gives 150.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(quarter[k], points[k] / 4) << k;
    // A picture with no red disc gives -1 on the automatic road.
    EXPECT_EQ(top.run({top.picture("plain.png", false)}, true), -1);
    EXPECT_EQ(top.run({top.file("none.png")}, true), kCalibFirstPictureMissing);
}

TEST(CalibTopRigKeyPoints, ScriptedPickDrivesTheManualRoad) {
    KeyPointFolder top;
    const std::string plain = top.picture("plain.png", false);
    const std::string window =
        "(Horizontal version)Choose (1) points. 'q': cancel and choose again. 's': make sure a choose and go next";
    // A click at the view's centre, at (134, 134), picks the point whose source the constructor
    // recorded.
    pwwindow::runScript(clicks(window, {{KeyPointFolder::side_ / 2, KeyPointFolder::side_ / 2}}));
    ASSERT_EQ(top.run({plain}, false), 0);
    const std::vector<int32_t> points = readInts(top.file("Points_ding_k4_keyP.memory"));
    ASSERT_EQ(points.size(), 4u);
    // The click lands exactly on the pixel whose source was read, so the stored values are that
    // source cut to whole numbers, with no tolerance.
    EXPECT_EQ(points[0], static_cast<int32_t>(top.source().x));
    EXPECT_EQ(points[1], static_cast<int32_t>(top.source().y));
    // A script of no key cancels the pick.
    pwwindow::runScript({noKey()});
    EXPECT_EQ(top.run({plain}, false), kCalibCancelled);
}

}  // namespace
