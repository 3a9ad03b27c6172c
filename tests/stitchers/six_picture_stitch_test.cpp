// The six-picture spherical stitch: a whole stitch of six pinhole views of a
// synthetic scene against the scene, a parked run against an unparked one,
// one seam's paste and pastes from two threads, its result codes, and the
// process-wide flow scale around it.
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

#include <opencv2/imgcodecs.hpp>
#include <opencv2/stitching/detail/camera.hpp>

#include "blending/flow_api.h"
#include "imagecore/forked_job.h"
#include "pipeline8k/Parvex_w9k.h"
#include "six_shot.h"
#include "tables/lens_distortion_files.h"
#include "testsupport/serial_opencv_under_tsan.h"

namespace {

namespace fs = std::filesystem;

using sixtest::kSmallShot;
using sixtest::SixShot;
using sixtest::writeBytes;

const cv::Mat& smallScene() {
    static const cv::Mat scene = sixtest::smoothScene(kSmallShot);
    return scene;
}

void truncateFile(const std::string& path, uintmax_t size) { fs::resize_file(path, size); }

std::vector<int> g_progress;
void recordProgress(int value) { g_progress.push_back(value); }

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

// One seam of one flat colour (pictures and full masks of size), pasted by
// GLRH_SP_12k at column x of the pair's first rectangle.
struct FlatSeam {
    cv::Mat pictureA, pictureB, maskA, maskB;
    _ReldPairZB pair{};
    FlatSeam(cv::Size size, cv::Scalar colour, int x) {
        pictureA = cv::Mat(size, CV_8UC3, colour);
        pictureB = pictureA.clone();
        maskA = cv::Mat(size, CV_8UC1, cv::Scalar(255));
        maskB = maskA.clone();
        pair.firstX = x;
    }
    void paste(cv::Mat& pano, int seam) {
        GLRH_SP_12k(seam, &pano, &maskA, &maskB, &pictureA, &pictureB, &pair, {0, 0}, cv::Rect(0, 0, 1, 1), 0);
    }
};

TEST(SphereSixSeamPaste, OneSeamPastesItsBandAtThePairsRectangle) {
    cv::Mat pano(60, 200, CV_8UC3, cv::Scalar::all(0));
    FlatSeam(cv::Size(80, 60), cv::Scalar(10, 20, 30), 50).paste(pano, 0);
    cv::Mat expected(60, 200, CV_8UC3, cv::Scalar::all(0));
    expected.colRange(50, 130).setTo(cv::Scalar(10, 20, 30));
    // The cross-fade of a colour with itself truncates by up to a level.
    // (Row 0 is left out: there the second picture is read outside the
    // picture and the band fades to black.)
    EXPECT_LE(cv::norm(pano.rowRange(1, 60), expected.rowRange(1, 60), cv::NORM_INF), 1);
    EXPECT_EQ(cv::countNonZero(pano.reshape(1).colRange(0, 3 * 50)), 0);
    EXPECT_EQ(cv::countNonZero(pano.reshape(1).colRange(3 * 130, 3 * 200)), 0);
}

// Two seams whose rectangles overlap, pasted from two threads at once, give
// the picture that one of the two orders gives, never a mix of both.
TEST(SphereSixSeamPaste, OverlappingPastesFromTwoThreadsAreSerialised) {
    const cv::Size size(600, 400);
    const int panoWidth = 900, secondX = 300;
    const cv::Scalar first(10, 20, 30), second(200, 100, 50);
    const float flowScale = g_downscaleFactor;
    Set_g_downscaleFactor(0.05f);  // flat pictures: nothing for the flow to find
    auto pasted = [&](bool firstBefore) {
        cv::Mat pano(size.height, panoWidth, CV_8UC3, cv::Scalar::all(0));
        FlatSeam a(size, first, 0), b(size, second, secondX);
        if (firstBefore) a.paste(pano, 0);
        b.paste(pano, 1);
        if (!firstBefore) a.paste(pano, 0);
        return pano;
    };
    const cv::Mat firstThenSecond = pasted(true), secondThenFirst = pasted(false);
    for (int attempt = 0; attempt < 5; ++attempt) {
        cv::Mat pano(size.height, panoWidth, CV_8UC3, cv::Scalar::all(0));
        FlatSeam a(size, first, 0), b(size, second, secondX);
        ForkedJob other;
        other.start([&] { b.paste(pano, 1); });
        a.paste(pano, 0);
        other.join();
        ASSERT_EQ(other.error(), nullptr);
        const bool oneOrder =
            cv::norm(pano, firstThenSecond, cv::NORM_INF) == 0 || cv::norm(pano, secondThenFirst, cv::NORM_INF) == 0;
        ASSERT_TRUE(oneOrder) << "attempt " << attempt;
    }
    Set_g_downscaleFactor(flowScale);
}

TEST(SphereSixStitch, SixViewsOfASceneGiveTheSceneBack) {
    SixShot shot(kSmallShot, smallScene());
    g_progress.clear();
    ASSERT_EQ(shot.stitch(false, recordProgress), 0);
    EXPECT_EQ(g_progress,
              (std::vector<int>{0, 0, 2, 4, 6, 8, 10, 20, 40, 42, 44, 46, 48, 50, 50, 56, 62, 68, 74, 80, 90, 100}));
    const sixtest::SceneMatch match = sixtest::compareWithScene(shot, smallScene());
    EXPECT_GT(match.coveredShare, 0.97);
    EXPECT_GE(match.psnr, 28.0);
    EXPECT_LE(std::abs(match.shift.x), 1.0);
    EXPECT_LE(std::abs(match.shift.y), 1.0);
    RecordProperty("psnr", std::to_string(match.psnr));
    EXPECT_EQ(shot.pictures.fileNames().size(), 7u);  // the six pictures and the mosaic
}

TEST(SphereSixStitch, FlowScaleIsRestoredOnReturn) {
    SixShot shot(kSmallShot, smallScene());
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

// Parking two undistorted pictures in raw files changes where they wait,
// not what they give; the files are gone afterwards.
TEST(SphereSixStitch, ParkedPicturesGiveTheSameMosaicAndTheirFilesGo) {
    SixShot plain(kSmallShot, smallScene()), parked(kSmallShot, smallScene());
    ASSERT_EQ(plain.stitch(false), 0);
    ASSERT_EQ(parked.stitch(true), 0);
    EXPECT_EQ(parked.pictures.fileNames(), plain.pictures.fileNames()) << "no \"0.J\" or \"1.J\" left";
    const cv::Mat a = cv::imread(plain.pictures.file("mosaic.jpg")), b = cv::imread(parked.pictures.file("mosaic.jpg"));
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
}

// One way to damage a shot and the code the stitch must give for it.
struct Damage {
    const char* name;
    void (*apply)(SixShot&);
    int code;
    bool park;
    std::vector<std::string> parkedLeft;  // parking files left in the picture folder
};

// Multiplies the focal length of every camera file by factor.
void scaleFocals(SixShot& s, double factor) {
    for (int slot = 0; slot < 6; ++slot) {
        cv::detail::CameraParams camera;
        std::string folder = s.calib.folder();
        ASSERT_EQ(Read_a_cameraPara(&camera, slot, folder.data()), 0);
        camera.focal *= factor;
        ASSERT_EQ(Write_a_cameraPara(&camera, slot, folder.data()), 0);
    }
}

void removeCalib(SixShot& s, const char* name) { fs::remove(s.calib.file(name)); }

const Damage kDamages[] = {
    {"NoMask", [](SixShot& s) { removeCalib(s, "mask_removeDistor.jpg"); }, 17, false, {}},
    {"TwoChannelMask",
     [](SixShot& s) {
         // A grey-and-alpha PAM picture under the mask's name: OpenCV reads it
         // as two channels.
         const std::string header = "P7\nWIDTH " + std::to_string(kSmallShot.pictureWidth) + "\nHEIGHT " +
                                    std::to_string(kSmallShot.pictureHeight) +
                                    "\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
         std::string bytes =
             header + std::string(size_t(2) * kSmallShot.pictureWidth * kSmallShot.pictureHeight, char(255));
         writeBytes(s.calib.file("mask_removeDistor.jpg"), bytes.data(), bytes.size());
         ASSERT_EQ(cv::imread(s.calib.file("mask_removeDistor.jpg"), cv::IMREAD_UNCHANGED).channels(), 2);
     },
     20,
     false,
     {}},
    {"CameraFileMissing", [](SixShot& s) { removeCalib(s, "3.OPScampara"); }, 19, false, {}},
    {"CameraFileShort", [](SixShot& s) { truncateFile(s.calib.file("3.OPScampara"), 60); }, 19, false, {}},
    {"CameraFocalNotANumber", [](SixShot& s) { scaleFocals(s, std::nan("")); }, 19, false, {}},
    {"CameraFocalAsksForAHugePanorama", [](SixShot& s) { scaleFocals(s, 1000); }, 19, false, {}},
    {"ChartHeaderMissing", [](SixShot& s) { removeCalib(s, "YSChartDistor.hdr"); }, 1111, false, {}},
    {"ChartDataMissing", [](SixShot& s) { removeCalib(s, "YSChartDistorFloat.raw"); }, 1113, false, {}},
    {"ChartDataShort", [](SixShot& s) { truncateFile(s.calib.file("YSChartDistorFloat.raw"), 4000); }, 1113, false, {}},
    {"ChartHeaderAsksForAHugeTable",
     [](SixShot& s) {
         const int32_t header[4] = {kSmallShot.pictureWidth, kSmallShot.pictureHeight, 32767, 32767};
         writeBytes(s.calib.file("YSChartDistor.hdr"), header, sizeof header);
     },
     1113,
     false,
     {}},
    {"ChartHeaderSizeZero",
     [](SixShot& s) {
         const int32_t header[4] = {kSmallShot.pictureWidth, kSmallShot.pictureHeight, 0, kSmallShot.pictureHeight};
         writeBytes(s.calib.file("YSChartDistor.hdr"), header, sizeof header);
     },
     1111,
     false,
     {}},
    {"HorizonMissing", [](SixShot& s) { removeCalib(s, "IMAGE_HORIZON_CORRECT.pa"); }, 8801, false, {}},
    {"HorizonShort", [](SixShot& s) { truncateFile(s.calib.file("IMAGE_HORIZON_CORRECT.pa"), 64); }, 8801, false, {}},
    {"PictureMissingWhileParking", [](SixShot& s) { fs::remove(s.pictures.file("4.JPG")); }, 12, true, {"0.J", "1.J"}},
    {"MasksWithoutOverlap",
     // Long lenses: the ring pictures no longer meet.
     [](SixShot& s) { scaleFocals(s, 4); },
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
    SixShot shot(kSmallShot, smallScene());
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
