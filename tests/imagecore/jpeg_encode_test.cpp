#include "imagecore/jpeg_encode.h"

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "testsupport/camera_file_builder.h"

namespace {

// The encoder stands in for OpenCV's wherever a stored file's bytes were
// made by OpenCV before (the panorama, the test camera files): it must give
// the very same bytes, at every quality and at sizes that are not whole
// blocks of the 4:2:0 sampling, rows with padding included.
TEST(JpegEncode, GivesOpenCvsBytes) {
    const cv::Size sizes[] = {{1, 1}, {17, 9}, {160, 120}, {333, 211}};
    const int qualities[] = {1, 50, 80, 85, 90, 95, 100};
    for (const cv::Size& size : sizes) {
        const cv::Mat wide = pwtest::patternPicture(3, size.width + 5, size.height);
        const cv::Mat picture = wide(cv::Rect(cv::Point(2, 0), size));  // rows with padding
        for (int quality : qualities) {
            std::vector<unsigned char> ours, openCvs;
            ASSERT_TRUE(encodeBgrJpeg(picture, quality, ours));
            ASSERT_TRUE(cv::imencode(".jpg", picture, openCvs, {cv::IMWRITE_JPEG_QUALITY, quality}));
            EXPECT_EQ(ours, openCvs) << size << " at quality " << quality;
        }
    }
}

TEST(JpegEncode, RefusesWhatIsNotAnEightBitColourPicture) {
    std::vector<unsigned char> encoded;
    EXPECT_FALSE(encodeBgrJpeg(cv::Mat(), 95, encoded));
    EXPECT_FALSE(encodeBgrJpeg(cv::Mat(8, 8, CV_8UC1, cv::Scalar(7)), 95, encoded));
    EXPECT_FALSE(encodeBgrJpeg(cv::Mat(8, 8, CV_16UC3, cv::Scalar(7, 7, 7)), 95, encoded));
    EXPECT_TRUE(encoded.empty());
}

}  // namespace
