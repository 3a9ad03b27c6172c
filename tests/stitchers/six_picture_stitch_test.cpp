// The six-picture spherical stitch: a whole stitch of six pinhole views of a
// synthetic scene against the scene, its result codes, and the process-wide
// flow scale around it.
#include "stitchers/six_picture_stitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include "blending/flow_api.h"
#include "pipeline8k/Parvex_w9k.h"
#include "tables/lens_distortion_files.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Picture file of each slot, as the stitch names them.
const char* const kPictureFiles[6] = {"3.JPG", "5.JPG", "4.JPG", "1.JPG", "2.JPG", "0.JPG"};

constexpr int kOutWidth = 2400;
constexpr int kPictureWidth = 1000, kPictureHeight = 750;
// The stitch works at outWidth / 12000 of the pictures' size.
constexpr double kStitchScale = kOutWidth / 12000.0;
// Focal length at the working size (200 x 150): about 120 degrees across.
constexpr double kWorkFocal = 58.0;

// Camera rotation of each slot (world from camera; y points down, z ahead):
// slots 4, 2, 0, 3 look back, left, ahead and right, slot 1 up, slot 5 down.
// The top and bottom pictures are tilted a little off the poles, as on a
// real rig: OpenCV's spherical warper finds a pole inside a picture only
// when the picture's axis is not exactly vertical.
cv::Mat slotRotation(int slot) {
    const double half = CV_PI / 2, tilt = 0.1;
    const cv::Vec3d turns[6] = {{0, 0, 0},    {half + tilt, 0, 0}, {0, -half, 0},
                                {0, half, 0}, {0, CV_PI, 0},       {-half + tilt, 0, 0}};
    cv::Mat r;
    cv::Rodrigues(cv::Mat(turns[slot]), r);
    return r;
}

// Camera matrix of the working-size pictures: the pictures are shrunk by 5
// with bilinear sampling, so working pixel x sees full-size pixel 5x + 2.
cv::Matx33d workCamera() {
    const double cx = (kPictureWidth * kStitchScale - 1) / 2, cy = (kPictureHeight * kStitchScale - 1) / 2;
    return {kWorkFocal, 0, cx, 0, kWorkFocal, cy, 0, 0, 1};
}

// Scene position (column, row) of a direction: longitude atan2(x, z) over
// the width, angle from straight up over the height.
cv::Point2f scenePosition(const cv::Vec3d& d, const cv::Size& scene) {
    const double lon = std::atan2(d[0], d[2]);
    const double fromUp = CV_PI - std::acos(std::clamp(d[1] / cv::norm(d), -1.0, 1.0));
    return {static_cast<float>((lon + CV_PI) / (2 * CV_PI) * scene.width - 0.5),
            static_cast<float>(fromUp / CV_PI * scene.height - 0.5)};
}

cv::Mat renderSlot(const cv::Mat& scene, int slot) {
    const cv::Matx33d k = workCamera();
    const cv::Matx33d r = cv::Matx33d(slotRotation(slot));
    cv::Mat map(kPictureHeight, kPictureWidth, CV_32FC2);
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x) {
            const double wx = (x - 2) / 5.0, wy = (y - 2) / 5.0;
            const cv::Vec3d ray((wx - k(0, 2)) / k(0, 0), (wy - k(1, 2)) / k(1, 1), 1);
            map.at<cv::Point2f>(y, x) = scenePosition(r * ray, scene.size());
        }
    cv::Mat picture;
    cv::remap(scene, picture, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    return picture;
}

// A scene without detail finer than the stitch's working scale, at the
// output size.
cv::Mat smoothScene() {
    pwtest::SceneOptions options;
    options.width = 200;
    options.height = 100;
    options.seed = 7;
    options.blurSigma = 1.2;
    cv::Mat scene = pwtest::makeEquirectScene(options), big;
    cv::resize(scene, big, cv::Size(kOutWidth, kOutWidth / 2), 0, 0, cv::INTER_CUBIC);
    return big;
}

const cv::Mat& sharedScene() {
    static const cv::Mat scene = smoothScene();
    return scene;
}

void writeBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void truncateFile(const std::string& path, uintmax_t size) { fs::resize_file(path, size); }

std::vector<int> g_progress;
void recordProgress(int value) { g_progress.push_back(value); }

