#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/night_scene.h"

namespace {

const cv::Size kPanorama(2000, 1000);

cv::Mat upperHalfBlack() {
    cv::Mat p(kPanorama, CV_8UC3, cv::Scalar(255, 255, 255));
    p.rowRange(0, kPanorama.height / 2).setTo(cv::Scalar(0, 0, 0));
    return p;
}

TEST(NightScene, ExposureTimeCutOffsDecideWithoutThePicture) {
    const cv::Mat night = upperHalfBlack();
    const cv::Mat black(kPanorama, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_FALSE(SD_DarkNightScene(night, 0.05f));
    EXPECT_FALSE(SD_DarkNightScene(night, 0.001f));
    EXPECT_TRUE(SD_DarkNightScene(black, 5.0f));
    EXPECT_TRUE(SD_DarkNightScene(black, 30.0f));
    EXPECT_TRUE(SD_DarkNightScene(cv::Mat(), 5.0f));
}

TEST(NightScene, DarkUpperHalfIsNightAndUniformBlackIsNot) {
    EXPECT_TRUE(SD_DarkNightScene(upperHalfBlack(), 1.0f));
    // One region everywhere: its mean row lies at mid-height, not in the upper 40 %.
    EXPECT_FALSE(SD_DarkNightScene(cv::Mat(kPanorama, CV_8UC3, cv::Scalar(0, 0, 0)), 1.0f));
    cv::Mat day = upperHalfBlack();
    cv::bitwise_not(day, day);
    EXPECT_FALSE(SD_DarkNightScene(day, 1.0f));
}

TEST(NightScene, DarkRegionMustSpreadAlongTheTop) {
    // A dark block in the upper part that reaches the top band only through a
    // narrow column does not count; the same block reaching it across the width does.
    cv::Mat narrow(kPanorama, CV_8UC3, cv::Scalar(255, 255, 255));
    narrow.rowRange(150, 500).setTo(cv::Scalar(0, 0, 0));
    narrow(cv::Rect(1000, 0, 32, 150)).setTo(cv::Scalar(0, 0, 0));
    EXPECT_FALSE(SD_DarkNightScene(narrow, 1.0f));
    cv::Mat wide = narrow.clone();
    wide.rowRange(0, 150).setTo(cv::Scalar(0, 0, 0));
    EXPECT_TRUE(SD_DarkNightScene(wide, 1.0f));
}

TEST(NightScene, SmallOrForeignPicturesAreNotNightScenes) {
    for (const cv::Mat& p :
         {cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)), cv::Mat(15, 400, CV_8UC3, cv::Scalar(0)), cv::Mat(),
          cv::Mat(kPanorama, CV_8UC1, cv::Scalar(0)), cv::Mat(kPanorama, CV_32FC3, cv::Scalar(0, 0, 0))}) {
        bool night = true;
        EXPECT_NO_THROW(night = SD_DarkNightScene(p, 1.0f));
        EXPECT_FALSE(night);
    }
}

TEST(NightSegmentation, GraphDeliversExactlyTheRealEdgesInOrder) {
    // Five edges (not a multiple of four); the array has room for the blocks.
    std::vector<Edge> edges(8);
    const float weights[5] = {3.0f, 0.5f, 2.0f, 9.0f, 1.5f};
    for (int i = 0; i < 5; ++i) {
        edges[i].w = weights[i];
        edges[i].a = i;
        edges[i].b = i + 1;
    }
    std::vector<Edge> sorted(5);
    Unionfind* forest = segment_graph(6, 5, edges.data(), sorted.data(), 40.0f);
    const float expected[5] = {0.5f, 1.5f, 2.0f, 3.0f, 9.0f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sorted[i].w, expected[i]);
    // With c = 40 every edge is accepted: one region of six.
    EXPECT_EQ(forest->size(forest->find(0)), 6);
    delete forest;
}

TEST(NightSegmentation, UnionByRankAndMemberLists) {
    Unionfind forest(4);
    forest.join_pose(0, 1);  // equal ranks: 0 goes under 1
    EXPECT_EQ(forest.getFa(0), 1);
    EXPECT_EQ(forest.getRank(1), 1);
    EXPECT_EQ(forest.size(1), 2);
    EXPECT_EQ(forest.poseList(1), (std::vector<int>{1, 0}));
    forest.join_pose(1, 2);  // higher rank absorbs
    EXPECT_EQ(forest.getFa(2), 1);
    EXPECT_EQ(forest.size(1), 3);
    EXPECT_EQ(forest.poseList(1), (std::vector<int>{1, 0, 2}));
}

TEST(NightSegmentation, LabelsAndMeanRows) {
    cv::Mat picture(40, 60, CV_32FC3, cv::Scalar(1, 1, 1));
    picture.rowRange(0, 20).setTo(cv::Scalar(0, 0, 0));
    cv::Mat labels;
    std::map<int, int> rows;
    const int count = SegmentImage(picture, labels, rows, 40.0f, 200, 0.5, 0.02f);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(labels.at<int>(0, 0), 0);
    EXPECT_EQ(labels.at<int>(39, 59), 1);
    EXPECT_EQ(rows[0], 9);   // rows 0..19
    EXPECT_EQ(rows[1], 29);  // rows 20..39
    cv::Mat bytes(40, 60, CV_8UC3);
    EXPECT_THROW(SegmentImage(bytes, labels, rows, 40.0f, 200, 0.5, 0.02f), cv::Exception);
}

/* Two saturated halves of different hue: the graph keeps them apart (their
 * boundary is a colour step), and the top-band hue merge joins them when their
 * hues lie within a few degrees, counting across 0/360 degrees. */
int labelsOfTwoToneBand(float hueLeft, float hueRight) {
    auto colour = [](float hue, float value) {
        cv::Mat hsv(1, 1, CV_32FC3, cv::Scalar(hue, 1.0f, value)), bgr;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        return cv::Scalar(bgr.at<cv::Vec3f>(0, 0));
    };
    cv::Mat picture(40, 60, CV_32FC3);
    picture.colRange(0, 30).setTo(colour(hueLeft, 1.0f));
    picture.colRange(30, 60).setTo(colour(hueRight, 1.0f));
    cv::Mat labels;
    std::map<int, int> rows;
    return SegmentImage(picture, labels, rows, 40.0f, 200, 0.5, 0.02f);
}

TEST(NightSegmentation, TopBandRegionsOfCloseHuesMerge) {
    EXPECT_EQ(labelsOfTwoToneBand(357.0f, 2.0f), 1);  // 5 degrees apart across 360
    EXPECT_EQ(labelsOfTwoToneBand(100.0f, 120.0f), 2);
}

}  // namespace
