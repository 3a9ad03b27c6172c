// The ring calibrations of the fixed test folders: the five-lens rig and the
// four-picture cylinder ring, with scripted operator picks, in a working
// folder that holds the test tree.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "calibration/calibration_folders.h"
#include "calibration_pictures.h"
#include "imagecore/window.h"
#include "metadata/work_folder.h"
#include "operator_script.h"
#include "rig_lens_records.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/working_folder.h"

namespace {

namespace fs = std::filesystem;

// Per seam, one pair picked 60 columns into each half of the chooser's view.
std::vector<pwwindow::ScriptedInput> shiftPicks(int seams, int rightHalfColumn) {
    // Each seam gets one noKey entry, then a press, release and 's' at each of two points;
    // shiftPicks(5, 80) gives 5 × 7 = 35 inputs, with picks at (60, 50) and (140, 50).
    const OperatorMouse mouse{kOnlyMovePrompt};
    std::vector<pwwindow::ScriptedInput> all;
    for (int s = 0; s < seams; ++s) {
        all.push_back(noKey());
        for (const cv::Point& p : {cv::Point(60, 50), cv::Point(rightHalfColumn + 60, 50)})
            for (const auto& in : {mouse.down(p.x, p.y), mouse.up(p.x, p.y), key('s')}) all.push_back(in);
    }
    return all;
}

// Counts newline bytes, so a last line without a trailing newline is not counted.
int lineCount(const std::string& path) {
    const pwtest::Bytes bytes = pwtest::readFileBytes(path);
    int lines = 0;
    for (uint8_t b : bytes) lines += b == '\n';
    return lines;
}

class CalibRigFiveLens : public testing::Test {
protected:
    // Makes both subfolders, writes five unoptimised lens records (200 × 200 pictures, 100-row
    // charts) and the pictures Clip_R_0 … Clip_R_4, each drawn with a different third argument (30
    // … 34).
    void SetUp() override {
        fs::create_directories(PW_FIVE_LENS_BILINEAR_FOLDER);
        fs::create_directories(PW_FIVE_LENS_PICTURE_FOLDER);
        writeLensRecords(PW_FIVE_LENS_FOLDER, 5, false, smallRigLens(100));
        for (int i = 0; i < 5; ++i) {
            cv::imwrite(PW_FIVE_LENS_PICTURE_FOLDER "Clip_R_" + std::to_string(i) + ".jpg",
                        texturedPicture(200, 200, 30 + i));
        }
    }

    pwtest::ScopedWorkingFolder working_;
    // The calibration calls pass data() and data() + 6, so the values from index 6 on go as a
    // second array.
    pwtest::LenPara para_ = pwtest::makeLenPara(180);
};

TEST_F(CalibRigFiveLens, OperatorPicksWriteTheFixedSet) {
    // The script is queued before the calibration runs, so the calibration's window reads these
    // picks.
    pwwindow::runScript(shiftPicks(5, 80));
    int progress = -1;
    CCalibration_r calib;
    calib.Calibration_360_VR_5TouVersion(true, para_.data(), para_.data() + 6, &progress, false, false);
    EXPECT_EQ(progress, 100);
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(PW_FIVE_LENS_FOLDER, &head), 0);
    EXPECT_EQ(head.count, 5);
    // Nine doubles per lens: 5 × 9 × 8 = 360 bytes.
    EXPECT_EQ(pwtest::readFileBytes(PW_FIVE_LENS_FOLDER "Match.pa").size(), 5 * 9 * sizeof(double));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(WorkFolder(PW_FIVE_LENS_FOLDER).nearestChartData(i).c_str()));
    // Ten lines for the five lenses.
    EXPECT_EQ(lineCount(PW_FIVE_LENS_FOLDER "YSChartAligin.txt"), 10);
    EXPECT_TRUE(fs::exists(PW_RIG_TEST_DATA_FOLDER PW_FIVE_LENS_RESULT_PICTURE));
    EXPECT_TRUE(fs::exists(PW_RIG_TEST_DATA_FOLDER PW_FIVE_LENS_HALF_WIDTH_PICTURE));
}

