// The lens-angle optimisers, the top-view turn from point pairs and the
// matrix text, and the whole two-lens calibration of the calibration
// function interface on a rendered rig.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/calibration_folders.h"
#include "imagecore/inverse_lens.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "tables/scrambling.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/working_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDeg = CV_PI / 180;

// A rig of lenses looking out round the horizon, lens i turned by
// i x 360 / n degrees to the right, each with its own true angles; point
// pairs are the pixels of chosen scene points in neighbouring lenses.
struct TrueRig {
    pwtest::LenPara para;
    std::vector<fisheyeC_t> lenses;  // the true records
    cv::Size scene{3600, 1800};      // scene points in tenths of a degree

    double worldYaw(int i) const { return 2 * CV_PI * i / lenses.size(); }

    /* Per lens i, the pixels in lens i and lens i + 1 of scene points at
     * the given (degrees right of the middle of their overlap, degrees
     * above the horizon); values in the point file's order. */
    std::vector<int> pointPairs(const std::vector<cv::Point2d>& points) const {
        std::vector<int> values;
        const int n = static_cast<int>(lenses.size());
        for (int i = 0; i < n; ++i) {
            const double overlapDeg = 360.0 * (i + 0.5) / n;  // columns of the scene right of lens 0's axis
            for (const cv::Point2d& p : points) {
                const cv::Point2d scenePoint(scene.width / 2.0 + (overlapDeg + p.x) * 10,
                                             scene.height / 2.0 - p.y * 10);
                for (int lens : {i, (i + 1) % n}) {
                    cv::Point2d pixel;
                    EXPECT_TRUE(
                        pwtest::scenePointInLens(lenses[lens], para, worldYaw(lens), scenePoint, scene, &pixel));
                    values.push_back(static_cast<int>(std::lround(pixel.x)));
                    values.push_back(static_cast<int>(std::lround(pixel.y)));
                }
            }
        }
        return values;
    }
};

fisheyeC_t rigLens(int side, int bandRows, int fieldAngle, double yawDeg, double rollDeg) {
    fisheyeC_t lens{};
    lens.srcWidth = lens.srcHeight = side;
    lens.centerX = lens.centerY = side / 2;
    lens.radius = side / 2 - 10;
    lens.height = bandRows;
    lens.width = bandRows * fieldAngle / 180;
    lens.yaw = yawDeg * kDeg;
    lens.roll = rollDeg * kDeg;
    return lens;
}

class CalibInterfaceOptimiser : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder_); }

    std::string file(const std::string& name) const { return folder_ + name; }
    // The plain lens files, 72 bytes each.
    void writeLenses(const std::vector<fisheyeC_t>& lenses) const {
        for (size_t i = 0; i < lenses.size(); ++i) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&lenses[i]);
            pwtest::writeFileBytes(file("fc_" + std::to_string(i) + ".fc"),
                                   pwtest::Bytes(bytes, bytes + kFisheyeHeadBytes));
        }
    }
    void writePoints(const std::vector<int>& values) const {
        pwtest::Bytes bytes(values.size() * sizeof(int32_t));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        pwtest::writeFileBytes(file("Points_2.memory"), bytes);
    }
    std::vector<double> optimisedRecord(int i) const {
        const pwtest::Bytes bytes = pwtest::readFileBytes(file("fc_yh_" + std::to_string(i) + ".fc"));
        std::vector<double> v(bytes.size() / sizeof(double));
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
        return v;
    }

    pwtest::ScopedWorkingFolder working_;
    std::string folder_ = fs::current_path().string() + "/rig/";
};

constexpr int kYaw = 6, kRoll = 8;  // doubles of a lens record

// Two lenses of 200 degrees back to back, each with its own tilt and roll.
TrueRig twoLensRig() {
    TrueRig rig;
    rig.para = pwtest::makeLenPara(200);
    rig.lenses = {rigLens(800, 400, 200, 0.5, -1), rigLens(800, 400, 200, -0.7, 1.5)};
    return rig;
}

