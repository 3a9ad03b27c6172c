// The calibration function interface: the sensor model files, the lens,
// lens parameter and point files, the four-lens match files, the table head
// toggle and the copy of a set at another width.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/calibration_codes.h"
#include "imagecore/inverse_lens.h"
#include "imagecore/window.h"
#include "rig_lens_records.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"
#include "tables/interface_heads.h"
#include "tables/scrambling.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/working_folder.h"

namespace {

namespace fs = std::filesystem;

// A folder in the working folder, with a sensor model loaded from files
// written there; the model is taken back to "none loaded" afterwards.
class CalibInterface : public testing::Test {
protected:
    // Six forward coefficients, six inverse ones and a field angle of 190 are written as text, one
    // value per line, and then loaded into FishModelInMem and the two global coefficient arrays.
    void SetUp() override {
        fs::create_directories(folder_);
        writeText("xs.txt", "1.1\n0\n-0.02\n0\n0\n0\n");
        writeText("xs_inv.txt", "0.9\n0\n0.01\n0\n0\n0\n");
        writeText("A.txt", "190\n");
        LoadFile_SomethingAboutSensor(folder_.c_str());
    }
    void TearDown() override {
        // Clearing the model and both arrays gives each test a state with no model loaded; some
        // tests call this directly to reach that state.
        FishModelInMem = FishModel_caliAPI{nullptr, nullptr, 0};
        std::memset(calibration_APIpoli_xs_Several, 0, sizeof calibration_APIpoli_xs_Several);
        std::memset(calibration_APIpoli_inv_xs_Several, 0, sizeof calibration_APIpoli_inv_xs_Several);
    }

    void writeText(const std::string& name, const std::string& text) const {
        pwtest::writeFileBytes(file(name), pwtest::Bytes(text.begin(), text.end()));
    }
    std::string file(const std::string& name) const { return folder_ + name; }
    // Reads a binary file as an array of T; trailing bytes beyond a multiple of sizeof(T) are
    // dropped.
    template <class T>
    std::vector<T> values(const std::string& name) const {
        const pwtest::Bytes bytes = pwtest::readFileBytes(file(name));
        std::vector<T> v(bytes.size() / sizeof(T));
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
        return v;
    }

