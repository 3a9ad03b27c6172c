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

namespace fs = std::filesystem;

const char* const kPickPrompt =
    "(Horizontal version)Choose (2) points. 'q': cancel and choose again. 's': make sure a choose and go next";

bool exists(const std::string& path) { return fs::exists(path); }

// A rig of crafted lens records in the working folder: lens pictures of
// 200 x 200 with the circle in the middle, sphere bands of 160 columns.
class CraftedRig {
public:
    explicit CraftedRig(int bandRows = 100, int lenses = 2) : lenses_(lenses), lens_(smallRigLens(bandRows)) {
        fs::create_directories(folder_);
    }

    std::string& folder() { return folder_; }
    std::string file(const std::string& name) const { return folder_ + name; }
    const fisheyeC_t& lens() const { return lens_; }
    fisheyeC_t& lens() { return lens_; }
    double* forward() { return para_.data(); }
    double* inverse() { return para_.data() + 6; }
    int fieldAngle() const { return static_cast<int>(para_[12]); }

    void writeLenses(bool optimised) const { writeLensRecords(folder_, lenses_, optimised, lens_); }
    // "Match.pa": every neighbour pair a shift by dx columns.
    void writeShiftMatch(double dx) const {
        std::vector<double> values;
        for (int i = 0; i < lenses_; ++i) values.insert(values.end(), {1, 0, dx, 0, 1, 0, 0, 0, 1});
        writeDoubles("Match.pa", values);
    }
    void writeDoubles(const std::string& name, const std::vector<double>& values) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        pwtest::writeFileBytes(file(name), pwtest::Bytes(bytes, bytes + values.size() * sizeof(double)));
    }
    // Lens pictures "lens<i>.png" of the records' source size.
    std::vector<std::string> writePictures(int width = 200, int height = 200) const {
        std::vector<std::string> paths;
        for (int i = 0; i < lenses_; ++i) {
            paths.push_back(file("lens" + std::to_string(i) + ".png"));
            cv::imwrite(paths.back(), texturedPicture(width, height, 7 + i));
        }
        return paths;
    }

    // The VR driver; paths empty for none.
    int run(int mode, bool optimised, std::vector<std::string> paths, int heightConstraint = 0, bool bilinear = true,
            int lensCount = 0, int fieldAngle = 0) {
        std::vector<char*> pointers;
        for (std::string& p : paths) pointers.push_back(&p[0]);
        progress = -1;
        return calib.Calibration_360_VR_2TouVersion(
            mode, true, forward(), inverse(), fieldAngle != 0 ? fieldAngle : this->fieldAngle(), &progress, optimised,
            pointers.empty() ? nullptr : pointers.data(), lensCount != 0 ? lensCount : lenses_, &folder_[0],
            &folder_[0], heightConstraint, true, bilinear);
    }

    CCalibration_r calib;
    int progress = -1;

private:
    pwtest::ScopedWorkingFolder working_;
    std::string folder_ = fs::current_path().string() + "/rig/";
    int lenses_;
    fisheyeC_t lens_{};
    pwtest::LenPara para_ = pwtest::makeLenPara(190);
};

// Header sizes of the charts 0 .. n - 1 of a folder; a chart that cannot
// be read whole gives a size of -1.
struct ChartSize {
    int srcWidth, width, height;
};
std::vector<ChartSize> readChartSizes(const std::string& folder, int n, bool bilinear) {
    std::vector<ChartSize> sizes;
    for (int i = 0; i < n; ++i) {
        _FinalChartXiShuAndZuoBiao_t b{};
        _FinalChart_t nearest{};
        const int code =
            bilinear ? read_pfinalChart(&b, folder.c_str(), i, 1) : read_pfinalChart(&nearest, folder.c_str(), i);
        if (bilinear)
            sizes.push_back(code == 0 ? ChartSize{b.width_origin, b.width_out, b.height_out} : ChartSize{-1, -1, -1});
        else
            sizes.push_back(code == 0 ? ChartSize{nearest.width_origin, nearest.width_out, nearest.height_out}
                                      : ChartSize{-1, -1, -1});
        FreefinalChart(&b, 1);
        FreefinalChart(&nearest, 1);
    }
    return sizes;
}

// Nothing of a chart set in the folder.
void expectNoChartSet(const CraftedRig& rig) {
    EXPECT_FALSE(exists(rig.file("IF.if")));
    EXPECT_FALSE(exists(rig.file("YSChart_B_000.hdr")));
    EXPECT_FALSE(exists(rig.file("YSChart000.hdr")));
}

