// The ring-rig and rectangle calibrations: their rules on crafted lens
// records, the operator and point-pair roads on small synthetic pictures,
// and the stored-match road on a synthetic four-lens shot.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/calibration_codes.h"
#include "calibration/ring_rig.h"
#include "calibration_pictures.h"
#include "crafted_rig.h"
#include "imagecore/inverse_lens.h"
#include "imagecore/window.h"
#include "metadata/work_folder.h"
#include "operator_script.h"
#include "rig_lens_records.h"
#include "ring_shot_check.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "tables/param_files.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/working_folder.h"

namespace {

// Translation-only fit. The shifts are (100, 4), (100, 5) and (100, 6), and their mean (100, 5)
// fills h[2] and h[5] of the row-major 3 × 3; the rest stays identity.
TEST(CalibRigRules, TranslationOnlyPairsGiveTheMeanShift) {
    const std::vector<cv::Point2f> from{{10, 20}, {30, 40}, {50, 60}};
    const std::vector<cv::Point2f> to{{110, 24}, {130, 45}, {150, 66}};
    double h[9] = {};
    fitPointPairs(from, to, true, h);
    const double expected[9] = {1, 0, 100, 0, 1, 5, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(h[k], expected[k]) << k;
}

// Thinning 2010 rows to 2000 drops ten rows spread over the chart, from 209 up to the last row,
// 2000. Equal heights drop none.
TEST(CalibRigRules, HeightConstraintThinsRowsSpreadOverTheChart) {
    const std::vector<int> rows = rowsToThin(2010, 2000);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], 209);
    EXPECT_EQ(rows[1], 408);
    EXPECT_EQ(rows[9], 2000);
    EXPECT_TRUE(rowsToThin(2000, 2000).empty());
}

// run refuses counts 1 and 17 and angles 360 and -5; CalcMatch_pa refuses count 17 and the
// rectangle driver count 3. The final call, with valid arguments, reaches the missing lens file
// instead, and no chart set is left.
TEST(CalibRigRules, CountsAndFieldAnglesOutsideTheirRangesAreRefusedFirst) {
    CraftedRig rig;
    rig.writeShiftMatch(-100);
    // No lens file is needed: the refusals come before anything is read.
    EXPECT_EQ(rig.run(0, true, {}, 0, true, 1), kCalibCountOutOfRange);
    EXPECT_EQ(rig.run(0, true, {}, 0, true, 17), kCalibCountOutOfRange);
    EXPECT_EQ(rig.run(0, true, {}, 0, true, 2, 360), kCalibBadFieldAngle);
    EXPECT_EQ(rig.run(0, true, {}, 0, true, 2, -5), kCalibBadFieldAngle);
    EXPECT_EQ(rig.calib.CalcMatch_pa(true, nullptr, rig.inverse(), 190, nullptr, true, 17, &rig.folder()[0]),
              kCalibCountOutOfRange);
    EXPECT_EQ(rig.calib.Calibration_360_VR_2TouVersion_NewWay(0, nullptr, 3, rig.forward(), nullptr, 180, nullptr,
                                                              false, &rig.folder()[0], nullptr, false),
              kCalibCountOutOfRange);
    EXPECT_EQ(rig.run(0, true, {}), kCalibLensFileMissing);
    expectNoChartSet(rig);
}

// Mode 0 works from the stored match alone: no key is awaited and progress ends at 100. Two lenses
// 100 columns apart make a 200-column ring. That gives a head of two lenses and 100 rows, and
// charts 200 source columns wide and 100 high.
TEST(CalibRigStoredMatch, WritesTheRingHeadAndChartsWithoutWindows) {
    CraftedRig rig;
    rig.writeLenses(true);
    rig.writeShiftMatch(-100);
    pwwindow::runScript({});
    ASSERT_EQ(rig.run(0, true, {}), 0);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
    EXPECT_EQ(rig.progress, 100);
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(rig.folder().c_str(), &head), 0);
    EXPECT_EQ(head.count, 2);
    EXPECT_EQ(head.height, 100);
    for (const ChartSize& size : readChartSizes(rig.folder(), 2, true)) {
        EXPECT_EQ(size.srcWidth, 200);
        EXPECT_EQ(size.height, 100);
    }
    // No result picture without pictures.
    EXPECT_FALSE(pathExists(WorkFolder(rig.folder().c_str()).rigPanoramaPicture().c_str()));
}

