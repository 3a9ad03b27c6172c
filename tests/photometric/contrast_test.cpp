// Gamma contrast enhancement: contrast tables, grey preservation, wrap at
// the panorama seam; HSL saturation change.
#include "photometric/contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

// Contrast table entry i worked out from its curves: the lower half
// 127 * (i / 127)^lowerPower, the upper half 255 minus the power 1.2 curve
// at the mirrored index, truncated.
template <typename Real>
int contrastTableEntry(int i, Real lowerPower) {
    const bool upper = i >= 128;
    const Real t = static_cast<Real>(upper ? 255 - i : i) / static_cast<Real>(127);
    const Real value = upper ? static_cast<Real>(128) + std::fabs(static_cast<Real>(127) * std::pow(t, Real(1.2)) - 127)
                             : static_cast<Real>(127) * std::pow(t, lowerPower);
    return static_cast<int>(std::min(std::max(value, Real(0)), Real(255)));
}

TEST(ContrastTables, EveryEntryFollowsItsCurves) {
    init_gamma200();
    init_gamma210();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(n_y_duibiduTiShengSLR_200[i], contrastTableEntry<float>(i, 1.8f)) << i;
        EXPECT_EQ(n_y_duibiduTiShengSLR210[i], contrastTableEntry<double>(i, 2.2)) << i;
    }
}

// The enhanced colour of a picture of one colour, worked out step by step:
// a uniform picture's mask is 255 - grey everywhere and its mean grey is its
// grey, so every step of the enhancement reduces to arithmetic on numbers.
struct UniformCase {
    const char* generation;
    Enhance enhance;
    cv::Vec3b colour;
};

cv::Vec3b enhancedUniformColour(const UniformCase& c) {
    const bool first = c.enhance == vemoContrastEnhancementPS;
    const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(c.colour[0], c.colour[1], c.colour[2]));
    cv::Mat greyPixel;
    cv::cvtColor(pixel, greyPixel, cv::COLOR_BGR2GRAY);
    const int grey = greyPixel.at<uchar>(0, 0);
    const double mean = grey;
    const float darkness = static_cast<float>(255 - grey);
    float g0 = static_cast<float>(mean < 128.0 ? std::log(mean / 255.0) / std::log(0.5)
                                               : std::log(0.5) / std::log(mean / 255.0));
    g0 = std::max(g0, 1.25f);
    const float m = static_cast<float>(mean);
    const float square = 0.0268f * m * m - 6.4366f * m + 442.055f;
    float pivot = std::min(square, 128.0f);
    if (!first) pivot = m <= 87.0f ? std::min(0.0056f * m * m - 1.6352f * m + 184.3218f, 110.0f) : square;
    const float gamma = std::pow(g0, (pivot - darkness) / pivot);
    const float toned = 255.0f * std::pow(static_cast<float>(grey) / 255.0f, gamma);
    const int k = static_cast<int>(std::lrint(std::min(std::max(toned, 0.0f), 255.0f)));
    const double target = first ? contrastTableEntry<float>(k, 1.8f) : contrastTableEntry<double>(k, 2.2);
    cv::Vec3b out;
    for (int ch = 0; ch < 3; ++ch) {
        const double v = c.colour[ch];
        const double moved = 0.5 * (target / (grey + 0.000001)) * (v + grey) + v - grey;
        out[ch] = static_cast<uchar>(std::min(std::max(std::lrint(moved), 0L), 255L));
    }
    return out;
}

TEST(ContrastEnhancement, UniformColoursTakeTheWorkedOutValues) {
    const UniformCase cases[] = {
        {"200", vemoContrastEnhancementPS, {40, 90, 160}},    {"200", vemoContrastEnhancementPS, {200, 120, 30}},
        {"200", vemoContrastEnhancementPS, {20, 30, 70}},     {"200", vemoContrastEnhancementPS, {150, 170, 140}},
        {"210", vemoContrastEnhancementPS210, {40, 90, 160}}, {"210", vemoContrastEnhancementPS210, {200, 120, 30}},
        {"210", vemoContrastEnhancementPS210, {20, 30, 70}},  {"210", vemoContrastEnhancementPS210, {150, 170, 140}},
    };
    for (const UniformCase& c : cases) {
        SCOPED_TRACE(std::string(c.generation) + " colour " + std::to_string(c.colour[0]) + "," +
                     std::to_string(c.colour[1]) + "," + std::to_string(c.colour[2]));
        cv::Mat picture(48, 96, CV_8UC3, cv::Scalar(c.colour[0], c.colour[1], c.colour[2]));
        c.enhance(picture);
        const cv::Vec3b expected = enhancedUniformColour(c);
        EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), expected);
        EXPECT_EQ(picture.at<cv::Vec3b>(47, 95), expected);
        EXPECT_EQ(cv::norm(picture, cv::Mat(picture.size(), CV_8UC3, cv::Scalar(expected)), cv::NORM_INF), 0.0);
    }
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