TEST(CalibRigRules, TranslationOnlyPairsGiveTheMeanShift) {
    const std::vector<cv::Point2f> from{{10, 20}, {30, 40}, {50, 60}};
    const std::vector<cv::Point2f> to{{110, 24}, {130, 45}, {150, 66}};
    double h[9] = {};
    fitPointPairs(from, to, true, h);
    const double expected[9] = {1, 0, 100, 0, 1, 5, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(h[k], expected[k]) << k;
}

TEST(CalibRigRules, HeightConstraintThinsRowsSpreadOverTheChart) {
    const std::vector<int> rows = rowsToThin(2010, 2000);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], 209);
    EXPECT_EQ(rows[1], 408);
    EXPECT_EQ(rows[9], 2000);
    EXPECT_TRUE(rowsToThin(2000, 2000).empty());
}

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
    EXPECT_FALSE(exists(WorkFolder(rig.folder().c_str()).rigPanoramaPicture().c_str()));
}

TEST(CalibRigStoredMatch, MissingOrShortMatchFileIsPassedOnWithNothingWritten) {
    CraftedRig rig(100, 4);
    rig.writeLenses(true);
    EXPECT_EQ(rig.run(0, true, {}), kParamFileNotOpened);
    rig.writeDoubles("Match.pa", std::vector<double>(25, 0.0));  // 200 bytes of 288
    EXPECT_EQ(rig.run(0, true, {}), kParamFileShort);
    expectNoChartSet(rig);
}

TEST(CalibRigStoredMatch, HeadOrChartThatCannotBeWrittenEndsTheDriver) {
    {
        // A folder in the head's place: the new head cannot be put there.
        CraftedRig rig;
        rig.writeLenses(true);
        rig.writeShiftMatch(-100);
        fs::create_directories(rig.file("IF.if/keep"));
        EXPECT_EQ(rig.run(0, true, {}), kHeadWrittenShort);
        EXPECT_FALSE(exists(rig.file("YSChart_B_000.hdr")));
    }
    {
        // A folder whose lens files and head fit a path buffer, but not
        // its chart names: the first chart is not created.
        CraftedRig rig;
        std::string deep = rig.folder();
        while (deep.size() < 496) deep += std::string(std::min<size_t>(200, 496 - deep.size() - 1), 'd') + "/";
        ASSERT_LT(deep.size() + 10, 512u);
        ASSERT_GT(deep.size() + 17, 511u);
        fs::create_directories(deep);
        rig.folder() = deep;
        rig.writeLenses(true);
        rig.writeShiftMatch(-100);
        EXPECT_EQ(rig.run(0, true, {}), kHeadNotCreated);
        EXPECT_TRUE(exists(rig.file("IF.if")));
    }
}

struct HeightCase {
    const char* name;
    int bandRows;
    double shift;  // columns from one lens to the next
    bool bilinear;
    int code;
};

void PrintTo(const HeightCase& c, std::ostream* os) { *os << c.name; }

class CalibRigHeightConstraint : public testing::TestWithParam<HeightCase> {};

