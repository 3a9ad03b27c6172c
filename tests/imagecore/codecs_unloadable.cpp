// The image codec stand-ins when OpenCV's codec library cannot be loaded:
// every call fails as a failed encode or decode does, and the process goes on.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace {

TEST(ImageCodecsOnDemand, FailsEveryCallWhenTheCodecLibraryCannotBeLoaded) {
    const cv::Mat picture(4, 4, CV_8UC3, cv::Scalar::all(7));
    std::vector<uchar> encoded{1, 2, 3};
    EXPECT_FALSE(cv::imencode(".jpg", picture, encoded));
    EXPECT_FALSE(cv::imwrite("never-written.png", picture));
    EXPECT_TRUE(cv::imread("never-written.png", cv::IMREAD_COLOR).empty());
    EXPECT_TRUE(cv::imdecode(encoded, cv::IMREAD_COLOR).empty());
    cv::Mat destination = picture.clone();
    EXPECT_TRUE(cv::imdecode(encoded, cv::IMREAD_COLOR, &destination).empty());
    EXPECT_TRUE(destination.empty());
    // Once failed, the load is not tried again and the calls still fail.
    EXPECT_FALSE(cv::imencode(".png", picture, encoded));
}

}  // namespace