// Four lenses need 4 × 9 doubles of 8 bytes each, 288 bytes. With no Match.pa the file error is
// passed on, and 25 doubles, 200 bytes, are reported as short.
TEST(CalibRigStoredMatch, MissingOrShortMatchFileIsPassedOnWithNothingWritten) {
    CraftedRig rig(100, 4);
    rig.writeLenses(true);
    EXPECT_EQ(rig.run(0, true, {}), kParamFileNotOpened);
    rig.writeDoubles("Match.pa", std::vector<double>(25, 0.0));  // 200 bytes of 288
    EXPECT_EQ(rig.run(0, true, {}), kParamFileShort);
    expectNoChartSet(rig);
}

// The stored-match road builds each lens map just before it is folded, in
// the buffer of the lens before; the point-pair road opens every map first.
// On the "Match.pa" the point-pair run wrote both give the same set byte for
// byte, with lenses whose maps differ (a stale map would show), whole and
// cut to one side.
TEST(CalibRigStoredMatch, SetEqualsThatOfThePointPairRunOfTheSameMatch) {
    // Each driver gets its own rig. Lens i is moved 3i columns and turned 0.02i in yaw, so every
    // map differs.
    constexpr int kLenses = 4;
    for (CraftedRig::RigDriver driver : {CraftedRig::RigDriver::kVr, CraftedRig::RigDriver::kKeepRight}) {
        CraftedRig rig(100, kLenses);
        rig.driver = driver;
        std::vector<int32_t> pairs;
        for (int i = 0; i < kLenses; ++i) {
            fisheyeC_t lens = rig.lens();
            lens.centerX += 3 * i;
            lens.yaw = 0.02 * i;
            writeLensRecord(rig.folder(), i, true, lens);
            // Three pairs of four values per lens; the i in the second value makes each lens's
            // pairs differ.
            for (int k = 0; k < 3; ++k)
                pairs.insert(pairs.end(), {150 + 5 * k, 90 + 10 * k + i, 40 + 5 * k, 95 + 10 * k});
        }
        writePointFile(rig, pairs);
        // The point-pair run writes Match.pa and the set. Its head and eight chart files are kept
        // as the reference before mode 0 rewrites them from that same Match.pa.
        ASSERT_EQ(rig.run(1, true, rig.writePictures()), 0);
        std::vector<std::string> names{"IF.if"};
        for (int i = 0; i < kLenses; ++i)
            for (const char* form : {"hdr", "raw"}) names.push_back("YSChart_B_00" + std::to_string(i) + "." + form);
        std::vector<pwtest::Bytes> fromPairs;
        for (const std::string& name : names) fromPairs.push_back(pwtest::readFileBytes(rig.file(name)));
        ASSERT_EQ(rig.run(0, true, {}), 0);
        for (size_t k = 0; k < names.size(); ++k)
            EXPECT_TRUE(pwtest::readFileBytes(rig.file(names[k])) == fromPairs[k])
                << names[k] << " " << static_cast<int>(driver);
    }
}

TEST(CalibRigStoredMatch, HeadOrChartThatCannotBeWrittenEndsTheDriver) {
    {
        // A folder in the head's place: the new head cannot be put there.
        CraftedRig rig;
        rig.writeLenses(true);
        rig.writeShiftMatch(-100);
        // Making IF.if/keep turns IF.if into a folder, so the head cannot be written and no chart
        // follows.
        fs::create_directories(rig.file("IF.if/keep"));
        EXPECT_EQ(rig.run(0, true, {}), kHeadWrittenShort);
        EXPECT_FALSE(pathExists(rig.file("YSChart_B_000.hdr")));
    }
    {
        // A folder whose lens files and head fit a path buffer, but not
        // its chart names: the first chart is not created.
        CraftedRig rig;
        std::string deep = rig.folder();
        while (deep.size() < 496) deep += std::string(std::min<size_t>(200, 496 - deep.size() - 1), 'd') + "/";
        // 496 + 10 fits a 512-byte buffer, so names of up to ten characters such as IF.if fit. 496
        // + 17, the length of YSChart_B_000.hdr, reaches 513.
        ASSERT_LT(deep.size() + 10, 512u);
        ASSERT_GT(deep.size() + 17, 511u);
        fs::create_directories(deep);
        rig.folder() = deep;
        rig.writeLenses(true);
        rig.writeShiftMatch(-100);
        EXPECT_EQ(rig.run(0, true, {}), kHeadNotCreated);
        // The head is still written before the chart fails.
        EXPECT_TRUE(pathExists(rig.file("IF.if")));
    }
}

// One height case: bandRows-high lens bands, shift columns between lenses, bilinear or nearest
// charts, and the expected return code.
struct HeightCase {
    const char* name;
    int bandRows;
    double shift;  // columns from one lens to the next
    bool bilinear;
    int code;
};