TEST_F(CalibInterfaceOptimiser, TwoLensRigGetsItsTrueTiltsBack) {
    TrueRig rig = twoLensRig();
    const std::vector<int> pairs = rig.pointPairs({{0, 0}, {-4, 35}, {4, -35}});
    std::vector<fisheyeC_t> stored = rig.lenses;
    stored[1].yaw += 2 * kDeg;
    writeLenses(stored);
    writePoints(pairs);
    float best[4] = {}, initial[4] = {};
    CCalibration_r::yh_2_vr_KeBianDianShu(rig.para.data() + 6, 200, best, initial, &folder_[0]);
    EXPECT_NEAR(initial[2], 1.3, 1e-5);
    // Turning both lenses together about the line through their two
    // overlaps (lens 0's yaw up, lens 1's down) moves no pair against its
    // partner: the pairs fix the sum of the two yaws and lens 1's roll.
    EXPECT_NEAR(best[0] + best[2], 0.5 - 0.7, 1.0);
    EXPECT_FLOAT_EQ(best[1], -1);
    EXPECT_NEAR(best[3], 1.5, 1.0);
    EXPECT_NEAR(optimisedRecord(1)[kYaw], best[2] * kDeg, 1e-6);
}

// The two-lens score of one candidate with every point mapped afresh.
double plainTwoLensScore(std::vector<fisheyeC_t> lenses, const float* angles, const std::vector<int>& pairs,
                         const double* inverse, int halfField) {
    for (int i = 0; i < 2; ++i) {
        lenses[i].yaw = angles[2 * i] * CV_PI / 180;
        lenses[i].roll = angles[2 * i + 1] * CV_PI / 180;
    }
    const auto whole = [](double v) { return static_cast<double>(static_cast<int>(v)); };
    double score = 0;
    for (int i = 0; i < 2; ++i) {
        double ax[3], ay[3], bx[3], by[3];
        for (int k = 0; k < 3; ++k) {
            const int* p = pairs.data() + 12 * i + 4 * k;
            ax[k] = ay[k] = bx[k] = by[k] = 0;
            GetMapCordinateFisheye_Non180(&lenses[i], 1, inverse, p[0], p[1], &ax[k], &ay[k], halfField);
            GetMapCordinateFisheye_Non180(&lenses[1 - i], 1, inverse, p[2], p[3], &bx[k], &by[k], halfField);
        }
        score += std::fabs(whole(by[0]) - whole(ay[0]));
        for (int k = 1; k < 3; ++k)
            score += std::fabs((ax[k] - whole(ax[0])) - (bx[k] - whole(bx[0]))) +
                     std::fabs((ay[k] - whole(ay[0])) - (by[k] - whole(by[0]))) + std::fabs(by[k] - ay[k]);
    }
    return score;
}

TEST_F(CalibInterfaceOptimiser, TwoLensSearchMatchesAPlainSearch) {
    TrueRig rig = twoLensRig();
    const std::vector<int> pairs = rig.pointPairs({{0, 0}, {-4, 35}, {4, -35}});
    std::vector<fisheyeC_t> stored = rig.lenses;
    stored[0].roll += 0.4 * kDeg;
    stored[1].yaw -= 1.6 * kDeg;
    stored[1].roll += 2.2 * kDeg;
    writeLenses(stored);
    writePoints(pairs);
    float best[4] = {}, initial[4] = {};
    CCalibration_r::yh_2_vr_KeBianDianShu(rig.para.data() + 6, 200, best, initial, &folder_[0]);
    // Every candidate scored with all its points mapped, in the grid's
    // order; the first of the lowest score.
    double lowest = 1e20;
    float expected[4] = {};
    for (float yaw0 = -3; yaw0 <= 3; yaw0 += 1)
        for (float yaw1 = -3; yaw1 <= 3; yaw1 += 1)
            for (float roll1 = -3; roll1 <= 3; roll1 += 1) {
                const float candidate[4] = {initial[0] + yaw0, initial[1], initial[2] + yaw1, initial[3] + roll1};
                const double score = plainTwoLensScore(stored, candidate, pairs, rig.para.data() + 6, 100);
                if (score < lowest) {
                    lowest = score;
                    std::copy(candidate, candidate + 4, expected);
                }
            }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(best[k], expected[k]) << k;
}