TEST_F(CalibRigFiveLens, MissingLensRecordEndsItWithNothingWritten) {
    // SetUp wrote records 0 to 4; only record 4 is removed. No operator script is queued for this
    // run.
    fs::remove(WorkFolder(PW_FIVE_LENS_FOLDER).lensRecord(4, false).c_str());
    CCalibration_r calib;
    int progress = -1;
    // The last argument is true here, unlike in the run above.
    calib.Calibration_360_VR_5TouVersion(true, para_.data(), para_.data() + 6, &progress, false, true);
    EXPECT_FALSE(fs::exists(PW_FIVE_LENS_FOLDER "IF.if"));
    EXPECT_FALSE(fs::exists(PW_FIVE_LENS_FOLDER "Match.pa"));
}

class CalibRigCylinderRing : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(PW_CYLINDER_RING_FOLDER);
        fs::create_directories(PW_RIG_TEST_DATA_FOLDER);
        // PNG data under the test pictures' names: the reader goes by content.
        for (int i = 0; i < 4; ++i) {
            std::vector<uchar> png;
            cv::imencode(".png", texturedPicture(200, 160, 50 + i), png);
            pwtest::writeFileBytes(
                std::string(PW_RIG_TEST_DATA_FOLDER) + std::to_string(i) + std::to_string(i) + "P.bmp",
                pwtest::Bytes(png.begin(), png.end()));
        }
    }

    pwtest::ScopedWorkingFolder working_;
};

TEST_F(CalibRigCylinderRing, OperatorPicksWriteChartsWithTextAndTheContentPicture) {
    // The cylinder pictures are narrower than the 200-column test pictures;
    // the chooser shows half of each: picks at 60 and half + 60.
    pwwindow::runScript(shiftPicks(4, 96));
    CCalibration_r calib;
    // No script is queued inside the calibration, so the picks queued before it are the ones
    // consumed.
    calib.Calibration_cyclinder360(false, 0);
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(PW_CYLINDER_RING_FOLDER, &head), 0);
    EXPECT_EQ(head.count, 4);

    const WorkFolder charts(PW_CYLINDER_RING_FOLDER);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(fs::exists(charts.nearestChartData(i).c_str())) << i;
        EXPECT_TRUE(fs::exists(charts.chartText(i).c_str())) << i;
    }
    // Eight lines for the four charts.
    EXPECT_EQ(lineCount(charts.chartAlignment().c_str()), 8);
    // The charts and the saved content cover the content rectangle, whose
    // rows are cut down to a multiple of 8.
    _FinalChart_t chart{};
    // The height is copied before FreefinalChart, so the checks below use only the copy. For
    // example, 100 rows would fail the multiple-of-8 check and 96 would pass.
    ASSERT_EQ(read_pfinalChart(&chart, PW_CYLINDER_RING_FOLDER, 0), 0);
    const int rows = chart.height_out;
    FreefinalChart(&chart, 1);
    EXPECT_EQ(rows % 8, 0);
    // The saved content picture must have as many rows as chart 0.
    const cv::Mat content = cv::imread(PW_RIG_TEST_DATA_FOLDER PW_CYLINDER_RING_RESULT_PICTURE);
    EXPECT_EQ(content.rows, rows);
}

TEST_F(CalibRigCylinderRing, MissingPictureOrCancelWritesNothing) {
    CCalibration_r calib;
    // A script holding only noKey gives the first run no picks.
    pwwindow::runScript({noKey()});
    calib.Calibration_cyclinder360(false, 0);
    EXPECT_FALSE(fs::exists(PW_CYLINDER_RING_FOLDER "IF.if"));
    // Removes picture 2 and queues a full set of picks, so the second run has only the missing
    // picture to stop it. The same calib object is reused for both runs.
    fs::remove(PW_RIG_TEST_DATA_FOLDER "22P.bmp");
    pwwindow::runScript(shiftPicks(4, 96));
    calib.Calibration_cyclinder360(false, 0);
    EXPECT_FALSE(fs::exists(PW_CYLINDER_RING_FOLDER "IF.if"));
    // This is checked once, after both runs.
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
}

}  // namespace