void PrintTo(const HeightCase& c, std::ostream* os) { *os << c.name; }

class CalibRigHeightConstraint : public testing::TestWithParam<HeightCase> {};

// On failure not even the first chart, whose name depends on the sampling, may exist. On success
// the head and every chart must be half the head width high.
TEST_P(CalibRigHeightConstraint, ChartsAreMadeHalfThePanoramaWidthHigh) {
    const HeightCase& c = GetParam();
    CraftedRig rig(c.bandRows);
    rig.writeLenses(true);
    rig.writeShiftMatch(c.shift);
    ASSERT_EQ(rig.run(0, true, {}, 1, c.bilinear), c.code);
    if (c.code != 0) {
        EXPECT_FALSE(pathExists(rig.file(c.bilinear ? "YSChart_B_000.hdr" : "YSChart000.hdr")));
        return;
    }
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(rig.folder().c_str(), &head), 0);
    EXPECT_EQ(head.height, head.width / 2);
    for (const ChartSize& size : readChartSizes(rig.folder(), 2, c.bilinear)) EXPECT_EQ(size.height, head.width / 2);
}

// A ring of two lenses 100 columns apart is 200 columns wide: charts of 100
// rows. One of lenses 16 columns apart is 32 wide: a chart of 40 rows would
// lose 24 of its 20 inner rows, so some repeat and it stays too high.
INSTANTIATE_TEST_SUITE_P(
    CalibRigHeights, CalibRigHeightConstraint,
    testing::Values(HeightCase{"ExactBilinear", 100, -100, true, 0},
                    HeightCase{"HigherBilinearIsThinned", 130, -100, true, 0},
                    HeightCase{"HigherNearestIsThinned", 130, -100, false, 0},
                    HeightCase{"LowerBilinear", 96, -100, true, kCalibBilinearChartTooLow},
                    HeightCase{"LowerNearest", 96, -100, false, kCalibNearestChartTooLow},
                    HeightCase{"UnreachableBilinear", 40, -16, true, kCalibBilinearChartNotReduced},
                    HeightCase{"UnreachableNearest", 40, -16, false, kCalibNearestChartNotReduced}),
    [](const testing::TestParamInfo<HeightCase>& info) { return std::string(info.param.name); });

// Six groups of four values: three pairs for each of two lenses.
const std::vector<int32_t> kThreePairValues{150, 90, 40, 95, 160, 100, 45, 100, 155, 120, 50, 118,
                                            140, 80, 30, 85, 150, 110, 35, 112, 145, 70,  44, 72};

// Mode 1 with a point file. Match.pa holds 9 doubles per lens, 18 for two. Entries 2 and 5 of each
// lens's nine must equal the mean shift of its mapped pairs to within 1e-4, and entry 0 is 1.
TEST(CalibRigPointPairs, MatchTranslationsAreTheMeansOfTheMappedPairs) {
    CraftedRig rig;
    rig.writeLenses(true);
    writePointFile(rig, kThreePairValues);
    ASSERT_EQ(rig.run(1, true, rig.writePictures()), 0);
    const std::vector<double> match = readMatch(rig);
    ASSERT_EQ(match.size(), 18u);
    for (int i = 0; i < 2; ++i) {
        const cv::Point2d shift = meanMappedShift(rig, kThreePairValues, i, 3);
        EXPECT_NEAR(match[9 * i + 2], shift.x, 1e-4) << i;
        EXPECT_NEAR(match[9 * i + 5], shift.y, 1e-4) << i;
        EXPECT_EQ(match[9 * i], 1.0);
    }
    EXPECT_TRUE(pathExists(rig.file("YSChart_B_001.raw")));
}

TEST(CalibRigPointPairs, MissingPointFileGives4444) {
    CraftedRig rig;
    rig.writeLenses(true);
    EXPECT_EQ(rig.run(1, true, rig.writePictures()), kCalibPointFileMissing);
    expectNoChartSet(rig);
}