TEST_F(CalibInterfaceOptimiser, FourLensRigGetsItsCommonOffsetsBack) {
    TrueRig rig;
    rig.para = pwtest::makeLenPara(200);
    for (int i = 0; i < 4; ++i) rig.lenses.push_back(rigLens(2400, 3000, 200, 0.4 * i - 0.6, 0.3 - 0.2 * i));
    const std::vector<int> pairs = rig.pointPairs({{0, 0}, {5, 35}});
    std::vector<fisheyeC_t> stored = rig.lenses;
    for (fisheyeC_t& lens : stored) {
        lens.yaw += 1.3 * kDeg;
        lens.roll -= 0.7 * kDeg;
    }
    writeLenses(stored);
    writePoints(pairs);
    float best[8] = {}, initial[8] = {};
    CCalibration_r::yh_k4_vr_KeBianDianShu(rig.para.data() + 6, 200, best, initial, &folder_[0]);
    for (int i = 0; i < 4; ++i) {
        // Within a tenth of a degree: the pairs are whole lens pixels.
        EXPECT_NEAR(best[2 * i], 0.4 * i - 0.6, 0.1) << i;
        EXPECT_NEAR(best[2 * i + 1], 0.3 - 0.2 * i, 0.1) << i;
        EXPECT_NEAR(optimisedRecord(i)[kRoll], best[2 * i + 1] * kDeg, 1e-6);
    }
}

TEST_F(CalibInterfaceOptimiser, FourLensFineGridStopsShortOfItsLastStep) {
    // Lens 0 alone maps its points (the others have no radius); turned
    // over, the row of its axis point falls as the common yaw offset grows,
    // so the best candidate is the last of both grids.
    fisheyeC_t lens = rigLens(400, 200, 190, 180, 0), blind = lens;
    blind.radius = 0;
    writeLenses({lens, blind, blind, blind});
    std::vector<int> pairs(32, 200);
    writePoints(pairs);
    float best[8] = {}, initial[8] = {};
    CCalibration_r::yh_k4_vr_KeBianDianShu(calibration_APIpoli_inv_xs_Several, 190, best, initial, &folder_[0]);
    EXPECT_FLOAT_EQ(initial[0], 180);
    EXPECT_GT(best[0] - initial[0], 15.18f);
    EXPECT_LT(best[0] - initial[0], 15.195f);  // 15 + 0.19: the fine grid never tried + 0.2
    // The roll does not move the axis point: every roll scores the same and
    // the first of both grids wins.
    EXPECT_NEAR(best[1], -15.2f, 1e-4);
}

TEST_F(CalibInterfaceOptimiser, EqualScoresKeepTheFirstCandidate) {
    fisheyeC_t blind = rigLens(400, 200, 190, 10, 0);
    blind.radius = 0;
    writeLenses({blind, blind, blind, blind});
    writePoints(std::vector<int>(32, 100));
    float best[8] = {}, initial[8] = {};
    CCalibration_r::yh_k4_vr_KeBianDianShu(calibration_APIpoli_inv_xs_Several, 190, best, initial, &folder_[0]);
    EXPECT_FLOAT_EQ(initial[0], 10);
    EXPECT_NEAR(best[0], 10 - 15.2, 1e-4);
    EXPECT_NEAR(best[7], -15.2, 1e-4);
    const pwtest::Bytes written = pwtest::readFileBytes(file("fc_yh_3.fc"));
    ASSERT_EQ(written.size(), 72u);
    // Without angle arrays the same files are written.
    for (int i = 0; i < 4; ++i) fs::remove(file("fc_yh_" + std::to_string(i) + ".fc"));
    CCalibration_r::yh_k4_vr_KeBianDianShu(calibration_APIpoli_inv_xs_Several, 190, nullptr, nullptr, &folder_[0]);
    EXPECT_EQ(pwtest::readFileBytes(file("fc_yh_3.fc")), written);
}

