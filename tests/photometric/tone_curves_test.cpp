// Post-processing tone curves: the branches of the automatic brightening,
// spline colour maps, the gain rule and the buffer entry points.
#include "photometric/tone_curves.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/contrast.h"
#include "photometric/purple_fringe.h"

namespace {

// Picture of the statistics size (2000 x 1000): the top share of rows at a
// low grey value, the rest at a high one.
cv::Mat twoLevelPicture(int low, int high, double lowShare) {
    cv::Mat picture(1000, 2000, CV_8UC3, cv::Scalar::all(high));
    picture.rowRange(0, static_cast<int>(1000 * lowShare)).setTo(cv::Scalar::all(low));
    return picture;
}

// Passes the Mat's own step, so a picture whose rows are padded reaches HouQiProcess with its real
// stride rather than cols * 3.
void houQi(cv::Mat& picture) { HouQiProcess(picture.data, static_cast<int>(picture.step), picture.cols, picture.rows); }

// Reads channel 1 at column 5; in the grey pictures built here all three channels are equal, so
// this is the grey level of the whole row.
int greyAt(const cv::Mat& picture, int row) { return picture.at<cv::Vec3b>(row, 5)[1]; }

// Each case must come back bit for bit unchanged, which a zero infinity norm against the clone
// taken before the call proves.
TEST(HouQiProcess, PicturesThatFitNoBranchStayUnchanged) {
    struct Case {
        const char* what;
        int low, high;
        double lowShare;
    };
    // The labels follow from the two levels: 600 rows at 40 and 400 at 240 give a mean of 24 + 96
    // = 120, and the balance is the midpoint of the two levels, (40 + 240) / 2 = 140, as in
    // MeansOfGreyPictures where 20 and 200 give 110.
    const Case cases[] = {
        {"dark: mean 40", 40, 40, 1.0},
        {"mean 128 or more never brightens", 150, 150, 1.0},
        {"mean 200", 60, 240, 0.2},
        {"mean 120, balance 20 above it", 40, 240, 0.6},
    };
    // SCOPED_TRACE attaches the case label to any failure inside the loop body.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        cv::Mat picture = twoLevelPicture(k.low, k.high, k.lowShare);
        const cv::Mat before = picture.clone();
        houQi(picture);
        EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0);
    }
}

TEST(HouQiProcess, BrighteningBranches) {
    {
        // A uniform 100 makes low, high and balance all 100; the result may land anywhere in
        // 127..132 because the brightening stops only once the mean reaches 128.
        SCOPED_TRACE("C: uniform 100, brightened until the mean reaches 128");
        cv::Mat picture = twoLevelPicture(100, 100, 1.0);
        houQi(picture);
        EXPECT_GE(greyAt(picture, 500), 127);
        EXPECT_LE(greyAt(picture, 500), 132);
    }
    {
        SCOPED_TRACE("A: mean 85, balance 5 above it");
        // 550 rows at 40 and 450 at 140: mean 22 + 63 = 85, balance (40 + 140) / 2 = 90. Dark rows
        // must rise and bright rows must not fall.
        cv::Mat picture = twoLevelPicture(40, 140, 0.55);
        houQi(picture);
        EXPECT_GT(greyAt(picture, 0), 40);
        EXPECT_GE(greyAt(picture, 999), 140);
    }
    {
        SCOPED_TRACE("B: mean 88, balance 32 above it; at most 8 steps, curve through (200, 200)");
        // 700 rows at 40 and 300 at 200: mean 28 + 60 = 88, balance 120.
        cv::Mat picture = twoLevelPicture(40, 200, 0.7);
        houQi(picture);
        unsigned char lastCurve[256];
        // The steepest curve the branch may reach: a two-knot spline through (88, 123) and (200,
        // 200), since 88 * 1.4f = 123.2 truncates to 123; the dark rows may rise no further than
        // this curve maps 40.
        calc_new_colorMap_2_miaodian(lastCurve, 88, static_cast<int>(88 * 1.4f), 200, 200);
        EXPECT_GT(greyAt(picture, 0), 40);
        EXPECT_LE(greyAt(picture, 0), lastCurve[40]);
        // The bright rows lie on the fixed knot at 200 and so keep their value.
        EXPECT_EQ(greyAt(picture, 999), 200);
    }
}

