// The cylinder and sphere calibration drivers run on pictures cut from one
// textured scene, with scripted operator picks, in a working folder that
// holds the fixed test tree: the files each run leaves, the charts read back
// and compared across the seam, the operator's roads, and what a missing
// picture, a cancel or an unusable homography leaves behind.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration/alignment_file.h"
#include "calibration_pictures.h"
#include "imagecore/window.h"
#include "operator_script.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "tables/param_files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/working_folder.h"

namespace {

namespace fs = std::filesystem;

// Folders and names of the fixed test tree, relative to the working folder.
const std::string kTestData = "../RELDLib/test.data/";
const std::string kMicroCamera = kTestData + "5640  \xCE\xA2\xD0\xCD\xCF\xE0\xBB\xFA/";  // "5640  微型相机"
const std::string kThreeLens = kTestData + "Dorneth/";
const std::string kRing = kTestData + "\xBD\xCC\xCC\xC3\xC7\xF2\xC3\xE6/";  // "教堂球面"
const std::string kCylinderFolder = "../RELDLib/calib_img_data180/";
const std::string kSphere180Folder = "../RELDLib/calib_img_data180sphere/";
const std::string kSphere360Folder = "../RELDLib/calib_img_data360sphere/";
const std::string kSpherePictures = "../RELDLib/SaveSphereImage/";
const std::string kCylinderResult = kTestData +
                                    "\xB1\xEA\xB6\xA8_\xD6\xF9\xC3\xE6"
                                    "180.jpg";  // "标定_柱面180.jpg"
const std::string kSphere180Result = kTestData +
                                     "\xB1\xEA\xB6\xA8_\xC7\xF2\xC3\xE6"
                                     "180.jpg";
const std::string kSphere360Result = kTestData +
                                     "\xB1\xEA\xB6\xA8_\xC7\xF2\xC3\xE6"
                                     "360.jpg";
const char* const kPreviewWindow = "\xC8\xA5\xBB\xFB\xB1\xE4\xB5\xC4\xCD\xBC,\xB0\xB4'Esc'\xCD\xCB\xB3\xF6.";

constexpr int kSceneWidth = 640, kSceneHeight = 480;

// A smooth texture: it survives the YUV 4:2:0 frames and the resampling.
cv::Mat scene(int width, int height, uint64_t seed) { return texturedPicture(width, height, seed, 9, 3.0); }

// Picture i of a row: columns step x i .. step x i + width - 1 of the scene.
cv::Mat cut(const cv::Mat& scene, int i, int step, int width) {
    return scene(cv::Rect(step * i, 0, width, scene.rows)).clone();
}

using pwtest::pathExists;

// The working folder with the fixed test tree.
struct TestTree {
    TestTree() {
        for (const std::string& folder : {kTestData, kMicroCamera, kThreeLens, kRing, kCylinderFolder, kSphere180Folder,
                                          kSphere360Folder, kSpherePictures})
            fs::create_directories(folder);
    }
    // PNG data under the name (the reader goes by content).
    static void writePicture(const std::string& path, const cv::Mat& bgr) {
        std::vector<uchar> bytes;
        ASSERT_TRUE(cv::imencode(".png", bgr, bytes));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Every file under the calibration and result folders.
    static std::vector<std::string> writtenFiles() {
        std::vector<std::string> files;
        for (const std::string& folder : {kCylinderFolder, kSphere180Folder, kSphere360Folder, kSpherePictures})
            for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
        for (const std::string& result : {kCylinderResult, kSphere180Result, kSphere360Result})
            if (pathExists(result)) files.push_back(result);
        return files;
    }
    pwtest::ScopedWorkingFolder folder;
};

// One pick confirmed with 's' at (x, y) display pixels of the window.
std::vector<Input> pick(const std::string& window, cv::Point at) {
    const OperatorMouse mouse{window};
    return {mouse.down(at.x, at.y), mouse.up(at.x, at.y), key('s')};
}

// One seam's picks: the window's set-up wait, then each pick.
std::vector<Input> seamPicks(const std::string& window, const std::vector<cv::Point>& at) {
    std::vector<Input> all{noKey()};
    for (const cv::Point& p : at) {
        const std::vector<Input> one = pick(window, p);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

std::vector<Input> joined(const std::vector<std::vector<Input>>& pieces) {
    std::vector<Input> all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

std::string chartFile(const std::string& folder, int index, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "YSChart%03d.%s", index, extension);
    return folder + name;
}

// Chart i of the folder, read back; freed with the object.
struct ReadChart {
    ReadChart(const std::string& folder, int index) { code = read_pfinalChart(&chart, folder.c_str(), index); }
    ~ReadChart() { FreefinalChart(&chart, 1); }
    _FinalChart_t chart{};
    int code;
};

// The BGR picture through a nearest chart (black where it has no source).
cv::Mat remapThrough(const _FinalChart_t& chart, const cv::Mat& picture) {
    cv::Mat out = cv::Mat::zeros(chart.height_out, chart.width_out, CV_8UC3);
    const uint16_t* entry = chart.entries;
    for (int y = 0; y < chart.height_out; ++y)
        for (int x = 0; x < chart.width_out; ++x, entry += 2)
            if (entry[0] < picture.cols && entry[1] < picture.rows)
                out.at<cv::Vec3b>(y, x) = picture.at<cv::Vec3b>(entry[1], entry[0]);
    return out;
}

// Mean absolute difference of the 16-column bands centred on column a of
// left and column b of right.
double seamDifference(const cv::Mat& left, int a, const cv::Mat& right, int b) {
    cv::Mat difference;
    cv::absdiff(left(cv::Rect(a - 8, 0, 16, left.rows)), right(cv::Rect(b - 8, 0, 16, right.rows)), difference);
    const cv::Scalar mean = cv::mean(difference);
    return (mean[0] + mean[1] + mean[2]) / 3.0;
}

CylinderHead headOf(const std::string& folder) {
    CylinderHead head{};
    EXPECT_EQ(readCylinderHead(folder.c_str(), &head), 0);
    return head;
}

/* ---- The two-lens cylinder driver ----------------------------------------
 * Two 640 x 480 pictures 400 columns apart in the scene. The corrected and
 * cylinder pictures are the lens pictures scaled slightly about their
 * centre (by 0.9945), so a scene point lies -kTwoLensShift columns further
 * left in the right picture. The side-by-side view shows columns 320.. of the left
 * picture, then the right picture from display column 320: a left pick at
 * display x shows column x + 320 of the left picture, and its partner,
 * column x + 320 + kTwoLensShift of the right picture, lies at display
 * x + 640 + kTwoLensShift. */
constexpr int kTwoLensStep = 400;
constexpr int kTwoLensShift = -398;

struct TwoLensRig : TestTree {
    TwoLensRig() : world(scene(kTwoLensStep + kSceneWidth, kSceneHeight, 21)) {
        left = cut(world, 0, kTwoLensStep, kSceneWidth);
        right = cut(world, 1, kTwoLensStep, kSceneWidth);
        writePicture(kTestData + "yu_left.jpg", left);
        writePicture(kTestData + "yu_right.jpg", right);
    }
    static cv::Point partnerOf(cv::Point leftPick) { return {leftPick.x + 640 + kTwoLensShift, leftPick.y}; }
    cv::Mat world, left, right;
};

std::vector<Input> onlyMovePicks(cv::Point at) { return seamPicks(kOnlyMovePrompt, {at, TwoLensRig::partnerOf(at)}); }
std::vector<Input> rotatePicks(cv::Point first, cv::Point second) {
    return seamPicks(kRotatePrompt, {first, TwoLensRig::partnerOf(first), second, TwoLensRig::partnerOf(second)});
}

TEST(CalibCylSphereRunCylinder, TwoLensesWriteTheChartSetThatJoinsAtTheSeam) {
    TwoLensRig rig;
    pwwindow::runScript(onlyMovePicks({100, 240}));
    CCalibration_r().Calibration_cyclinder180(true, 0);

    const CylinderHead head = headOf(kCylinderFolder);
    EXPECT_EQ(head.count, 2);
    std::vector<int> alignment;
    ASSERT_TRUE(readChartAlignment(kCylinderFolder.c_str(), &alignment));
    ASSERT_EQ(alignment.size(), 2u);
    EXPECT_EQ(head.seams[0].seamA, alignment[0]);
    EXPECT_EQ(head.seams[0].seamB, alignment[1]);
    EXPECT_EQ(head.seams[1].seamA, 0);
    for (int i = 0; i < 2; ++i)
        for (const char* extension : {"txt", "hdr", "raw"})
            EXPECT_TRUE(pathExists(chartFile(kCylinderFolder, i, extension)));
    EXPECT_FALSE(pathExists(chartFile(kCylinderFolder, 2, "hdr")));

    ReadChart first(kCylinderFolder, 0), second(kCylinderFolder, 1);
    ASSERT_EQ(first.code, 0);
    ASSERT_EQ(second.code, 0);
    const cv::Mat result = cv::imread(kCylinderResult);
    ASSERT_FALSE(result.empty());
    // Shown in the result window as it fits the viewing box (1000 x 500).
    const cv::Mat shown = pwwindow::scriptedShownImage(
        "\xB1\xEA\xB6\xA8_\xD6\xF9\xC3\xE6"
        "180  And 'Esc' Exit");
    EXPECT_EQ(shown.cols, 1000);
    EXPECT_NEAR(shown.rows, result.rows * 1000 / result.cols, 1);
    // Both charts keep the content rectangle's rows rounded down to 8, the
    // rows of the result picture.
    EXPECT_EQ(first.chart.height_out % 8, 0);
    EXPECT_EQ(first.chart.height_out, second.chart.height_out);
    EXPECT_EQ(first.chart.height_out, result.rows);
    EXPECT_GT(first.chart.height_out, kSceneHeight - 24);
    EXPECT_EQ(first.chart.width_origin, kSceneWidth);

    const cv::Mat leftStrip = remapThrough(first.chart, rig.left), rightStrip = remapThrough(second.chart, rig.right);
    EXPECT_LT(seamDifference(leftStrip, head.seams[0].seamA, rightStrip, head.seams[0].seamB), 4.0);
}

TEST(CalibCylSphereRunCylinder, OnlyMoveTakesTwoPicksAndRotateFourForTheSameSeam) {
    TwoLensRig rig;
    pwwindow::runScript(onlyMovePicks({100, 240}));
    CCalibration_r shiftRoad;
    shiftRoad.Calibration_cyclinder180(true, 0);
    const CylinderHead shifted = headOf(kCylinderFolder);
    ASSERT_EQ(shifted.count, 2);
    fs::remove(kCylinderFolder + "IF.if");

    // Two pairs related by the same shift: the similarity is that shift, up
    // to the rounding of its least-squares fit. The seam pair is the same
    // but for that rounding: the strip truncates the shift and half the
    // overlap, whole numbers here, so each may come out a column lower.
    pwwindow::runScript(rotatePicks({100, 240}, {200, 100}));
    CCalibration_r rotateRoad;
    rotateRoad.Calibration_cyclinder180(false, 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rotateRoad.workingHomography[i], shiftRoad.workingHomography[i], 1e-9);
    EXPECT_DOUBLE_EQ(shiftRoad.workingHomography[2], kTwoLensShift);
    const CylinderHead rotated = headOf(kCylinderFolder);
    EXPECT_NEAR(rotated.seams[0].seamA, shifted.seams[0].seamA, 2);
    EXPECT_NEAR(rotated.seams[0].seamB, shifted.seams[0].seamB, 1);
    fs::remove(kCylinderFolder + "IF.if");

    // Without the flag two picks do not end the choice: the script runs out.
    pwwindow::runScript(seamPicks(kRotatePrompt, {{100, 240}, TwoLensRig::partnerOf({100, 240})}));
    CCalibration_r().Calibration_cyclinder180(false, 0);
    EXPECT_FALSE(pathExists(kCylinderFolder + "IF.if"));
}

/* ---- The four-lens micro camera -------------------------------------------
 * Four pictures 300 columns apart. Whatever the corrected and cylinder
 * sizes, the picks (display (100, 200) on the left, (380, 200) on the
 * right) lie inside the side-by-side view and give a usable shift. */
constexpr int kMicroStep = 300;
const std::vector<cv::Point> kMicroPicks{{100, 200}, {380, 200}};

struct MicroCameraRig : TestTree {
    MicroCameraRig() {
        const cv::Mat world = scene(3 * kMicroStep + kSceneWidth, kSceneHeight, 33);
        for (int i = 0; i < 4; ++i)
            writePicture(kMicroCamera + std::to_string(i + 1) + ".bmp", cut(world, i, kMicroStep, kSceneWidth));
    }
    static std::vector<Input> threeSeams() {
        return joined({seamPicks(kOnlyMovePrompt, kMicroPicks), seamPicks(kOnlyMovePrompt, kMicroPicks),
                       seamPicks(kOnlyMovePrompt, kMicroPicks)});
    }
};

void expectCharts(const std::string& folder, int count, bool withText) {
    for (int i = 0; i < count; ++i) {
        ReadChart chart(folder, i);
        EXPECT_EQ(chart.code, 0) << "chart " << i;
        EXPECT_EQ(chart.chart.height_out % 8, 0) << "chart " << i;
        EXPECT_EQ(pathExists(chartFile(folder, i, "txt")), withText) << "chart " << i;
    }
    EXPECT_FALSE(pathExists(chartFile(folder, count, "hdr")));
    EXPECT_EQ(headOf(folder).count, count);
}

TEST(CalibCylSphereRunMicroCamera, PreviewsTheCorrectedPicturesAndWritesFourCharts) {
    MicroCameraRig rig;
    // Each of the four previews waits for a key; a key there goes on.
    pwwindow::runScript(
        joined({{noKey(), key(pwwindow::kKeyEscape), noKey(), key('x')}, MicroCameraRig::threeSeams()}));
    CCalibration_r().Calibration_cyclinder180_5640(true, 0);
    expectCharts(kCylinderFolder, 4, true);
    EXPECT_FALSE(pwwindow::scriptedShownImage(kPreviewWindow).empty());
    EXPECT_FALSE(pwwindow::windowExists(kPreviewWindow));
    EXPECT_TRUE(pathExists(kCylinderResult));
}

// The tuning strip of four corrected pictures is shown 1520 display pixels
// wide: a click at the middle of lens k's quarter selects it.
std::vector<Input> tuneLens(int lens, int key) {
    const OperatorMouse mouse{kTuningTitle};
    return {mouse.up(190 + 380 * lens, 100), ::key(key)};
}

TEST(CalibCylSphereRunMicroCamera, TuningReadsAndWritesTheLensRecords) {
    MicroCameraRig rig;
    const std::vector<PYW_> stored(4, PYW_{3, 4, 0.5f});
    ASSERT_EQ(WriteP_X_para(stored.data(), 4, kCylinderFolder.c_str()), 0);
    pwwindow::runScript(joined({tuneLens(0, 'j'),
                                tuneLens(1, 'l'),
                                tuneLens(2, 'i'),
                                tuneLens(3, 'k'),
                                {key('s')},
                                MicroCameraRig::threeSeams()}));
    CCalibration_r().Calibration_cyclinder180_5640_KTR(true, 0);
    std::vector<PYW_> tuned(4);
    ASSERT_TRUE(ReadP_X_para(tuned.data(), 4, kCylinderFolder.c_str()));
    const PYW_ want[4] = {{3, 4, 0.3f}, {3, 4, 0.7f}, {3, 2, 0.5f}, {3, 6, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tuned[i].x, want[i].x) << "lens " << i;
        EXPECT_EQ(tuned[i].y, want[i].y) << "lens " << i;
        EXPECT_NEAR(tuned[i].rotation, want[i].rotation, 1e-5) << "lens " << i;
    }
    expectCharts(kCylinderFolder, 4, true);
}

TEST(CalibCylSphereRunMicroCamera, TuningStartsFromZeroRecordsWithoutAParameterFile) {
    MicroCameraRig rig;
    pwwindow::runScript(joined({tuneLens(2, 'l'), {key('s')}, MicroCameraRig::threeSeams()}));
    CCalibration_r().Calibration_cyclinder180_5640_KTR(true, 0);
    std::vector<PYW_> tuned(4);
    ASSERT_TRUE(ReadP_X_para(tuned.data(), 4, kCylinderFolder.c_str()));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tuned[i].x, 0);
        EXPECT_EQ(tuned[i].y, 0);
        EXPECT_NEAR(tuned[i].rotation, i == 2 ? 0.2f : 0.0f, 1e-6);
    }
    expectCharts(kCylinderFolder, 4, true);
}

/* ---- The sphere drivers ---------------------------------------------------
 * The three lens pictures (640 x 480, 200 columns apart) become plane
 * pictures of 408 x 280: the picks lie in the left and the right half of
 * the side-by-side view. The sixteen ring pictures (320 x 240) become plane
 * pictures 304 columns wide, each overlapping the next by 104 columns under
 * the working homography's shift. */

constexpr int kSphereStep = 200;
const std::vector<cv::Point> kSpherePicks{{50, 100}, {250, 100}};

struct ThreeLensRig : TestTree {
    ThreeLensRig() {
        const cv::Mat world = scene(2 * kSphereStep + kSceneWidth, kSceneHeight, 45);
        // Slot 0 is "3.bmp".
        for (int i = 0; i < 3; ++i)
            writePicture(kThreeLens + std::to_string(3 - i) + ".bmp", cut(world, i, kSphereStep, kSceneWidth));
    }
};

TEST(CalibCylSphereRunSphere, ThreeLensesWriteBinaryChartsAndTheSpherePictures) {
    ThreeLensRig rig;
    pwwindow::runScript(joined({seamPicks(kOnlyMovePrompt, kSpherePicks), seamPicks(kOnlyMovePrompt, kSpherePicks)}));
    CCalibration_r().Calibration_Sphere180(false, 0);
    expectCharts(kSphere180Folder, 3, false);
    EXPECT_FALSE(pathExists(kSphere180Folder + "YSChartAligin.txt"));
    for (const char* name : {"00.jpg", "01.jpg", "02.jpg"}) EXPECT_TRUE(pathExists(kSpherePictures + name)) << name;
    const cv::Mat result = cv::imread(kSphere180Result);
    ASSERT_FALSE(result.empty());
    ReadChart first(kSphere180Folder, 0);
    EXPECT_EQ(first.chart.height_out, result.rows);
}

constexpr int kRingPictures = 16, kRingWidth = 320, kRingHeight = 240;
constexpr double kRingShift = -200;

std::vector<std::string> ringPicturePaths() {
    std::vector<std::string> paths;
    for (int i = 1; i <= kRingPictures; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jp2", i);
        paths.push_back(kRing + name);
    }
    return paths;
}

struct RingTree : TestTree {
    RingTree() {
        const cv::Mat world = scene(kRingWidth * 4, kRingHeight, 57);
        const std::vector<std::string> paths = ringPicturePaths();
        for (int i = 0; i < kRingPictures; ++i) writePicture(paths[i], cut(world, i % 4, kRingWidth / 2, kRingWidth));
    }
};

TEST(CalibCylSphereRunSphere, RingRegistersSixteenPairsFromTheWorkingHomography) {
    RingTree rig;
    pwwindow::runScript({});
    CCalibration_r calib;
    const double shift[9] = {1, 0, kRingShift, 0, 1, 0, 0, 0, 1};
    CCalibration_r::H_copy(shift, calib.workingHomography, 9);
    calib.Calibration_Sphere360(true, 5);
    // A key wait after each of the sixteen pairs, then the closing one.
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), kRingPictures + 1);
    const CylinderHead head = headOf(kSphere360Folder);
    EXPECT_EQ(head.count, kRingPictures);
    for (int j = 0; j < kRingPictures; ++j) EXPECT_GT(head.seams[j].seamA, 0) << "pair " << j;
    expectCharts(kSphere360Folder, kRingPictures, false);
    EXPECT_TRUE(pathExists(kSphere360Result));
    EXPECT_TRUE(pathExists(kSpherePictures + "15.jpg"));
}