    // Declared before folder_, so it is constructed first, and folder_ is built from the current
    // path that exists after it.
    pwtest::ScopedWorkingFolder working_;
    // The trailing separator matters because the calibration functions append file names directly
    // to this prefix.
    std::string folder_ = fs::current_path().string() + "/cal/";
};

TEST_F(CalibInterface, SensorModelComesFromItsThreeFiles) {
    // The loaded model points straight at the global arrays rather than at copies.
    EXPECT_EQ(FishModelInMem.forward, calibration_APIpoli_xs_Several);
    EXPECT_EQ(FishModelInMem.inverse, calibration_APIpoli_inv_xs_Several);
    EXPECT_EQ(FishModelInMem.fieldAngle, 190);
    EXPECT_DOUBLE_EQ(calibration_APIpoli_xs_Several[0], 1.1);
    EXPECT_DOUBLE_EQ(calibration_APIpoli_inv_xs_Several[2], 0.01);
    // Only the leading number is read; the text after it is ignored.
    writeText("A.txt", "200\nrest");
    int angle = 0;
    CCalibration_r::ReadAngleForFishSensors(folder_.c_str(), &angle);
    EXPECT_EQ(angle, 200);
    double kept[6] = {7, 7, 7, 7, 7, 7};
    // A folder without the files gives false and leaves the caller's array untouched.
    EXPECT_FALSE(CCalibration_r::ReadXS_map((folder_ + "none/").c_str(), kept));
    EXPECT_EQ(kept[0], 7);
    Save_LenPara(folder_.c_str());
    const std::vector<double> para = values<double>("LenPara.para");
    // LenPara.para holds 13 doubles: six forward coefficients, six inverse ones, then the field
    // angle.
    ASSERT_EQ(para.size(), 13u);
    EXPECT_DOUBLE_EQ(para[0], 1.1);
    EXPECT_DOUBLE_EQ(para[6], 0.9);
    EXPECT_EQ(para[12], 190);
}

TEST_F(CalibInterface, CircleFilesHoldTheCommonSizesAndAngles) {
    FishModelInMem.fieldAngle = 180;
    const _circle_caliAPI circles[3] = {{960, 540, 500}, {950, 545, 510}, {970, 535, 520}};
    // Two circles for a 1080-row, 1920-column picture with angles of 10 and -5 degrees. fc_1.fc
    // holds the second lens, read here as 24 int32 values; the same 96 bytes are also read as 12
    // doubles.
    ASSERT_EQ(SaveCircleInfo(circles, 2, 10, -5, true, folder_.c_str(), 1080, 1920), 0);
    const std::vector<int32_t> fixed = values<int32_t>("fc_1.fc");
    ASSERT_EQ(fixed.size(), 24u);
    EXPECT_EQ(fixed[0], 1920);
    EXPECT_EQ(fixed[1], 1080);
    EXPECT_EQ(fixed[2], 1024);
    EXPECT_EQ(fixed[3], 1080);
    EXPECT_EQ(fixed[6], 950);
    EXPECT_EQ(fixed[8], 510);
    // Doubles 6 and 8 overlap int32 values 12 to 13 and 16 to 17, and hold the two angles in
    // radians.
    const std::vector<double> angles = values<double>("fc_1.fc");
    EXPECT_DOUBLE_EQ(angles[6], 10 * 3.141592653589793 / 180);
    EXPECT_DOUBLE_EQ(angles[8], -5 * 3.141592653589793 / 180);
    ASSERT_EQ(SaveCircleInfo(circles, 3, 0, 0, false, folder_.c_str(), 1080, 1920), 0);
    EXPECT_EQ(values<int32_t>("fc_2.fc")[3], 1122);
    fs::remove(file("fc_0.fc"));
    // A count of 0 writes no lens record.
    EXPECT_EQ(SaveCircleInfo(circles, 0, 0, 0, false, folder_.c_str(), 1080, 1920), 0);
    EXPECT_FALSE(fs::exists(file("fc_0.fc")));
    EXPECT_EQ(SaveCircleInfo(circles, 3, 0, 0, false, (folder_ + "missing/").c_str(), 1080, 1920),
              kCalibInterfaceFileFailed);
}

TEST_F(CalibInterface, PointFilesKeepTheirForms) {
    // 193 values are prepared so that a count one past the file's 192 slots can be refused.
    std::vector<int> points(193);
    for (int i = 0; i < 193; ++i) points[i] = i + 1;
    ASSERT_EQ(SavePaitPoints_For_2Tou(points.data(), folder_.c_str(), 24), 0);
    const std::vector<int32_t> two = values<int32_t>("Points_2.memory");
    // The two-lens file always has 192 int32 slots: the 24 given values, then zeros.
    ASSERT_EQ(two.size(), 192u);
    EXPECT_EQ(two[23], 24);
    EXPECT_EQ(two[24], 0);
    fs::remove(file("Points_2.memory"));
    EXPECT_EQ(SavePaitPoints_For_2Tou(points.data(), folder_.c_str(), 193), kCalibBadPointValues);
    EXPECT_EQ(SavePaitPoints_For_2Tou(nullptr, folder_.c_str(), 4), kCalibBadPointValues);
    EXPECT_EQ(SavePaitPoints_For_4Tou3Dv1(points.data(), folder_.c_str(), -1), kCalibBadPointValues);
    // None of the refused calls wrote a file.
    EXPECT_FALSE(fs::exists(file("Points_2.memory")));
    ASSERT_EQ(SavePaitPoints_For_4Tou3Dv1(points.data(), folder_.c_str(), 15), 0);
    // The four-lens form writes exactly the given count, 15 values being 60 bytes, with no
    // padding.
    EXPECT_EQ(pwtest::readFileBytes(file("Points_2.memory")).size(), 60u);
}

TEST_F(CalibInterface, FourLensMatchesArePureShiftsOfTheMappedPoints) {
    writeLensRecords(folder_, 4, false, smallRigLens(100));
    // Four pairs of x0, y0, x1, y1; pairs 0 and 1 feed Match0.pa and pairs 2 and 3 feed Match1.pa.
    const std::vector<int> pairs{150, 90, 40, 95, 160, 100, 45, 100, 140, 80, 30, 85, 150, 110, 35, 112};
    ASSERT_EQ(SavePaitPoints_For_4Tou3Dv1(pairs.data(), folder_.c_str(), 15), 0);
    // One value short of the 16 needed gives kCalibInterfacePointsShort.
    EXPECT_EQ(CalcMatch_4TouV13D(folder_.c_str()), kCalibInterfacePointsShort);
    ASSERT_EQ(SavePaitPoints_For_4Tou3Dv1(pairs.data(), folder_.c_str(), 16), 0);
    ASSERT_EQ(CalcMatch_4TouV13D(folder_.c_str()), 0);
    const fisheyeC_t lens = smallRigLens(100);
    for (int set = 0; set < 2; ++set) {
        const std::vector<double> match = values<double>("Match" + std::to_string(set) + ".pa");
        // Each match file holds two 3x3 matrices of nine doubles each. Entry 0 is 1 and entries 2
        // and 5 are the shift between the two mapped points, so the matches are pure translations.
        ASSERT_EQ(match.size(), 18u);
        for (int m = 0; m < 2; ++m) {
            const int* p = pairs.data() + 4 * (2 * set + m);
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            GetMapCordinateFisheye_Non180(&lens, 1, calibration_APIpoli_inv_xs_Several, p[0], p[1], &x0, &y0, 95);
            GetMapCordinateFisheye_Non180(&lens, 1, calibration_APIpoli_inv_xs_Several, p[2], p[3], &x1, &y1, 95);
            EXPECT_DOUBLE_EQ(match[9 * m + 2], x1 - x0);
            EXPECT_DOUBLE_EQ(match[9 * m + 5], y1 - y0);
            EXPECT_EQ(match[9 * m], 1.0);
        }
    }
    fs::remove(file("Match0.pa"));
    // With a lens record gone the call fails before writing Match0.pa.
    fs::remove(file("fc_2.fc"));
    EXPECT_EQ(CalcMatch_4TouV13D(folder_.c_str()), kCalibInterfaceFileFailed);
    EXPECT_FALSE(fs::exists(file("Match0.pa")));
}

TEST_F(CalibInterface, FunctionsThatNeedTheModelRefuseBeforeOneIsLoaded) {
    // Unloads the model that SetUp loaded.
    TearDown();
    const _circle_caliAPI circle{100, 100, 90};
    EXPECT_EQ(SaveCircleInfo(&circle, 1, 0, 0, false, folder_.c_str(), 200, 200), kCalibNoSensorModel);
    EXPECT_EQ(CalcMatch_4TouV13D(folder_.c_str()), kCalibNoSensorModel);
    // Without a model, Save_LenPara writes nothing, and the refused SaveCircleInfo left no lens
    // record either.
    Save_LenPara(folder_.c_str());
    EXPECT_FALSE(fs::exists(file("LenPara.para")));
    EXPECT_FALSE(fs::exists(file("fc_0.fc")));
}

TEST_F(CalibInterface, HeadToggleScramblesAndRestores) {
    pwtest::Bytes head(140);
    // A 140-byte head with a non-constant pattern, so a scrambled copy differs from it.
    for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i * 7 + 1);
    pwtest::writeFileBytes(file("IF.if"), head);
    // The first toggle replaces IF.if with its JamiArray scrambling in IFJM.if. The second
    // restores IF.if and keeps IFJM.if.
    ASSERT_EQ(if_2_ifJIA(folder_.c_str()), 0);
    EXPECT_FALSE(fs::exists(file("IF.if")));
    pwtest::Bytes scrambled(140);
    JamiArray(head.data(), 140, scrambled.data());
    EXPECT_EQ(pwtest::readFileBytes(file("IFJM.if")), scrambled);
    ASSERT_EQ(if_2_ifJIA(folder_.c_str()), 0);
    EXPECT_EQ(pwtest::readFileBytes(file("IF.if")), head);
    EXPECT_EQ(pwtest::readFileBytes(file("IFJM.if")), scrambled);
    // A missing or short scrambled head changes nothing.
    fs::remove(file("IF.if"));
    // A 100-byte scrambled head, shorter than the 140 bytes, is refused and left as it was.
    pwtest::writeFileBytes(file("IFJM.if"), pwtest::Bytes(100, 9));
    EXPECT_EQ(if_2_ifJIA(folder_.c_str()), kCalibHeadNotToggled);
    EXPECT_FALSE(fs::exists(file("IF.if")));
    EXPECT_EQ(pwtest::readFileBytes(file("IFJM.if")), pwtest::Bytes(100, 9));
    fs::remove(file("IFJM.if"));
    EXPECT_EQ(if_2_ifJIA(folder_.c_str()), kCalibHeadNotToggled);
    EXPECT_FALSE(fs::exists(file("IF.if")));
}