// The first 16 values are two pairs per lens. With its first argument true, CalcMatch_pa leaves
// one vertical offset per lens for Get_para_CalcMatch_pa, replacing the prefilled {99}. Each
// offset is the lens's y translation truncated to int; with false the list comes back empty.
TEST(CalibRigPointPairs, CalcMatchKeepsTheVerticalOffsetsOfTranslationRuns) {
    CraftedRig rig;
    rig.writeLenses(false);
    const std::vector<int32_t> twoPairs(kThreePairValues.begin(), kThreePairValues.begin() + 16);
    writePointFile(rig, twoPairs);
    ASSERT_EQ(rig.calib.CalcMatch_pa(true, nullptr, rig.inverse(), 190, nullptr, true, 2, &rig.folder()[0]), 0);
    std::vector<int> vertical{99};
    CCalibration_r::Get_para_CalcMatch_pa(vertical);
    ASSERT_EQ(vertical.size(), 2u);
    const std::vector<double> match = readMatch(rig);
    ASSERT_EQ(match.size(), 18u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(match[9 * i + 2], meanMappedShift(rig, twoPairs, i, 2).x, 1e-4);
        EXPECT_EQ(vertical[i], static_cast<int>(match[9 * i + 5]));
    }
    ASSERT_EQ(rig.calib.CalcMatch_pa(false, nullptr, rig.inverse(), 190, nullptr, true, 2, &rig.folder()[0]), 0);
    CCalibration_r::Get_para_CalcMatch_pa(vertical);
    EXPECT_TRUE(vertical.empty());
}

// With the pair flag false the call succeeds and leaves Match.pa byte for byte. With it true and
// no point file, kCalibPointFileMissing is returned and Match.pa is still untouched.
TEST(CalibRigPointPairs, CalcMatchWithoutThePairsLeavesTheMatchFile) {
    CraftedRig rig;
    rig.writeLenses(false);
    rig.writeShiftMatch(-77);
    const pwtest::Bytes before = pwtest::readFileBytes(rig.file("Match.pa"));
    EXPECT_EQ(rig.calib.CalcMatch_pa(true, nullptr, rig.inverse(), 190, nullptr, false, 2, &rig.folder()[0]), 0);
    EXPECT_EQ(pwtest::readFileBytes(rig.file("Match.pa")), before);
    EXPECT_EQ(rig.calib.CalcMatch_pa(true, nullptr, rig.inverse(), 190, nullptr, true, 2, &rig.folder()[0]),
              kCalibPointFileMissing);
    EXPECT_EQ(pwtest::readFileBytes(rig.file("Match.pa")), before);
}

// Scripted picks for two lenses give -100 as both x translations. Both result pictures are
// written: the half-width one is as wide as the whole panorama and half that width high.
TEST(CalibRigOperator, ScriptedPicksWriteTheSetAndBothResultPictures) {
    CraftedRig rig;
    rig.writeLenses(false);
    pwwindow::runScript(operatorPicks(2));
    ASSERT_EQ(rig.run(1, false, rig.writePictures()), 0);
    const std::vector<double> match = readMatch(rig);
    ASSERT_EQ(match.size(), 18u);
    EXPECT_EQ(match[2], -100.0);
    EXPECT_EQ(match[11], -100.0);
    EXPECT_TRUE(pathExists(rig.file("YSChart_B_001.raw")));
    const WorkFolder results(rig.folder().c_str());
    const cv::Mat whole = cv::imread(results.rigPanoramaPicture().c_str());
    const cv::Mat half = cv::imread(results.rigHalfWidthPicture().c_str());
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(half.empty());
    EXPECT_EQ(half.cols, whole.cols);
    EXPECT_EQ(half.rows, whole.cols / 2);
}

// The script ends after one empty key wait, which cancels: no chart set and no Match.pa.
TEST(CalibRigOperator, CancelEndsWith9402AndNoChart) {
    CraftedRig rig;
    rig.writeLenses(false);
    pwwindow::runScript({noKey()});
    EXPECT_EQ(rig.run(1, false, rig.writePictures()), kCalibCancelled);
    expectNoChartSet(rig);
    EXPECT_FALSE(pathExists(rig.file("Match.pa")));
}

// An absent first picture, an absent second one and an empty list are each reported, the empty
// list as a missing first picture. Pictures written with 202, 200 instead of the default give the
// size error.
TEST(CalibRigOperator, MissingOrWrongPicturesAreReported) {
    CraftedRig rig;
    rig.writeLenses(false);
    std::vector<std::string> paths = rig.writePictures();
    EXPECT_EQ(rig.run(1, false, {rig.file("none.png"), paths[1]}), kCalibFirstPictureMissing);
    EXPECT_EQ(rig.run(1, false, {paths[0], rig.file("none.png")}), kCalibLaterPictureMissing);
    EXPECT_EQ(rig.run(1, false, {}), kCalibFirstPictureMissing);
    paths = rig.writePictures(202, 200);
    EXPECT_EQ(rig.run(1, false, paths), kCalibPictureSizeWrong);
    expectNoChartSet(rig);
}

