// The colour classes and blob finders of the calibration-room targets on
// small pictures drawn by the tests: which pixels count as dot red, the
// largest blob and its size, the picture centre when there is no dot, and
// the no-dot answers for red on the outer ring and for one-channel pictures.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <ostream>
#include <string>

#include "imagecore/iplimage_frame_conv.h"
#include "tables/calibration_r.h"
#include "testsupport/working_folder.h"

namespace {

const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kGreen(0, 255, 0);

struct DotResult {
    bool found;
    CvPoint point;
    int size;
};

DotResult findRedDot(cv::Mat& picture, int minCount) {
    IplImage header = MAT2IPLIMAGEHEADER(picture);
    DotResult result{false, cvPoint(-7, -7), -7};
    result.found = CCalibration_r::FindRedDot(&header, &result.point, 0, nullptr, &result.size, minCount);
    return result;
}

struct RoomRed {
    int sumX = -7, sumY = -7, count = -7;
};

RoomRed findRoomRed(cv::Mat& picture, int margin) {
    cv::Mat mask(picture.size(), CV_8UC1, cv::Scalar(9));
    IplImage header = MAT2IPLIMAGEHEADER(picture), maskHeader = MAT2IPLIMAGEHEADER(mask);
    RoomRed red;
    CCalibration_r::Find_Red_OfCaliRoom(margin, &header, &maskHeader, &red.sumX, &red.sumY, &red.count, 0);
    return red;
}

// False, the picture centre (x, y) and no size.
void expectNoDot(const DotResult& dot, int x, int y) {
    EXPECT_FALSE(dot.found);
    EXPECT_EQ(dot.point.x, x);
    EXPECT_EQ(dot.point.y, y);
    EXPECT_EQ(dot.size, 0);
}

void expectNoRoomRed(const RoomRed& red) {
    EXPECT_EQ(red.sumX, -1);
    EXPECT_EQ(red.sumY, -1);
    EXPECT_EQ(red.count, 0);
}

struct PixelCase {
    const char* name;
    cv::Vec3b bgr;
    bool dotRed;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class CalibRoomDotRed : public testing::TestWithParam<PixelCase> {
protected:
    pwtest::ScopedWorkingFolder folder_;
};

TEST_P(CalibRoomDotRed, OneInnerPixelIsADotOnlyWhenItsColourPassesAllThreeTests) {
    cv::Mat picture(3, 3, CV_8UC3, cv::Scalar::all(0));
    picture.at<cv::Vec3b>(1, 1) = GetParam().bgr;
    const DotResult dot = findRedDot(picture, 1);
    EXPECT_EQ(dot.found, GetParam().dotRed);
    EXPECT_EQ(dot.point.x, 1);
    EXPECT_EQ(dot.point.y, 1);
    EXPECT_EQ(dot.size, GetParam().dotRed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(CalibRoomColours, CalibRoomDotRed,
                         testing::Values(PixelCase{"Red66", cv::Vec3b(10, 10, 66), true},
                                         PixelCase{"GreenTooCloseToRed", cv::Vec3b(10, 26, 66), false},
                                         PixelCase{"RedNotAbove65", cv::Vec3b(0, 0, 65), false}),
                         [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

class CalibRoomBlobs : public testing::Test {
protected:
    // A 900-pixel square at (20..49, 10..39) and a 400-pixel square at
    // (120..139, 30..49): centroid of the larger (34, 24).
    static cv::Mat twoBlobs() {
        cv::Mat picture(80, 200, CV_8UC3, cv::Scalar(40, 40, 40));
        picture(cv::Rect(20, 10, 30, 30)).setTo(cv::Scalar(0, 0, 200));
        picture(cv::Rect(120, 30, 20, 20)).setTo(cv::Scalar(0, 0, 200));
        return picture;
    }
    pwtest::ScopedWorkingFolder folder_;
};

TEST_F(CalibRoomBlobs, OnlyTheLargerBlobCountsAgainstTheMinimum) {
    cv::Mat picture = twoBlobs();
    const DotResult dot = findRedDot(picture, 800);
    EXPECT_TRUE(dot.found);
    EXPECT_EQ(dot.point.x, 34);
    EXPECT_EQ(dot.point.y, 24);
    EXPECT_EQ(dot.size, 30);
    // The picture is left marked: the kept blob red, the other red pixels green.
    EXPECT_EQ(picture.at<cv::Vec3b>(24, 34), kRed);
    EXPECT_EQ(picture.at<cv::Vec3b>(40, 130), kGreen);

    cv::Mat again = twoBlobs();
    const DotResult tooSmall = findRedDot(again, 1000);
    EXPECT_FALSE(tooSmall.found);
    EXPECT_EQ(tooSmall.point.x, 100);
    EXPECT_EQ(tooSmall.point.y, 40);
    EXPECT_EQ(tooSmall.size, 30);  // the blob's size is kept
}

TEST_F(CalibRoomBlobs, RoomRedGivesTheSumsOfTheLargerBlobAndItsMask) {
    cv::Mat picture = twoBlobs();
    cv::Mat mask(picture.size(), CV_8UC1, cv::Scalar(9));
    IplImage header = MAT2IPLIMAGEHEADER(picture), maskHeader = MAT2IPLIMAGEHEADER(mask);
    int sumX = 0, sumY = 0, count = 0;
    CCalibration_r::Find_Red_OfCaliRoom(50, &header, &maskHeader, &sumX, &sumY, &count, 0);
    EXPECT_EQ(count, 900);
    EXPECT_EQ(sumX, 900 * 34 + 450);  // columns 20..49
    EXPECT_EQ(sumY, 900 * 24 + 450);  // rows 10..39
    EXPECT_EQ(cv::countNonZero(mask), 900);
    EXPECT_EQ(mask.at<uchar>(24, 34), 255);
    EXPECT_EQ(mask.at<uchar>(40, 130), 0);
    // A margin the colour does not exceed finds nothing.
    EXPECT_EQ(findRoomRed(picture, 200).count, 0);
}

TEST_F(CalibRoomBlobs, RoomGreenCountsEveryGreenPixelWithoutClearingTheMask) {
    cv::Mat picture(40, 60, CV_8UC3, cv::Scalar(40, 40, 40));
    picture(cv::Rect(5, 5, 10, 10)).setTo(cv::Scalar(0, 180, 0));
    picture(cv::Rect(30, 20, 5, 4)).setTo(cv::Scalar(0, 180, 0));
    cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
    mask.at<uchar>(0, 0) = 77;
    IplImage header = MAT2IPLIMAGEHEADER(picture), maskHeader = MAT2IPLIMAGEHEADER(mask);
    int sumX = 0, sumY = 0, count = 0;
    CCalibration_r::FindGreenOfCaliRoom(100, &header, &maskHeader, &sumX, &sumY, &count);
    EXPECT_EQ(count, 120);
    EXPECT_EQ(sumX, 950 + 20 * 32);  // columns 5..14 and 30..34
    EXPECT_EQ(sumY, 950 + 430);      // rows 5..14 and 20..23
    EXPECT_EQ(mask.at<uchar>(0, 0), 77);
    EXPECT_EQ(cv::countNonZero(mask == 255), 120);
}

class CalibRoomNoDot : public testing::Test {
protected:
    pwtest::ScopedWorkingFolder folder_;
};

TEST_F(CalibRoomNoDot, NoRedGivesThePictureCentreAndNoSize) {
    cv::Mat picture(51, 101, CV_8UC3, cv::Scalar(30, 90, 60));
    expectNoDot(findRedDot(picture, 1), 50, 25);
    expectNoRoomRed(findRoomRed(picture, 20));
    // Null outputs are skipped (nothing to write through).
    cv::Mat mask(picture.size(), CV_8UC1);
    IplImage header = MAT2IPLIMAGEHEADER(picture), maskHeader = MAT2IPLIMAGEHEADER(mask);
    CCalibration_r::Find_Red_OfCaliRoom(20, &header, &maskHeader, nullptr, nullptr, nullptr, 0);
}

TEST_F(CalibRoomNoDot, RedOnlyOnTheOuterRingHoldsNoDot) {
    cv::Mat picture(40, 50, CV_8UC3, cv::Scalar::all(0));
    cv::rectangle(picture, cv::Rect(0, 0, 50, 40), cv::Scalar(0, 0, 255), 1);
    cv::Mat copy = picture.clone();
    // Even with no minimum the empty blob is no dot.
    expectNoDot(findRedDot(picture, 0), 25, 20);
    expectNoRoomRed(findRoomRed(copy, 20));
}

TEST_F(CalibRoomNoDot, AOneChannelPictureHoldsNoDot) {
    // Bright grey bytes would read as red three bytes a pixel.
    cv::Mat grey(30, 30, CV_8UC1);
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c) grey.at<uchar>(r, c) = static_cast<uchar>((c % 3) == 2 ? 250 : 0);
    const cv::Mat before = grey.clone();
    expectNoDot(findRedDot(grey, 1), 15, 15);
    EXPECT_EQ(cv::countNonZero(grey != before), 0);
    expectNoRoomRed(findRoomRed(grey, 20));

    IplImage header = MAT2IPLIMAGEHEADER(grey);
    CvPoint point = cvPoint(-7, -7);
    EXPECT_FALSE(CCalibration_r::FindGreenDot(&header, &point));
    EXPECT_EQ(point.x, 15);
}

TEST_F(CalibRoomNoDot, GreenDotAndRedGreenPairNeedTheirColours) {
    cv::Mat picture(60, 80, CV_8UC3, cv::Scalar(40, 40, 40));
    picture(cv::Rect(10, 20, 5, 5)).setTo(cv::Scalar(0, 200, 0));
    IplImage header = MAT2IPLIMAGEHEADER(picture);
    CvPoint point = cvPoint(-7, -7);
    ASSERT_TRUE(CCalibration_r::FindGreenDot(&header, &point));
    EXPECT_EQ(point.x, 12);
    EXPECT_EQ(point.y, 22);

    // Green alone: no pair, the centre.
    point = cvPoint(-7, -7);
    EXPECT_FALSE(CCalibration_r::FindBlackPointwithRedGreenDot(&header, &point));
    EXPECT_EQ(point.x, 40);
    EXPECT_EQ(point.y, 30);
    // With red as well: true, the point not written, the box drawn red.
    picture(cv::Rect(60, 40, 5, 5)).setTo(cv::Scalar(0, 0, 200));
    point = cvPoint(-7, -7);
    EXPECT_TRUE(CCalibration_r::FindBlackPointwithRedGreenDot(&header, &point));
    EXPECT_EQ(point.x, -7);
    EXPECT_EQ(picture.at<cv::Vec3b>(22, 40), kRed);  // top edge of the box (12, 22)-(62, 42)
}

TEST_F(CalibRoomNoDot, GreenPaintIsClippedToThePicture) {
    cv::Mat picture(20, 20, CV_8UC3, cv::Scalar::all(0));
    cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(201));
    mask.at<uchar>(0, 0) = 200;
    IplImage header = MAT2IPLIMAGEHEADER(picture);
    CCalibration_r::SetImgLvWithMask(&header, 15, -5, mask);
    EXPECT_EQ(cv::countNonZero(picture.reshape(1) == 255), 5 * 5);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 15), kGreen);
    CCalibration_r::SetImgLvWithMask(&header, 5, 5, mask);
    EXPECT_EQ(picture.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));  // 200 is not above 200
    EXPECT_EQ(picture.at<cv::Vec3b>(14, 14), kGreen);
}

}  // namespace