TEST_F(CalibInterface, FinalStepLeavesOnlyTheScrambledHeadInTheSource) {
    pwtest::RigOptions options;
    options.cameras = 2;
    const pwtest::SyntheticRig rig = pwtest::makeSyntheticRig(options);
    rig.writeChartFolder(folder_);
    // Scrambles the rig's head so that only IFJM.if remains before the final step.
    ASSERT_EQ(if_2_ifJIA(folder_.c_str()), 0);
    const std::string dst = fs::current_path().string() + "/wide/";
    fs::create_directories(dst);
    const int width = 2 * rig.head.width;
    // The set is copied at twice the rig's width into dst. The source must still hold only the
    // scrambled head, and the copy must hold a readable head and chart.
    ASSERT_EQ(FinalStep_suofangChart2D(folder_.c_str(), dst.c_str(), width), 0);
    EXPECT_FALSE(fs::exists(file("IF.if")));
    EXPECT_TRUE(fs::exists(file("IFJM.if")));
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(dst.c_str(), &head), 0);
    EXPECT_EQ(head.width, width);
    _FinalChartXiShuAndZuoBiao_t chart{};
    EXPECT_EQ(read_pfinalChart(&chart, dst.c_str(), 0, 1), 0);
    FreefinalChart(&chart, 1);
}