TEST_F(CalibInterfaceOptimiser, FiveLensEqualScoresKeepTheFirstCandidate) {
    folder_ = PW_FIVE_LENS_FOLDER;
    fs::create_directories(folder_);
    fisheyeC_t blind = rigLens(400, 200, 180, 0, 4);
    blind.radius = 0;
    writeLenses({blind, blind, blind, blind, blind});
    writePoints(std::vector<int>(40, 100));
    float best[10] = {}, initial[10] = {};
    CCalibration_r::yh_5_vr_KeBianDianShu(calibration_APIpoli_inv_xs_Several, best, initial, 0);
    EXPECT_FLOAT_EQ(initial[1], 4);
    const float expected[10] = {-1, 3.5f, -1, 2, -1, 2, -1, 2, -1, 2};
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(best[k], expected[k]) << k;
    EXPECT_EQ(pwtest::readFileBytes(file("fc_yh_4.fc")).size(), 72u);
}

// Each optimiser on a folder that lacks its point file or a lens file.
struct MissingFileCase {
    const char* name;
    int lenses;
    bool fiveLensFolder;
    std::function<void(char*)> run;
};

TEST_F(CalibInterfaceOptimiser, MissingFilesLeaveTheOptimisedFilesAsTheyWere) {
    double* inverse = calibration_APIpoli_inv_xs_Several;
    const std::vector<MissingFileCase> cases{
        {"two", 2, false, [&](char* f) { CCalibration_r::yh_2_vr_KeBianDianShu(inverse, 190, nullptr, nullptr, f); }},
        {"four", 4, false, [&](char* f) { CCalibration_r::yh_k4_vr_KeBianDianShu(inverse, 190, nullptr, nullptr, f); }},
        {"five", 5, true, [&](char*) { CCalibration_r::yh_5_vr_KeBianDianShu(inverse, nullptr, nullptr, 0); }},
    };
    const std::string rigFolder = folder_;
    for (const MissingFileCase& c : cases) {
        folder_ = c.fiveLensFolder ? PW_FIVE_LENS_FOLDER : rigFolder;
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const pwtest::Bytes before(72, 7);
        for (int i = 0; i < c.lenses; ++i) pwtest::writeFileBytes(file("fc_yh_" + std::to_string(i) + ".fc"), before);
        writeLenses(std::vector<fisheyeC_t>(c.lenses, rigLens(400, 200, 190, 0, 0)));
        c.run(&folder_[0]);  // no point file
        writePoints(std::vector<int>(48, 100));
        fs::remove(file("fc_" + std::to_string(c.lenses - 1) + ".fc"));
        c.run(&folder_[0]);
        for (int i = 0; i < c.lenses; ++i)
            EXPECT_EQ(pwtest::readFileBytes(file("fc_yh_" + std::to_string(i) + ".fc")), before) << c.name << " " << i;
    }
}