// Two lens records whose rectangle pictures are 360 wide and 1440 high
// (band rows 720 at a field angle of 180 degrees).
class RectangleRig : public CraftedRig {
public:
    // Built on smallRigLens(720, 400), with the lens files written before any test runs.
    RectangleRig() : CraftedRig(720) {
        lens() = smallRigLens(720, 400);
        writeLenses(false);
    }
    // paths is taken by value, so the char pointers into it stay valid through the call; an empty
    // list is passed as null. The count is fixed at 2 and the field angle at 180.
    int run(int mode, std::vector<std::string> paths = {}) {
        std::vector<char*> pointers;
        for (std::string& p : paths) pointers.push_back(&p[0]);
        return calib.Calibration_360_VR_2TouVersion_NewWay(mode, pointers.empty() ? nullptr : pointers.data(), 2,
                                                           forward(), inverse(), 180, nullptr, false, &folder()[0],
                                                           nullptr, false);
    }
};

// MatchNew.pa holds 300, 100, 40 and 102, and the seams are its first and third values. The
// 28-byte head's strip width 619 is 300 + 360 − 1 − 40: seam A plus a 360-column chart, less one,
// less seam B. Mode 0 writes no joined picture.
TEST(CalibRigRectangle, StoredSeamsGiveTheTwoLensHeadAndTwoCharts) {
    RectangleRig rig;
    rig.writeDoubles("MatchNew.pa", {300, 100, 40, 102});
    ASSERT_EQ(rig.run(0), 0);
    EXPECT_EQ(pwtest::readFileBytes(rig.file("IF.if")).size(), 28u);
    TwoLensHead head{};
    ASSERT_EQ(readTwoLensHead(rig.folder().c_str(), &head), 0);
    EXPECT_EQ(head.count, 2);
    EXPECT_EQ(head.srcWidth, 400);
    EXPECT_EQ(head.stripWidth, 619);
    EXPECT_EQ(head.stripHeight, 1440);
    EXPECT_EQ(head.seamA, 300);
    EXPECT_EQ(head.seamB, 40);
    for (const ChartSize& size : readChartSizes(rig.folder(), 2, true)) {
        EXPECT_EQ(size.width, 360);
        EXPECT_EQ(size.height, 1440);
    }
    EXPECT_FALSE(pathExists(WorkFolder(rig.folder().c_str()).rectangleJoinedPicture().c_str()));
}

// Without MatchNew.pa the file error is passed on and no head is written.
TEST(CalibRigRectangle, MissingSeamFileGives8801) {
    RectangleRig rig;
    EXPECT_EQ(rig.run(0), kParamFileNotOpened);
    EXPECT_FALSE(pathExists(rig.file("IF.if")));
}

TEST(CalibRigRectangle, OperatorSeamIsPlacedInTheMiddleOfTheOverlap) {
    RectangleRig rig;
    // The chooser shows the right half of lens 0's strip (columns 90 ..
    // 179) beside the left half of lens 1's: strip columns 150 and 30.
    const OperatorMouse mouse{kOnlyMovePrompt};
    pwwindow::runScript(
        {noKey(), mouse.down(60, 40), mouse.up(60, 40), key('s'), mouse.down(120, 42), mouse.up(120, 42), key('s')});
    ASSERT_EQ(rig.run(1, rig.writePictures(400, 400)), 0);
    TwoLensHead head{};
    ASSERT_EQ(readTwoLensHead(rig.folder().c_str(), &head), 0);
    EXPECT_EQ(head.seamA, 330);
    EXPECT_EQ(head.seamB, 30);
    const std::vector<double> seams = [&] {
        const pwtest::Bytes bytes = pwtest::readFileBytes(rig.file("MatchNew.pa"));
        std::vector<double> v(bytes.size() / sizeof(double));
        // Reads MatchNew.pa back as doubles; any trailing partial double is dropped by the integer
        // division.
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
        return v;
    }();
    ASSERT_EQ(seams.size(), 4u);
    EXPECT_EQ(seams[0], 330);
    // The second stored value is 3 · 1440 / 8 + 40 = 580.
    EXPECT_EQ(seams[1], 3 * 1440 / 8 + 40);
    EXPECT_EQ(seams[2], 30);
    const WorkFolder work(rig.folder().c_str());
    EXPECT_TRUE(pathExists(work.rectangleLensPicture(0).c_str()));
    EXPECT_TRUE(pathExists(work.rectangleLensPicture(1).c_str()));
    const cv::Mat joined = cv::imread(work.rectangleJoinedPicture().c_str());
    // The joined width follows the same rule as the head's strip width: 330 + 360 − 1 − 30 = 659.
    EXPECT_EQ(joined.cols, 330 + 360 - 1 - 30);
}

TEST(CalibRigShot, StoredMatchChartsJoinTheShotsLensPictures) { checkStoredMatchRing(pwtest::kSmallShot); }

}  // namespace