TEST_F(CalibInterface, TwoLensOptimiserKeepsTheFirstOfEqualScores) {
    // Lens records without a radius map every point to the same place:
    // every candidate scores the same.
    fisheyeC_t lens = smallRigLens(100);
    // A lens with no radius maps every point the same way, so every candidate scores alike and the
    // first tried must win.
    lens.radius = 0;
    lens.yaw = 10 * 3.141592653589793 / 180;
    writeLensRecords(folder_, 2, false, lens);
    std::vector<int> points(24, 50);
    ASSERT_EQ(SavePaitPoints_For_2Tou(points.data(), folder_.c_str(), 24), 0);
    float best[4] = {}, initial[4] = {};
    // initial returns the starting yaw of 10 degrees. best must be the first candidate of equal
    // score: 7, 0, 7, -3.
    CCalibration_r::yh_2_vr_KeBianDianShu(calibration_APIpoli_inv_xs_Several, 190, best, initial, &folder_[0]);
    EXPECT_FLOAT_EQ(initial[0], 10);
    EXPECT_FLOAT_EQ(best[0], 7);
    EXPECT_FLOAT_EQ(best[1], 0);
    EXPECT_FLOAT_EQ(best[2], 7);
    EXPECT_FLOAT_EQ(best[3], -3);
    // fc_yh_1.fc is 72 bytes, nine doubles; double 8 holds best[3] as radians.
    ASSERT_EQ(pwtest::readFileBytes(file("fc_yh_1.fc")).size(), 72u);
    EXPECT_NEAR(values<double>("fc_yh_1.fc")[8], -3 * 3.141592653589793 / 180, 1e-6);
}