TEST(CalibInterfaceTools, TopViewTurnFollowsTheSeamSpans) {
    pwtest::LenPara para = pwtest::makeLenPara(200);
    std::vector<fisheyeC_t> lenses(4, rigLens(400, 200, 200, 0, 0));
    // Each lens's first point at its centre, the second further left:
    // lenses 0 and 1 by 60 pixels, lenses 2 and 3 by 30.
    std::vector<int> pairs;
    const int shifts[4] = {60, 60, 30, 30};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 2; ++k) pairs.insert(pairs.end(), {200, 200 + 40 * k, 200 - shifts[i], 200 + 40 * k});
    CCalibration_r calib;
    const double turn = calib.QiuRotateYCam2(para.data() + 6, 200, lenses.data(), pairs.data(), 4);
    // The spans the translations give, from the centre column the ring's
    // quarter leaves in the corrected picture.
    const int width = lenses[0].width, centre = width / 2 - 45 * width / 200;
    int spans[4], total = 0;
    double lastTx = 0;
    for (int i = 0; i < 4; ++i) {
        double tx = 0;
        for (int k = 0; k < 2; ++k) {
            const int* p = pairs.data() + 8 * i + 4 * k;
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            GetMapCordinateFisheye_Non180(&lenses[i], 1, para.data() + 6, p[0], p[1], &x0, &y0, 100);
            GetMapCordinateFisheye_Non180(&lenses[(i + 1) % 4], 1, para.data() + 6, p[2], p[3], &x1, &y1, 100);
            tx += static_cast<float>(x1) - static_cast<float>(x0);
        }
        lastTx = tx / 2;
        spans[i] = static_cast<int>(centre - tx / 2) - centre;
        total += spans[i];
    }
    ASSERT_GT(spans[0], spans[2]);
    // Lenses 0 and 2 start at the same column, so the turn is how far the
    // first two spans exceed half the ring.
    EXPECT_NEAR(turn, -((spans[0] + spans[1]) * 360.0 / total - 180) * kDeg, 1e-9);
    EXPECT_NEAR(calib.workingHomography[2], lastTx, 1e-4);
    // Seams that span nothing give no turn, as do missing inputs.
    std::vector<int> same(32, 200);
    EXPECT_EQ(calib.QiuRotateYCam2(para.data() + 6, 200, lenses.data(), same.data(), 4), 0.0);
    EXPECT_EQ(calib.QiuRotateYCam2(para.data() + 6, 200, lenses.data(), pairs.data(), 0), 0.0);
    EXPECT_EQ(calib.QiuRotateYCam2(nullptr, 200, lenses.data(), pairs.data(), 4), 0.0);
    EXPECT_EQ(calib.QiuRotateYCam2(para.data() + 6, 0, lenses.data(), pairs.data(), 4), 0.0);
}

TEST(CalibInterfaceTools, MatrixTextHoldsTheRowsAndTheAxisNote) {
    pwtest::ScopedWorkingFolder working;
    const std::string path = PW_FOUR_LENS_FOLDER "YHMatric.txt";
    std::vector<std::vector<int>> matrix{{1, 2}, {3, 4}};
    CCalibration_r::SaveVectorVectorMatrix(matrix);  // the folder is missing: nothing written
    EXPECT_FALSE(fs::exists(path));
    fs::create_directories(PW_FOUR_LENS_FOLDER);
    CCalibration_r::SaveVectorVectorMatrix(matrix);
    const std::string note = "Y\xD6\xE1\xCA\xC7\xC8\xC6x  X\xD6\xE1\xCA\xC7\xC8\xC6z";
    const pwtest::Bytes text = pwtest::readFileBytes(path);
    EXPECT_EQ(std::string(text.begin(), text.end()), "1 2 \n\r3 4 \n\r" + note);
    // A shorter row gives what it has; an empty matrix leaves the file.
    matrix = {{1, 2, 3}, {4}};
    CCalibration_r::SaveVectorVectorMatrix(matrix);
    const pwtest::Bytes ragged = pwtest::readFileBytes(path);
    EXPECT_EQ(std::string(ragged.begin(), ragged.end()), "1 2 3 \n\r4 \n\r" + note);
    matrix = {{}, {5}};
    CCalibration_r::SaveVectorVectorMatrix(matrix);
    EXPECT_EQ(pwtest::readFileBytes(path), ragged);
}

}  // namespace
