// The thread entry of the many-picture vignetting correction against the
// correction it runs.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <thread>

#include "photometric/vignetting.h"
#include "pipeline360/vignetting_thread.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

// Side of the square test picture; the lens circle's radius of 20 reaches past its edges.
constexpr int kSide = 32;

class FisheyePreviewVignettingThread : public ::testing::Test {
protected:
    void SetUp() override {
        // A lens record whose image circle (centre 16, 16, radius 20) covers the picture.
        pwtest::writeFileBytes(dir_.file("fc_yh_0.fc"),
                               pwtest::lensCircleRecord(kSide, kSide, kSide / 2, kSide / 2, 20));
        ASSERT_TRUE(Anjiao_init_all_camera_3Way_CRF(dir_.folder().c_str(), true, 1, 2));
    }
    void TearDown() override { release_AnjiaoResource_3Way_crf(); }

    pwtest::TempDir dir_;
};

TEST_F(FisheyePreviewVignettingThread, CorrectsThePictureWithItsCamerasTables) {
    cv::Mat picture(kSide, kSide, CV_8UC3, cv::Scalar(90, 120, 150));
    cv::Mat expected = picture.clone();
    IplImage expectedHeader = cvIplImage(expected);
    anjiao_correct_fast_Ipl_3Way(&expectedHeader, 0);
    ASSERT_GT(cv::norm(expected, picture, cv::NORM_INF), 0);  // the correction changes something

    IplImage header = cvIplImage(picture);
    // Camera 0 with a header over picture, so the thread corrects picture in place.
    AnjiaoRemoveJob job{0, &header};
    // Starts non-null so the check below shows that the thread entry returned null, not that
    // result was never set.
    void* result = &job;
    std::thread worker([&] { result = ThreadProc_anjiaoREmove_3Way(&job); });
    worker.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0);
}

TEST_F(FisheyePreviewVignettingThread, EmptyJobsDoNothing) {
    // Both a null job and a job with no image return null without correcting anything.
    EXPECT_EQ(ThreadProc_anjiaoREmove_3Way(nullptr), nullptr);
    AnjiaoRemoveJob job{0, nullptr};
    EXPECT_EQ(ThreadProc_anjiaoREmove_3Way(&job), nullptr);
}

}  // namespace