TEST_F(CalibInterface, TwoLensOptimiserWithoutItsFilesWritesNothing) {
    writeLensRecords(folder_, 1, false, smallRigLens(100));
    std::vector<int> points(24, 50);
    // One lens record, first without a points file and then with one; neither call may write a
    // record.
    CCalibration_r::yh_2_vr_KeBianDianShu(calibration_APIpoli_inv_xs_Several, 190, nullptr, nullptr, &folder_[0]);
    ASSERT_EQ(SavePaitPoints_For_2Tou(points.data(), folder_.c_str(), 24), 0);
    CCalibration_r::yh_2_vr_KeBianDianShu(calibration_APIpoli_inv_xs_Several, 190, nullptr, nullptr, &folder_[0]);
    EXPECT_FALSE(fs::exists(file("fc_yh_0.fc")));
}

TEST_F(CalibInterface, TwoLensCalibrationPassesTheDriversCodeOn) {
    writeLensRecords(folder_, 2, false, smallRigLens(100));
    std::vector<int> points(24, 50);
    ASSERT_EQ(SavePaitPoints_For_2Tou(points.data(), folder_.c_str(), 24), 0);
    std::string missing = file("none.png");
    char* paths[2] = {&missing[0], &missing[0]};
    // The optimised records are written before the missing first picture is found; the head is
    // never finished into IFJM.if.
    EXPECT_EQ(API_Cali_2Tou(nullptr, paths, 2, &folder_[0], 0, false, true), kCalibFirstPictureMissing);
    EXPECT_TRUE(fs::exists(file("fc_yh_0.fc")));
    EXPECT_FALSE(fs::exists(file("IFJM.if")));
    TearDown();
    // Once the model is cleared, the same call is refused earlier with kCalibNoSensorModel.
    EXPECT_EQ(API_Cali_2Tou(nullptr, paths, 2, &folder_[0], 0, false, true), kCalibNoSensorModel);
}

// A two-lens rig looking both ways round the horizon, rendered from a
// known scene and calibrated end to end through the interface.
class CalibInterfaceRun : public testing::Test {
protected:
    static constexpr int kField = 200;
    // The half field, 100 degrees, is what the map calls and bandPixelToScene take.
    static constexpr int kHalfField = kField / 2;
    static constexpr int kSide = 320;  // lens pictures, the circle in the middle

    void SetUp() override {
        // With DISPLAY unset and no window backend selected, the run needs no display.
        unsetenv("DISPLAY");
        pwwindow::selectBackend(pwwindow::Backend::None);
        fs::create_directories(folder_);
        para_ = pwtest::makeLenPara(kField);
        writeModel();
        LoadFile_SomethingAboutSensor(folder_.c_str());
    }
    void TearDown() override {
        FishModelInMem = FishModel_caliAPI{nullptr, nullptr, 0};
        std::memset(calibration_APIpoli_xs_Several, 0, sizeof calibration_APIpoli_xs_Several);
        std::memset(calibration_APIpoli_inv_xs_Several, 0, sizeof calibration_APIpoli_inv_xs_Several);
    }

    std::string file(const std::string& name) const { return folder_ + name; }
    // Lens 0 faces yaw 0 and lens 1 faces pi, so the lenses look opposite ways.
    double worldYaw(int lens) const { return lens * 3.141592653589793; }

    // The sensor model files of the rendered lens.
    void writeModel() const {
        std::string forward, inverse;
        char line[64];
        for (int k = 0; k < 6; ++k) {
            // %.17g writes each double so that it reads back exactly; values 0..5 are forward
            // coefficients and 6..11 inverse ones.
            std::snprintf(line, sizeof line, "%.17g\n", para_[k]);
            forward += line;
            std::snprintf(line, sizeof line, "%.17g\n", para_[6 + k]);
            inverse += line;
        }
        pwtest::writeFileBytes(file("xs.txt"), pwtest::Bytes(forward.begin(), forward.end()));
        pwtest::writeFileBytes(file("xs_inv.txt"), pwtest::Bytes(inverse.begin(), inverse.end()));
        pwtest::writeFileBytes(file("A.txt"), pwtest::Bytes{'2', '0', '0', '\n'});
    }