TEST_P(CalibRigHeightConstraint, ChartsAreMadeHalfThePanoramaWidthHigh) {
    const HeightCase& c = GetParam();
    CraftedRig rig(c.bandRows);
    rig.writeLenses(true);
    rig.writeShiftMatch(c.shift);
    ASSERT_EQ(rig.run(0, true, {}, 1, c.bilinear), c.code);
    if (c.code != 0) {
        EXPECT_FALSE(exists(rig.file(c.bilinear ? "YSChart_B_000.hdr" : "YSChart000.hdr")));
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

// "Points_2.memory" of the given int32 values, zero-padded to the layout.
void writePointFile(const CraftedRig& rig, const std::vector<int32_t>& values) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    pwtest::writeFileBytes(rig.file("Points_2.memory"), pwtest::Bytes(bytes, bytes + values.size() * 4));
}

// The mean shift of the pairs of lens i in corrected-picture coordinates.
cv::Point2d meanMappedShift(CraftedRig& rig, const std::vector<int32_t>& values, int lens, int pairs) {
    cv::Point2d sum;
    for (int k = 0; k < pairs; ++k) {
        const int32_t* p = values.data() + 4 * (pairs * lens + k);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        GetMapCordinateFisheye_Non180(&rig.lens(), 1, rig.inverse(), p[0], p[1], &x0, &y0, rig.fieldAngle() / 2);
        GetMapCordinateFisheye_Non180(&rig.lens(), 1, rig.inverse(), p[2], p[3], &x1, &y1, rig.fieldAngle() / 2);
        sum += cv::Point2d(x1 - x0, y1 - y0);
    }
    return sum / pairs;
}

std::vector<double> readMatch(const CraftedRig& rig) {
    const pwtest::Bytes bytes = pwtest::readFileBytes(rig.file("Match.pa"));
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

const std::vector<int32_t> kThreePairValues{150, 90, 40, 95, 160, 100, 45, 100, 155, 120, 50, 118,
                                            140, 80, 30, 85, 150, 110, 35, 112, 145, 70,  44, 72};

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
    EXPECT_TRUE(exists(rig.file("YSChart_B_001.raw")));
}

TEST(CalibRigPointPairs, MissingPointFileGives4444) {
    CraftedRig rig;
    rig.writeLenses(true);
    EXPECT_EQ(rig.run(1, true, rig.writePictures()), kCalibPointFileMissing);
    expectNoChartSet(rig);
}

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

// Two picks of the side-by-side chooser: (140, 50) in the left band and
// (40, 50) in the right one, a shift of -100 columns.
// Each chooser takes the first key of its own set-up wait.
std::vector<pwwindow::ScriptedInput> operatorPicks(int seams) {
    const OperatorMouse mouse{kPickPrompt};
    std::vector<pwwindow::ScriptedInput> all;
    for (int s = 0; s < seams; ++s) {
        all.push_back(noKey());
        for (const cv::Point& p : {cv::Point(60, 50), cv::Point(120, 50)})
            for (const auto& in : {mouse.down(p.x, p.y), mouse.up(p.x, p.y), key('s')}) all.push_back(in);
    }
    return all;
}

TEST(CalibRigOperator, ScriptedPicksWriteTheSetAndBothResultPictures) {
    CraftedRig rig;
    rig.writeLenses(false);
    pwwindow::runScript(operatorPicks(2));
    ASSERT_EQ(rig.run(1, false, rig.writePictures()), 0);
    const std::vector<double> match = readMatch(rig);
    ASSERT_EQ(match.size(), 18u);
    EXPECT_EQ(match[2], -100.0);
    EXPECT_EQ(match[11], -100.0);
    EXPECT_TRUE(exists(rig.file("YSChart_B_001.raw")));
    const WorkFolder results(rig.folder().c_str());
    const cv::Mat whole = cv::imread(results.rigPanoramaPicture().c_str());
    const cv::Mat half = cv::imread(results.rigHalfWidthPicture().c_str());
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(half.empty());
    EXPECT_EQ(half.cols, whole.cols);
    EXPECT_EQ(half.rows, whole.cols / 2);
}

TEST(CalibRigOperator, CancelEndsWith9402AndNoChart) {
    CraftedRig rig;
    rig.writeLenses(false);
    pwwindow::runScript({noKey()});
    EXPECT_EQ(rig.run(1, false, rig.writePictures()), kCalibCancelled);
    expectNoChartSet(rig);
    EXPECT_FALSE(exists(rig.file("Match.pa")));
}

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
    RectangleRig() : CraftedRig(720) {
        lens() = smallRigLens(720, 400);
        writeLenses(false);
    }
    int run(int mode, std::vector<std::string> paths = {}) {
        std::vector<char*> pointers;
        for (std::string& p : paths) pointers.push_back(&p[0]);
        return calib.Calibration_360_VR_2TouVersion_NewWay(mode, pointers.empty() ? nullptr : pointers.data(), 2,
                                                           forward(), inverse(), 180, nullptr, false, &folder()[0],
                                                           nullptr, false);
    }
};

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
    EXPECT_FALSE(exists(WorkFolder(rig.folder().c_str()).rectangleJoinedPicture().c_str()));
}

TEST(CalibRigRectangle, MissingSeamFileGives8801) {
    RectangleRig rig;
    EXPECT_EQ(rig.run(0), kParamFileNotOpened);
    EXPECT_FALSE(exists(rig.file("IF.if")));
}

TEST(CalibRigRectangle, OperatorSeamIsPlacedInTheMiddleOfTheOverlap) {
    RectangleRig rig;
    // The chooser shows the right half of lens 0's strip (columns 90 ..
    // 179) beside the left half of lens 1's: strip columns 150 and 30.
    const OperatorMouse mouse{kPickPrompt};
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
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
        return v;
    }();
    ASSERT_EQ(seams.size(), 4u);
    EXPECT_EQ(seams[0], 330);
    EXPECT_EQ(seams[1], 3 * 1440 / 8 + 40);
    EXPECT_EQ(seams[2], 30);
    const WorkFolder work(rig.folder().c_str());
    EXPECT_TRUE(exists(work.rectangleLensPicture(0).c_str()));
    EXPECT_TRUE(exists(work.rectangleLensPicture(1).c_str()));
    const cv::Mat joined = cv::imread(work.rectangleJoinedPicture().c_str());
    EXPECT_EQ(joined.cols, 330 + 360 - 1 - 30);
}

TEST(CalibRigShot, StoredMatchChartsJoinTheShotsLensPictures) { checkStoredMatchRing(pwtest::kSmallShot); }

}  // namespace