// A calibration folder and a picture folder of one synthetic shot.
class SixShot {
public:
    SixShot() {
        cv::imwrite(calib.file("mask_removeDistor.jpg"), cv::Mat(kPictureHeight, kPictureWidth, CV_8UC1, 255));
        const double workScale = std::sqrt(600000.0 / (kPictureWidth * kPictureHeight));
        const double toFile = workScale / kStitchScale;
        const cv::Matx33d k = workCamera();
        for (int slot = 0; slot < 6; ++slot) {
            cv::detail::CameraParams camera;
            camera.focal = k(0, 0) * toFile;
            camera.aspect = 1;
            camera.ppx = k(0, 2) * toFile;
            camera.ppy = k(1, 2) * toFile;
            slotRotation(slot).convertTo(camera.R, CV_32F);
            std::string folder = calib.folder();
            EXPECT_EQ(Write_a_cameraPara(&camera, slot, folder.data()), 0);
            cv::imwrite(pictures.file(kPictureFiles[slot]), renderSlot(sharedScene(), slot));
        }
        const int32_t header[4] = {kPictureWidth, kPictureHeight, kPictureWidth, kPictureHeight};
        writeBytes(calib.file("YSChartDistor.hdr"), header, sizeof header);
        std::vector<float> chart;
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) chart.insert(chart.end(), {float(x), float(y)});
        writeBytes(calib.file("YSChartDistorFloat.raw"), chart.data(), chart.size() * sizeof(float));
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        writeBytes(calib.file("IMAGE_HORIZON_CORRECT.pa"), identity, sizeof identity);
    }

    int stitch(bool park = false, void (*progress)(int) = nullptr) {
        std::string c = calib.folder(), p = pictures.folder();
        return OptimalSphere_ForGlOutputXinxi(progress, c.data(), p.data(), kOutWidth, park);
    }

    pwtest::TempDir calib, pictures;
};

// The scene as the stitch should show it: output pixel to panorama pixel
// as the levelling with the identity does, panorama pixel to direction as
// OpenCV's spherical warper at the working scale places it.
cv::Mat expectedPanorama(const cv::Mat& scene) {
    const float scale = static_cast<float>(kWorkFocal);
    cv::detail::SphericalWarper warper(scale);
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    const cv::Mat k = cv::Mat(cv::Matx33f(workCamera()));
    for (int slot = 0; slot < 6; ++slot) {
        cv::Mat r;
        slotRotation(slot).convertTo(r, CV_32F);
        const cv::Rect roi = warper.warpRoi(cv::Size(200, 150), k, r);
        corners.push_back(roi.tl());
        sizes.push_back(roi.size());
    }
    const cv::Rect roi = cv::detail::resultRoi(corners, sizes);
    const int w = kOutWidth, h = kOutWidth / 2;
    cv::Mat map(h, w, CV_32FC2);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double u = roi.x + (roi.width - 1.0) * c / (w - 1), v = roi.y + (roi.height - 1.0) * r / h;
            const double lon = u / scale, fromUp = v / scale;
            const cv::Vec3d d(std::sin(fromUp) * std::sin(lon), -std::cos(fromUp), std::sin(fromUp) * std::cos(lon));
            map.at<cv::Point2f>(r, c) = scenePosition(d, scene.size());
        }
    cv::Mat expected;
    cv::remap(scene, expected, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    return expected;
}

double maskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat diff, masked;
    cv::absdiff(a, b, diff);
    diff.convertTo(diff, CV_64F);
    cv::Mat(diff.mul(diff)).copyTo(masked, mask);
    const cv::Scalar sums = cv::sum(masked);
    const double mse = (sums[0] + sums[1] + sums[2]) / (3.0 * cv::countNonZero(mask));
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

TEST(SphereSixOverlap, BoundingBoxOfCommonFullPixelsInBothFrames) {
    // A covers panorama columns 10 .. 29, B columns 20 .. 39; rows 5 .. 14 and
    // 8 .. 17. Values of 254 do not count.
    cv::Mat a(10, 20, CV_8UC1, cv::Scalar(255)), b(10, 20, CV_8UC1, cv::Scalar(255));
    b.row(9).setTo(254);
    _ReldPairZB pair{};
    cv::Rect rectA, rectB;
    Find_JiaoJi(&a, {10, 5}, &b, {20, 8}, &pair, &rectA, &rectB);
    EXPECT_EQ(rectA, cv::Rect(10, 3, 10, 7));
    EXPECT_EQ(rectB, cv::Rect(0, 0, 10, 7));
    EXPECT_EQ(pair.firstX, 10);
    EXPECT_EQ(pair.secondY, 0);

    Find_JiaoJi(&a, {0, 0}, &b, {100, 0}, &pair, nullptr, nullptr);
    EXPECT_EQ(pair.width, -999999);
    EXPECT_EQ(pair.height, -999999);
}