    // Lens i's picture (as the stitch reads it) of the scene.
    std::string writePicture(int i) const {
        pwtest::RenderOptions render;
        render.worldYaw = worldYaw(i);
        // The lens picture is rendered in stored orientation, then turned into the orientation the
        // stitch reads before writing.
        const cv::Mat stored = pwtest::renderLensPicture(scene_, lens_, para_, render);
        const std::string path = file("lens_" + std::to_string(i) + ".png");
        cv::imwrite(path, pwtest::storedToStitchOrientation(stored));
        return path;
    }

    /* Three point pairs a lens: scene points round the middle of the
     * overlap on lens i's right (90 degrees right of its axis), as whole
     * pixels of lens i and lens i + 1. */
    std::vector<int> pointPairs() const {
        const cv::Point2d offsets[3] = {{0, 0}, {-4, 30}, {4, -30}};  // degrees right, up
        // The scene is 720 wide, so 2 scene pixels per degree. For lens 0 the middle point is at
        // column 360 + 90 * 2 = 540, 90 degrees right of its axis.
        const double perDegree = scene_.cols / 360.0;
        std::vector<int> values;
        for (int i = 0; i < 2; ++i)
            for (const cv::Point2d& offset : offsets) {
                const cv::Point2d scenePoint(scene_.cols / 2.0 + (180 * i + 90 + offset.x) * perDegree,
                                             scene_.rows / 2.0 - offset.y * perDegree);
                // Each scene point is pushed as lens i's pixel, then the other lens's pixel: 2
                // lenses x 3 points x 4 values = 24.
                for (int lens : {i, 1 - i}) {
                    cv::Point2d pixel;
                    EXPECT_TRUE(
                        pwtest::scenePointInLens(lens_, para_, worldYaw(lens), scenePoint, scene_.size(), &pixel));
                    values.push_back(static_cast<int>(std::lround(pixel.x)));
                    values.push_back(static_cast<int>(std::lround(pixel.y)));
                }
            }
        return values;
    }

    // The scene point that lens i's picture shows at (x, y).
    cv::Point2d sceneSeenBy(int i, double x, double y) const {
        double column = 0, row = 0;
        // The picture pixel goes through the inverse coefficients to band column and row, then
        // into the scene with that lens's yaw.
        GetMapCordinateFisheye_Non180(&lens_, 1, para_.data() + 6, x, y, &column, &row, kHalfField);
        return pwtest::bandPixelToScene(lens_, kHalfField, worldYaw(i), row, column, scene_.size());
    }

    // Mean distance (scene pixels, across the wrap) between the scene points
    // of chart a's column ca and chart b's column cb over the middle rows.
    double seamMismatch(const _FinalChartXiShuAndZuoBiao_t* charts, int a, int ca, int b, int cb) const {
        double sum = 0;
        int count = 0;
        const int rows = charts[a].height_out;
        // Only the middle half of the rows is compared, and entries with negative x carry no
        // source pixel, so they are skipped.
        for (int r = rows / 4; r < 3 * rows / 4; ++r) {
            const _Int16_2_uint8 ea = charts[a].entries[static_cast<size_t>(r) * charts[a].width_out + ca];
            const _Int16_2_uint8 eb = charts[b].entries[static_cast<size_t>(r) * charts[b].width_out + cb];
            if (ea.x < 0 || eb.x < 0) continue;
            float xa, ya, xb, yb;
            ConvertInt16_2_uint8_tFloat(ea, &xa, &ya);
            ConvertInt16_2_uint8_tFloat(eb, &xb, &yb);
            const cv::Point2d pa = sceneSeenBy(a, xa, ya), pb = sceneSeenBy(b, xb, yb);
            // The horizontal gap is measured round the wrap: x 715 against x 3 gives 712, and the
            // shorter way round is 720 - 712 = 8.
            double du = std::fmod(std::fabs(pa.x - pb.x), scene_.cols);
            du = std::min(du, scene_.cols - du);
            sum += std::hypot(du, pa.y - pb.y);
            ++count;
        }
        // More than half of the middle rows must be valid, or the result is 1e9, which fails the
        // check.
        return count > rows / 4 ? sum / count : 1e9;
    }

    pwtest::ScopedWorkingFolder working_;
    std::string folder_ = fs::current_path().string() + "/cal/";
    pwtest::LenPara para_{};
    fisheyeC_t lens_{};
    cv::Mat scene_ = pwtest::makeEquirectScene({720, 360});
};

