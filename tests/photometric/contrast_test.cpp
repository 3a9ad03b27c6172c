// Gamma contrast enhancement: contrast tables, grey preservation, wrap at
// the panorama seam; HSL saturation change.
#include "photometric/contrast.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

namespace {

using Enhance = void (*)(cv::Mat&);

struct Generation {
    const char* name;
    Enhance enhance;
};

const Generation kGenerations[] = {{"200", vemoContrastEnhancementPS}, {"210", vemoContrastEnhancementPS210}};

cv::Mat randomPicture(int rows, int cols, int seed) {
    cv::Mat picture(rows, cols, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

TEST(ContrastTables, TellingEntriesAndMonotone) {
    init_gamma200();
    init_gamma210();
    const unsigned char* t200 = n_y_duibiduTiShengSLR_200;
    const unsigned char* t210 = n_y_duibiduTiShengSLR210;
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(t200[i], 0) << i;
    EXPECT_EQ(t200[64], 36);
    EXPECT_EQ(t210[64], 28);  // 127 * (64 / 127)^2.2
    for (const unsigned char* t : {t200, t210}) {
        EXPECT_EQ(t[127], 127);
        EXPECT_EQ(t[128], 128);
        EXPECT_EQ(t[255], 255);
        for (int i = 1; i < 256; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
    }
    // Upper half: the mirror of 127 * (i / 127)^1.2 (values 128 + 127 - mid).
    EXPECT_EQ(t200[191], int(255 - 127 * std::pow(64 / 127.0, 1.2)));
}

TEST(ContrastEnhancement, GreyPixelsStayGrey) {
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        cv::Mat picture = randomPicture(96, 160, 7);
        // Every other row grey, with all grey values.
        for (int y = 0; y < picture.rows; y += 2)
            for (int x = 0; x < picture.cols; ++x) {
                const uchar v = static_cast<uchar>((x * 7 + y * 3) % 256);
                picture.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
            }
        g.enhance(picture);
        for (int y = 0; y < picture.rows; y += 2)
            for (int x = 0; x < picture.cols; ++x) {
                const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
                ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            }
    }
}

TEST(ContrastEnhancement, BlackStaysBlackAndOtherTypesAreUntouched) {
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        cv::Mat black(40, 64, CV_8UC3, cv::Scalar::all(0));
        black.at<cv::Vec3b>(5, 5) = cv::Vec3b(1, 0, 0);  // grey 0, a hint of blue
        g.enhance(black);
        EXPECT_EQ(cv::countNonZero(black.reshape(1) > 1), 0);

        cv::Mat grey(40, 64, CV_8UC1, cv::Scalar(90));
        g.enhance(grey);
        EXPECT_EQ(cv::countNonZero(grey != 90), 0);
        cv::Mat empty;
        g.enhance(empty);
        cv::Mat tiny(3, 2, CV_8UC3, cv::Scalar(10, 200, 30));  // smaller than the reduction
        g.enhance(tiny);
    }
}

// Content that continues across the left and right edges: a band of 100
// across the seam, bright on the left interior, dark on the right. The edge
// columns must come out as they do when the same content is turned half a
// turn so that the seam lies in the middle of the picture; a blur that does
// not wrap sees different surroundings at the two edges.
TEST(ContrastEnhancement, PanoramaSeamKeepsItsContinuity) {
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        const int width = 512, height = 64, band = 8;
        cv::Mat picture(height, width, CV_8UC3, cv::Scalar::all(100));
        picture.colRange(band, width / 2).setTo(cv::Scalar::all(230));
        picture.colRange(width / 2, width - band).setTo(cv::Scalar::all(20));
        cv::Mat turned;
        cv::hconcat(picture.colRange(width / 2, width), picture.colRange(0, width / 2), turned);
        g.enhance(picture);
        g.enhance(turned);
        for (int y = 0; y < height; ++y) {
            ASSERT_NEAR(picture.at<cv::Vec3b>(y, 0)[1], turned.at<cv::Vec3b>(y, width / 2)[1], 4) << y;
            ASSERT_NEAR(picture.at<cv::Vec3b>(y, width - 1)[1], turned.at<cv::Vec3b>(y, width / 2 - 1)[1], 4) << y;
        }
    }
}

TEST(ContrastEnhancement, BrightensDarkSurroundingsMoreThanBrightOnes) {
    // The same mid-grey patch sits in a dark and in a bright neighbourhood.
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        cv::Mat picture(128, 512, CV_8UC3, cv::Scalar::all(30));
        picture.colRange(256, 512).setTo(cv::Scalar::all(220));
        picture(cv::Rect(120, 60, 8, 8)).setTo(cv::Scalar::all(110));
        picture(cv::Rect(376, 60, 8, 8)).setTo(cv::Scalar::all(110));
        g.enhance(picture);
        EXPECT_GT(picture.at<cv::Vec3b>(64, 124)[0], picture.at<cv::Vec3b>(64, 380)[0]);
    }
}

TEST(Saturation, IncrementTable) {
    const cv::Mat src = randomPicture(32, 48, 3);
    // 0: unchanged.
    cv::Mat dst;
    cv::Mat input = src.clone();
    TiShengBaoHeDu(input, dst, 0.0f);
    EXPECT_EQ(cv::norm(dst, src, cv::NORM_INF), 0.0);

    // -1: every pixel becomes its lightness grey.
    TiShengBaoHeDu(input, dst, -1.0f);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            const cv::Vec3b s = src.at<cv::Vec3b>(y, x), d = dst.at<cv::Vec3b>(y, x);
            const int mx = std::max({s[0], s[1], s[2]}), mn = std::min({s[0], s[1], s[2]});
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(d[c], (mx + mn) / 2.0, 0.51);
        }

    // Black and grey pixels stay as they are for every increment, also
    // beyond the meaningful range; colours spread apart when boosted.
    for (float increment : {-3.0f, -0.5f, 0.3f, 0.99f, 1.0f, 5.0f}) {
        SCOPED_TRACE(increment);
        cv::Mat picture(2, 3, CV_8UC3);
        picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 0);
        picture.at<cv::Vec3b>(0, 1) = cv::Vec3b(255, 255, 255);
        picture.at<cv::Vec3b>(0, 2) = cv::Vec3b(77, 77, 77);
        picture.at<cv::Vec3b>(1, 0) = cv::Vec3b(60, 100, 140);
        picture.at<cv::Vec3b>(1, 1) = cv::Vec3b(10, 20, 30);
        picture.at<cv::Vec3b>(1, 2) = cv::Vec3b(200, 180, 160);
        cv::Mat out;
        TiShengBaoHeDu(picture, out, increment);
        ASSERT_EQ(out.size(), picture.size());
        ASSERT_EQ(out.type(), CV_8UC3);
        EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
        EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 255, 255));
        EXPECT_EQ(out.at<cv::Vec3b>(0, 2), cv::Vec3b(77, 77, 77));
        const cv::Vec3b in = picture.at<cv::Vec3b>(1, 0), boosted = out.at<cv::Vec3b>(1, 0);
        const int spreadBefore = in[2] - in[0], spreadAfter = boosted[2] - boosted[0];
        if (increment > 0)
            EXPECT_GT(spreadAfter, spreadBefore);
        else
            EXPECT_LT(spreadAfter, spreadBefore);
        EXPECT_GE(spreadAfter, 0);  // never inverted
    }
}

}  // namespace