TEST(HouQiProcess, KeepsHueAndSkipsInvalidBuffers) {
    cv::Mat picture = twoLevelPicture(100, 100, 1.0);
    // Ten coloured rows in a uniform 100 picture barely move its statistics, so the brightening
    // branch still runs on them.
    picture.rowRange(0, 10).setTo(cv::Scalar(60, 100, 140));
    houQi(picture);
    const cv::Vec3b coloured = picture.at<cv::Vec3b>(5, 5);
    // The order blue < green < red must survive the curve, and red must rise above its 140.
    EXPECT_LT(coloured[0], coloured[1]);
    EXPECT_LT(coloured[1], coloured[2]);
    EXPECT_GT(coloured[2], 140);

    HouQiProcess(nullptr, 6000, 2000, 1000);
    unsigned char row[30] = {};
    // A stride of 29 is shorter than 10 pixels * 3 bytes = 30, so every entry point must refuse;
    // the buffer still being all zero afterwards shows that none of them wrote.
    HouQiProcess(row, 29, 10, 1);  // stride shorter than a row
    HouQiProcess_LC200(row, 29, 10, 1);
    HouQiProcess_LC_210(nullptr, 30, 10, 1);
    for (unsigned char v : row) EXPECT_EQ(v, 0);
}

TEST(ContrastEntryPoints, MatchTheEnhancementOnPaddedBuffers) {
    // 107 columns of which only 100 are used leave 7 columns (21 bytes) of padding at the end of
    // each row.
    cv::Mat buffer(60, 107, CV_8UC3);
    cv::RNG(5).fill(buffer, cv::RNG::UNIFORM, 0, 256);
    using Entry = void (*)(unsigned char*, int, int, int);
    using Enhance = void (*)(cv::Mat&);
    const std::pair<Entry, Enhance> pairs[] = {{HouQiProcess_LC200, vemoContrastEnhancementPS},
                                               {HouQiProcess_LC_210, vemoContrastEnhancementPS210}};
    for (const auto& [entry, enhance] : pairs) {
        // A fresh clone for each pair, so the second pair starts from the source and not from the
        // first pair's output.
        cv::Mat viaBuffer = buffer.clone();
        cv::Mat picture = viaBuffer.colRange(0, 100);  // rows padded beyond the width
        cv::Mat expected = picture.clone();
        enhance(expected);
        entry(picture.data, static_cast<int>(picture.step), picture.cols, picture.rows);
        EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
        // The padding columns 100..106 must equal the source, which shows the entry point writes
        // only inside the given width.
        EXPECT_EQ(cv::norm(viaBuffer.colRange(100, 107), buffer.colRange(100, 107), cv::NORM_INF), 0.0);
    }
}

TEST(ColourMaps, SplineMapsAreClampedAndPassTheirKnots) {
    unsigned char map[256];
    // map[v] is the output for input v; a single knot on the diagonal at (128, 128) must give the
    // identity within one level.
    calc_new_colorMap_1_miaodian(map, 128, 128);
    for (int v = 0; v < 256; ++v) ASSERT_NEAR(map[v], v, 1) << v;
    // The anchor (100, 140) lifts the mid-tones while both ends stay pinned at 0 and 255.
    calc_new_colorMap_1_miaodian(map, 100, 140);
    EXPECT_EQ(map[0], 0);
    EXPECT_NEAR(map[100], 140, 1);
    EXPECT_EQ(map[255], 255);
    // A steep anchor overshoots above 255 between the knots: clamped.
    calc_new_colorMap_1_miaodian(map, 30, 200);
    int at255 = 0;
    // More than one entry equal to 255 shows that the overshoot between the knot and the top end
    // was clamped rather than wrapped round.
    for (int v = 0; v < 256; ++v) at255 += map[v] == 255;
    EXPECT_GT(at255, 1);
    calc_new_colorMap_2_miaodian(map, 60, 90, 200, 200);
    EXPECT_NEAR(map[60], 90, 1);
    EXPECT_NEAR(map[200], 200, 1);
    // Knots out of order: identity instead of an undefined spline.
    calc_new_colorMap_2_miaodian(map, 200, 90, 60, 200);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(map[v], v);
}

TEST(ColourMaps, MeansOfGreyPictures) {
    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(20));
    grey.rowRange(0, 3).setTo(200);  // 30 at 200, 70 at 20: mean 74
    IplImage header = cvIplImage(grey);
    EXPECT_EQ(QiuMeanValue(&header), 74);
    int balance = -1, low = -1, high = -1;
    // Split at 74: low is the mean of the values below it (20), high of those above it (200), and
    // balance is their midpoint 110.
    QiuWeiMeanValue(&header, 74, &balance, &low, &high);
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 200);
    EXPECT_EQ(balance, 110);
    // With the split at 0 nothing lies below it, and balance comes out as (0 + 74) / 2 = 37; null
    // low and high pointers must be accepted.
    QiuWeiMeanValue(&header, 0, &balance, nullptr, nullptr);  // nothing below 0
    EXPECT_EQ(balance, (0 + 74) / 2);

    cv::Mat colour(4, 4, CV_8UC3, cv::Scalar::all(9));
    IplImage colourHeader = cvIplImage(colour);
    // Three-channel headers give a mean of 0 and leave balance untouched, which the -1 written
    // beforehand detects.
    EXPECT_EQ(QiuMeanValue(&colourHeader), 0);
    balance = -1;
    QiuWeiMeanValue(&colourHeader, 5, &balance, nullptr, nullptr);
    EXPECT_EQ(balance, -1);
}