TEST_F(CalibInterfaceRun, TwoLensShotGivesChartsThatJoinTheScene) {
    // Both circles are centred in the 320-pixel picture with a radius of 150.
    const _circle_caliAPI circles[2] = {{kSide / 2, kSide / 2, kSide / 2 - 10}, {kSide / 2, kSide / 2, kSide / 2 - 10}};
    ASSERT_EQ(SaveCircleInfo(circles, 2, 0, 0, false, folder_.c_str(), kSide, kSide), 0);
    Save_LenPara(folder_.c_str());
    const pwtest::Bytes record = pwtest::readFileBytes(file("fc_0.fc"));
    // lens_ takes the head of the lens record just written, so the pictures are rendered with the
    // same lens the calibration reads.
    std::memcpy(&lens_, record.data(), kFisheyeHeadBytes);
    std::string paths[2] = {writePicture(0), writePicture(1)};
    // API_Cali_2Tou takes non-const char pointers, so these point into the strings' own buffers.
    char* pathArgs[2] = {&paths[0][0], &paths[1][0]};
    const std::vector<int> pairs = pointPairs();
    ASSERT_EQ(SavePaitPoints_For_2Tou(pairs.data(), folder_.c_str(), static_cast<int>(pairs.size())), 0);

    int progress = -1;
    ASSERT_EQ(API_Cali_2Tou(&progress, pathArgs, 2, &folder_[0], 0, false, true), 0);
    // A successful run reports progress 100, writes both optimised records and leaves only the
    // scrambled head.
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(pwtest::readFileBytes(file("fc_yh_0.fc")).size(), 72u);
    EXPECT_EQ(pwtest::readFileBytes(file("fc_yh_1.fc")).size(), 72u);
    EXPECT_FALSE(fs::exists(file("IF.if")));
    ASSERT_TRUE(fs::exists(file("IFJM.if")));

    // The head as a tool restores it, then the folder finished again.
    ASSERT_EQ(if_2_ifJIA(folder_.c_str()), 0);
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(folder_.c_str(), &head), 0);
    ASSERT_EQ(if_2_ifJIA(folder_.c_str()), 0);
    ASSERT_EQ(head.count, 2);
    // The ring closes after a full turn of the scene: 360 of the lens's
    // field of degrees over its corrected width, made a multiple of 8.
    EXPECT_NEAR(head.width, 360.0 * (lens_.width - 1) / kField, 8);
    _FinalChartXiShuAndZuoBiao_t charts[2] = {};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(read_pfinalChart(&charts[i], folder_.c_str(), i, 1), 0) << i;
    // Both lenses show the same scene points along each seam, within the
    // two columns the ring may move a seam to make its width a multiple of
    // 8 (a column is 200 / 347 degrees, 1.15 scene pixels).
    for (int j = 0; j < 2; ++j)
        EXPECT_LT(seamMismatch(charts, j, head.seams[j].seamA, 1 - j, head.seams[j].seamB), 3.0) << "seam " << j;
    FreefinalChart(charts, 2);

    // The set copied at twice the width; the source keeps only its
    // scrambled head.
    const std::string wide = fs::current_path().string() + "/wide/";
    fs::create_directories(wide);
    // The set is copied at double the width; the copy's head must carry that width, and its second
    // chart must be readable.
    ASSERT_EQ(FinalStep_suofangChart2D(folder_.c_str(), wide.c_str(), 2 * head.width), 0);
    EXPECT_FALSE(fs::exists(file("IF.if")));
    EXPECT_TRUE(fs::exists(file("IFJM.if")));
    CylinderHead wideHead{};
    ASSERT_EQ(readCylinderHead(wide.c_str(), &wideHead), 0);
    EXPECT_EQ(wideHead.width, 2 * head.width);
    _FinalChartXiShuAndZuoBiao_t wideChart{};
    EXPECT_EQ(read_pfinalChart(&wideChart, wide.c_str(), 1, 1), 0);
    FreefinalChart(&wideChart, 1);
}

}  // namespace