TEST(SphereSixPaste, CopiesThroughTheMaskIntoPictureAndMask) {
    cv::Mat pano(6, 8, CV_8UC3, cv::Scalar::all(0)), union_(6, 8, CV_8UC1, cv::Scalar(0));
    cv::Mat src(2, 3, CV_8UC3, cv::Scalar(9, 8, 7)), mask = cv::Mat::zeros(2, 3, CV_8UC1);
    mask.at<uchar>(1, 2) = 255;
    const cv::Rect placed = copyIMgae_reld_12k(pano, union_, src, mask, {12, 21}, cv::Rect(10, 20, 8, 6));
    EXPECT_EQ(placed, cv::Rect(2, 1, 3, 2));
    EXPECT_EQ(pano.at<cv::Vec3b>(2, 4), cv::Vec3b(9, 8, 7));
    EXPECT_EQ(cv::countNonZero(pano.reshape(1)), 3);
    EXPECT_EQ(union_.at<uchar>(2, 4), 255);
    EXPECT_EQ(cv::countNonZero(union_), 1);
}

TEST(SphereSixStitch, SixViewsOfASceneGiveTheSceneBack) {
    SixShot shot;
    g_progress.clear();
    ASSERT_EQ(shot.stitch(false, recordProgress), 0);
    EXPECT_EQ(g_progress,
              (std::vector<int>{0, 0, 2, 4, 6, 8, 10, 20, 40, 42, 44, 46, 48, 50, 50, 56, 62, 68, 74, 80, 90, 100}));
    const cv::Mat mosaic = cv::imread(shot.pictures.file("mosaic.jpg"), cv::IMREAD_COLOR);
    ASSERT_EQ(mosaic.size(), cv::Size(kOutWidth, kOutWidth / 2));
    const cv::Mat expected = expectedPanorama(sharedScene());
    cv::Mat grey, covered;
    cv::cvtColor(mosaic, grey, cv::COLOR_BGR2GRAY);
    covered = grey > 0;
    EXPECT_GT(cv::countNonZero(covered), 0.97 * covered.total());
    const double psnr = maskedPsnr(mosaic, expected, covered);
    EXPECT_GE(psnr, 28.0);
    cv::Mat a, b;
    cv::cvtColor(mosaic, a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(expected, b, cv::COLOR_BGR2GRAY);
    a.convertTo(a, CV_32F);
    b.convertTo(b, CV_32F);
    const cv::Point2d shift = cv::phaseCorrelate(a, b);
    EXPECT_LE(std::abs(shift.x), 1.0);
    EXPECT_LE(std::abs(shift.y), 1.0);
    RecordProperty("psnr", std::to_string(psnr));
    RecordProperty("shift", std::to_string(shift.x) + "," + std::to_string(shift.y));
    EXPECT_EQ(shot.pictures.fileNames().size(), 7u);  // the six pictures and the mosaic
}

TEST(SphereSixStitch, FlowScaleIsRestoredOnReturn) {
    SixShot shot;
    const float before = g_downscaleFactor;
    ASSERT_EQ(shot.stitch(), 0);
    EXPECT_EQ(g_downscaleFactor, before);
    Set_g_downscaleFactor(0.7f);
    // A failing stitch restores it too.
    fs::remove(shot.calib.file("IMAGE_HORIZON_CORRECT.pa"));
    EXPECT_EQ(shot.stitch(), 8801);
    EXPECT_EQ(g_downscaleFactor, 0.7f);
    Set_g_downscaleFactor(before);
}

// One way to damage a shot and the code the stitch must give for it.
struct Damage {
    const char* name;
    void (*apply)(SixShot&);
    int code;
    bool park;
    std::vector<std::string> parkedLeft;  // parking files left in the picture folder
};

void removeCalib(SixShot& s, const char* name) { fs::remove(s.calib.file(name)); }

const Damage kDamages[] = {
    {"NoMask", [](SixShot& s) { removeCalib(s, "mask_removeDistor.jpg"); }, 17, false, {}},
    {"TwoChannelMask",
     [](SixShot& s) {
         // A grey-and-alpha PAM picture under the mask's name: OpenCV reads it
         // as two channels.
         const std::string header = "P7\nWIDTH " + std::to_string(kPictureWidth) + "\nHEIGHT " +
                                    std::to_string(kPictureHeight) +
                                    "\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
         std::string bytes = header + std::string(size_t(2) * kPictureWidth * kPictureHeight, char(255));
         writeBytes(s.calib.file("mask_removeDistor.jpg"), bytes.data(), bytes.size());
         ASSERT_EQ(cv::imread(s.calib.file("mask_removeDistor.jpg"), cv::IMREAD_UNCHANGED).channels(), 2);
     },
     20,
     false,
     {}},
    {"CameraFileMissing", [](SixShot& s) { removeCalib(s, "3.OPScampara"); }, 19, false, {}},
    {"CameraFileShort", [](SixShot& s) { truncateFile(s.calib.file("3.OPScampara"), 60); }, 19, false, {}},
    {"ChartHeaderMissing", [](SixShot& s) { removeCalib(s, "YSChartDistor.hdr"); }, 1111, false, {}},
    {"ChartDataMissing", [](SixShot& s) { removeCalib(s, "YSChartDistorFloat.raw"); }, 1113, false, {}},
    {"ChartDataShort", [](SixShot& s) { truncateFile(s.calib.file("YSChartDistorFloat.raw"), 4000); }, 1113, false, {}},
    {"ChartHeaderAsksForAHugeTable",
     [](SixShot& s) {
         const int32_t header[4] = {kPictureWidth, kPictureHeight, 32767, 32767};
         writeBytes(s.calib.file("YSChartDistor.hdr"), header, sizeof header);
     },
     1113,
     false,
     {}},
    {"ChartHeaderSizeZero",
     [](SixShot& s) {
         const int32_t header[4] = {kPictureWidth, kPictureHeight, 0, kPictureHeight};
         writeBytes(s.calib.file("YSChartDistor.hdr"), header, sizeof header);
     },
     1111,
     false,
     {}},
    {"HorizonMissing", [](SixShot& s) { removeCalib(s, "IMAGE_HORIZON_CORRECT.pa"); }, 8801, false, {}},
    {"HorizonShort", [](SixShot& s) { truncateFile(s.calib.file("IMAGE_HORIZON_CORRECT.pa"), 64); }, 8801, false, {}},
    {"PictureMissingWhileParking", [](SixShot& s) { fs::remove(s.pictures.file("4.JPG")); }, 12, true, {"0.J", "1.J"}},
    {"MasksWithoutOverlap",
     [](SixShot& s) {
         // Long lenses: the ring pictures no longer meet.
         for (int slot = 0; slot < 6; ++slot) {
             cv::detail::CameraParams camera;
             std::string folder = s.calib.folder();
             ASSERT_EQ(Read_a_cameraPara(&camera, slot, folder.data()), 0);
             camera.focal *= 4;
             ASSERT_EQ(Write_a_cameraPara(&camera, slot, folder.data()), 0);
         }
     },
     18,
     false,
     {}},
    {"UnwritableMosaic",
     [](SixShot& s) { fs::create_directory(s.pictures.file("mosaic.jpg")); },
     PARVEX_PICTURE_WRITE,
     false,
     {}},
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class SphereSixErrors : public testing::TestWithParam<Damage> {};

TEST_P(SphereSixErrors, GiveTheirCodeAndWriteNothingElse) {
    const Damage& damage = GetParam();
    SixShot shot;
    damage.apply(shot);
    const std::vector<std::string> calibBefore = shot.calib.fileNames();
    std::vector<std::string> picturesAfter = shot.pictures.fileNames();
    picturesAfter.insert(picturesAfter.end(), damage.parkedLeft.begin(), damage.parkedLeft.end());
    std::sort(picturesAfter.begin(), picturesAfter.end());
    EXPECT_EQ(shot.stitch(damage.park), damage.code);
    EXPECT_EQ(shot.calib.fileNames(), calibBefore);
    EXPECT_EQ(shot.pictures.fileNames(), picturesAfter);
}

INSTANTIATE_TEST_SUITE_P(SphereSix, SphereSixErrors, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