TEST(ColourMaps, GainRuleAndFirstChannelMode) {
    unsigned char doubling[256];
    for (int v = 0; v < 256; ++v) doubling[v] = static_cast<unsigned char>(std::min(2 * v, 255));
    cv::Mat picture(1, 3, CV_8UC3);
    picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(10, 60, 200);  // red saturates, the others scale
    picture.at<cv::Vec3b>(0, 1) = cv::Vec3b(1, 0, 0);      // grey 0 becomes black
    picture.at<cv::Vec3b>(0, 2) = cv::Vec3b(50, 50, 50);
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    IplImage pictureHeader = cvIplImage(picture), greyHeader = cvIplImage(grey);

    cv::Mat untouched = picture.clone();
    // Mode 3 without a grey picture, and mode 2, must both leave the picture as it was.
    ApplyColorMapBGRImage(&pictureHeader, nullptr, doubling, 3);  // mode 3 needs the grey
    ApplyColorMapBGRImage(&pictureHeader, &greyHeader, doubling, 2);
    EXPECT_EQ(cv::norm(picture, untouched, cv::NORM_INF), 0.0);

    ApplyColorMapBGRImage(&pictureHeader, &greyHeader, doubling, 3);
    const int k = grey.at<uchar>(0, 0);
    // Worked gain: (10, 60, 200) has a grey of about 96, doubling[96] = 192, so the gain is 2;
    // blue and green become 20 and 120 while red, at 400, saturates at 255.
    const float gain = static_cast<float>(doubling[k]) / k;
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(int(gain * 10), int(gain * 60), 255));
    // (1, 0, 0) has grey 0, so no gain can be formed, and the pixel becomes black.
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 2), cv::Vec3b(100, 100, 100));

    // Mode 1 maps only the first channel: the (100, 100, 100) left by mode 3 becomes (200, 100,
    // 100).
    ApplyColorMapBGRImage(&pictureHeader, nullptr, doubling, 1);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 2), cv::Vec3b(200, 100, 100));

    cv::Mat mappedGrey(grey.size(), CV_8UC1);
    IplImage mappedHeader = cvIplImage(mappedGrey);
    // The single-channel form maps one grey picture into another: grey 50 at column 2 becomes 100.
    ApplyColorMap(&greyHeader, &mappedHeader, doubling);
    EXPECT_EQ(mappedGrey.at<uchar>(0, 2), 100);
}

TEST(ColourMaps, EqualisedMapOfAGreyPictureIsTheEqualisedGrey) {
    cv::Mat grey(16, 16, CV_8UC1);
    // Values i / 2 + 20 put each of the 128 levels 20..147 on exactly two pixels.
    for (int i = 0; i < 256; ++i) grey.at<uchar>(i / 16, i % 16) = static_cast<uchar>(i / 2 + 20);
    cv::Mat picture;
    cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGR);
    unsigned char identity[256];
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<unsigned char>(v);
    IplImage header = cvIplImage(picture);
    // The identity map leaves only the equalisation acting, so every channel must match
    // cv::equalizeHist of the grey within one level.
    ApplyColorMapEqualizeHist(&header, identity);
    cv::Mat expected;
    cv::equalizeHist(grey, expected);
    std::vector<cv::Mat> channels;
    cv::split(picture, channels);
    for (const cv::Mat& channel : channels) EXPECT_LE(cv::norm(channel, expected, cv::NORM_INF), 1.0);
}

TEST(FringePassThroughs, ReachThePurpleFringeRemoval) {
    cv::Mat picture(20, 20, CV_8UC3, cv::Scalar::all(30));
    picture.at<cv::Vec3b>(10, 10) = cv::Vec3b::all(255);
    picture.at<cv::Vec3b>(10, 11) = cv::Vec3b(255, 0, 0);
    EXPECT_EQ(RemoveZibian_if(picture.data, static_cast<int>(picture.step), 20, 20, 5), 0);
    // Pure blue beside the bright pixel keeps 20 % of itself and 80 % of its green of 0: 255 * 0.2
    // = 51.
    EXPECT_EQ(picture.at<cv::Vec3b>(10, 11), cv::Vec3b(51, 0, 0));
    unsigned char* images[] = {picture.data};
    int steps[] = {static_cast<int>(picture.step)};
    EXPECT_EQ(RemoveZibian_MultiImg(images, steps, 1, 20, 20, 5), 0);
    // A null buffer is reported with 1, just as RemoveZibian reports it.
    EXPECT_EQ(RemoveZibian_if(nullptr, 60, 20, 20, 5), 1);
}

}  // namespace
