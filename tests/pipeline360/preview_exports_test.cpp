// The older SDK's previews: the correct preview against the correction
// handle it wraps, its sizes and codes, and its buffer's life.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>

#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "testsupport/temp_dir.h"

#include "fisheye_chart_fixture.h"

namespace {

// The source picture's size: Init must report it back as the input size, and every picture fed to
// the preview has it.
constexpr int kSrcWidth = 200, kSrcHeight = 150;

// The preview is one global held behind Init, Process and Release, so TearDown releases it and no
// test's preview carries into the next; each test gets its own folder holding a first chart.
class FisheyePreviewCorrect : public ::testing::Test {
protected:
    void SetUp() override { writeFirstChart(dir_.folder(), smoothChart(kSrcWidth, kSrcHeight, 160, 120)); }
    void TearDown() override { ReleaseCorrectPreview_NTSDK(); }

    pwtest::TempDir dir_;
};

TEST_F(FisheyePreviewCorrect, OutputEqualsTheCorrectionHandle) {
    // The sizes start at -1, so an Init that leaves them untouched fails the checks below.
    int outSize[2] = {-1, -1}, inSize[2] = {-1, -1};
    ASSERT_EQ(InitCorrectPreview_NTSDK(dir_.folder().c_str(), outSize, inSize), 0);
    EXPECT_EQ(outSize[0], 156);
    EXPECT_EQ(outSize[1], 120);
    EXPECT_EQ(inSize[0], kSrcWidth);
    EXPECT_EQ(inSize[1], kSrcHeight);

    // The reference is the correction handle's own output: opened on the same folder, run once on
    // the same picture into a zeroed picture of the handle's size, then closed.
    _FisheyeCorrect fc{};
    ASSERT_EQ(OpenFCHandle_rr(&fc, dir_.folder().c_str()), 0);
    cv::Mat src = smoothPicture(kSrcWidth, kSrcHeight);
    cv::Mat expected(fc.outHeight, fc.outWidth, CV_8UC3, cv::Scalar::all(0));
    doFC_rr(&fc, src.data, static_cast<int>(src.step), expected.data, static_cast<int>(expected.step));
    CloseFCHandle_rr(&fc);

    unsigned char* buffer = CorrectPreviewProcess_NTSDK(src.data);
    ASSERT_NE(buffer, nullptr);
    // The preview's bytes are wrapped without a copy as outSize[1] rows of outSize[0]
    // three-channel pixels; a NORM_INF of 0 means no byte differs from the reference.
    const cv::Mat preview(outSize[1], outSize[0], CV_8UC3, buffer);
    EXPECT_EQ(cv::norm(preview, expected, cv::NORM_INF), 0);
    EXPECT_EQ(CorrectPreviewProcess_NTSDK(src.data), buffer);  // the same buffer every call
}

// Null size pointers are allowed: Init still succeeds and Process gives a buffer.
TEST_F(FisheyePreviewCorrect, NullSizePointersStillOpen) {
    ASSERT_EQ(InitCorrectPreview_NTSDK(dir_.folder().c_str(), nullptr, nullptr), 0);
    cv::Mat src = smoothPicture(kSrcWidth, kSrcHeight);
    EXPECT_NE(CorrectPreviewProcess_NTSDK(src.data), nullptr);
}

TEST_F(FisheyePreviewCorrect, AFailedOpenReportsNoSizeAndHoldsNothing) {
    ASSERT_EQ(InitCorrectPreview_NTSDK(dir_.folder().c_str(), nullptr, nullptr), 0);
    pwtest::TempDir empty;
    // The sizes start at 5, so the failed Init must write the zeros below.
    int outSize[2] = {5, 5}, inSize[2] = {5, 5};
    // A folder with no chart gives 2221; one with an empty chart gives -123.
    EXPECT_EQ(InitCorrectPreview_NTSDK(empty.folder().c_str(), outSize, inSize), 2221);
    EXPECT_EQ(outSize[0], 0);
    EXPECT_EQ(outSize[1], 0);
    EXPECT_EQ(inSize[0], 0);
    EXPECT_EQ(inSize[1], 0);
    cv::Mat src = smoothPicture(kSrcWidth, kSrcHeight);
    EXPECT_EQ(CorrectPreviewProcess_NTSDK(src.data), nullptr);  // the earlier preview was released

    writeFirstChart(empty.folder(), pwtest::emptyTestChart(kSrcWidth, kSrcHeight, 160, 120));
    EXPECT_EQ(InitCorrectPreview_NTSDK(empty.folder().c_str(), outSize, inSize), -123);
}

// Without an open preview, Process returns null, both before any Init and after Release.
TEST_F(FisheyePreviewCorrect, ProcessBeforeInitAndAfterReleaseGivesNull) {
    cv::Mat src = smoothPicture(kSrcWidth, kSrcHeight);
    EXPECT_EQ(CorrectPreviewProcess_NTSDK(src.data), nullptr);
    ASSERT_EQ(InitCorrectPreview_NTSDK(dir_.folder().c_str(), nullptr, nullptr), 0);
    ReleaseCorrectPreview_NTSDK();
    EXPECT_EQ(CorrectPreviewProcess_NTSDK(src.data), nullptr);
    ReleaseCorrectPreview_NTSDK();  // a second release is harmless
}

}  // namespace