TEST(CalibCylSphereRunSphere, RingWithTheZeroHomographyStopsWithALogLine) {
    RingTree rig;
    pwwindow::runScript({});
    testing::internal::CaptureStderr();
    CCalibration_r().Calibration_Sphere360(false, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Calibration_Sphere360: the ring panorama cannot be opened"), std::string::npos) << log;
    EXPECT_FALSE(pathExists(chartFile(kSphere360Folder, 0, "hdr")));
    EXPECT_FALSE(pathExists(kSphere360Folder + "IF.if"));
}

/* ---- Failures --------------------------------------------------------------
 * Every driver with its pictures (320 x 240) in the tree. */
struct Driver {
    const char* name;
    void (CCalibration_r::*run)(bool, int);
    std::vector<std::string> pictures;
};

const std::vector<std::string> kMicroPictures{kMicroCamera + "1.bmp", kMicroCamera + "2.bmp", kMicroCamera + "3.bmp",
                                              kMicroCamera + "4.bmp"};
const std::vector<Driver> kDrivers{
    {"Calibration_cyclinder180",
     &CCalibration_r::Calibration_cyclinder180,
     {kTestData + "yu_left.jpg", kTestData + "yu_right.jpg"}},
    {"Calibration_cyclinder180_5640", &CCalibration_r::Calibration_cyclinder180_5640, kMicroPictures},
    {"Calibration_cyclinder180_5640_KTR", &CCalibration_r::Calibration_cyclinder180_5640_KTR, kMicroPictures},
    {"Calibration_Sphere180",
     &CCalibration_r::Calibration_Sphere180,
     {kThreeLens + "3.bmp", kThreeLens + "2.bmp", kThreeLens + "1.bmp"}},
    {"Calibration_Sphere360", &CCalibration_r::Calibration_Sphere360, ringPicturePaths()},
};

struct AllRigs : TestTree {
    AllRigs() {
        const cv::Mat world = scene(640, 240, 71);
        for (const Driver& driver : kDrivers)
            for (size_t i = 0; i < driver.pictures.size(); ++i)
                writePicture(driver.pictures[i], cut(world, i % 4, 100, 320));
    }
};

// Runs the driver and returns what it wrote on standard error.
std::string runLogged(const Driver& driver) {
    testing::internal::CaptureStderr();
    (CCalibration_r().*driver.run)(true, 0);
    return testing::internal::GetCapturedStderr();
}

TEST(CalibCylSphereFailures, AMissingPictureEndsEveryDriverBeforeItWritesAnything) {
    AllRigs rigs;
    for (const Driver& driver : kDrivers) {
        SCOPED_TRACE(driver.name);
        fs::remove(driver.pictures.back());
        pwwindow::runScript({});
        const std::string log = runLogged(driver);
        EXPECT_NE(
            log.find(std::string(driver.name) + ": the test picture " + driver.pictures.back() + " cannot be read"),
            std::string::npos)
            << log;
        EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
        EXPECT_TRUE(TestTree::writtenFiles().empty());
    }
}

TEST(CalibCylSphereFailures, PicturesOfAnotherOrOddSizeEndTheDriverBeforeItWritesAnything) {
    AllRigs rigs;
    const Driver& twoLenses = kDrivers[0];
    for (const cv::Size size : {cv::Size(322, 240), cv::Size(321, 241)}) {
        SCOPED_TRACE(size);
        TestTree::writePicture(twoLenses.pictures[1], scene(size.width, size.height, 5));
        pwwindow::runScript({});
        const std::string log = runLogged(twoLenses);
        EXPECT_NE(log.find("the test picture " + twoLenses.pictures[1] + " is not of the first picture's even size"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(TestTree::writtenFiles().empty());
    }
}

TEST(CalibCylSphereFailures, ACancelWithoutAnOperatorEndsTheDriversBeforeTheirCharts) {
    AllRigs rigs;
    ASSERT_TRUE(pwwindow::selectBackend(pwwindow::Backend::None));
    for (int i = 0; i < 4; ++i) {
        const Driver& driver = kDrivers[i];
        SCOPED_TRACE(driver.name);
        const std::string log = runLogged(driver);
        EXPECT_NE(log.find(std::string(driver.name) + ": the operator cancelled"), std::string::npos) << log;
        for (const std::string& folder : {kCylinderFolder, kSphere180Folder}) {
            EXPECT_FALSE(pathExists(folder + "IF.if"));
            EXPECT_FALSE(pathExists(chartFile(folder, 0, "hdr")));
            EXPECT_FALSE(pathExists(folder + "P_X.pa"));
        }
        EXPECT_FALSE(pathExists(kCylinderResult));
        EXPECT_FALSE(pathExists(kSphere180Result));
    }
    // The three-lens driver saved its sphere pictures before the choice.
    EXPECT_TRUE(pathExists(kSpherePictures + "02.jpg"));
}

TEST(CalibCylSphereFailures, TheCylinderTuningStubOnlyReturnsItsFlag) {
    TestTree tree;
    pwwindow::runScript({});
    int untouched = 77;
    EXPECT_TRUE(CCalibration_r().Calibration_cyclinder180_KTR(true, 3, &untouched));
    EXPECT_FALSE(CCalibration_r().Calibration_cyclinder180_KTR(false, 3, nullptr));
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
    EXPECT_TRUE(TestTree::writtenFiles().empty());
}

}  // namespace
