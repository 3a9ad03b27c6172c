/*
 * Tests the defect-point correction, which finds five-pixel crosses that stand out from their
 * diagonal neighbours and smooths the 5 x 5 block around each one. Each result is compared with a
 * reference written here: smoothBlockReference rewrites one block, and correctedReference scans a
 * whole picture the same way. Pictures come from a flat background with one plus sign, or from
 * seeded noise with many crosses. A parametrised suite lists pictures that must come back
 * unchanged, and the raw-buffer form must match the matrix form without touching bytes past each
 * row's pixels.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/defect_points.h"

namespace {

/* A flat picture with a plus sign of five pixels at (x, y): centre and arms
 * raised by rise (every channel). */
cv::Mat plusOnFlat(cv::Size size, int type, int x, int y, int rise, int background = 50) {
    // (x, y) must lie at least one pixel inside every edge, because the arms are written one pixel
    // away from it.
    cv::Mat picture(size, type, cv::Scalar::all(background));
    const cv::Point arms[] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const cv::Point& d : arms) {
        uchar* p = picture.ptr<uchar>(y + d.y) + (x + d.x) * picture.channels();
        // With the default background of 50 and the rises used here (at most 40), the raised value
        // stays within 0 to 255.
        for (int c = 0; c < picture.channels(); ++c) p[c] = static_cast<uchar>(background + rise);
    }
    return picture;
}

/* The 5 x 5 block around (x, y) rewritten from the top left, each sample the
 * mean (rounded down) of the rewritten samples above and to its left. */
void smoothBlockReference(cv::Mat& picture, int x, int y) {
    // Works in raster order and reads samples that were already rewritten, so the mean spreads
    // across the block. It reads row y - 3 and column x - 3, so (x, y) must be at least three
    // pixels from the top and left edges. On a flat background of 50 every sample becomes (50 +
    // 50) / 2 = 50, so a cross 70 high disappears.
    const int channels = picture.channels();
    for (int yy = y - 2; yy <= y + 2; ++yy)
        for (int xx = x - 2; xx <= x + 2; ++xx)
            for (int c = 0; c < channels; ++c) {
                const int above = picture.ptr<uchar>(yy - 1)[xx * channels + c];
                const int left = picture.ptr<uchar>(yy)[(xx - 1) * channels + c];
                picture.ptr<uchar>(yy)[xx * channels + c] = static_cast<uchar>((above + left) / 2);
            }
}

bool samePicture(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are compared first, so norm only receives matching arrays; an infinity norm of
    // 0 means every sample is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(OlderPhotoDefectPoints, PlusSignIsFoundAtItsCentreAndSmoothed) {
    for (int type : {CV_8UC1, CV_8UC3}) {
        // A 20 x 16 picture with a plus at (9, 7) that is 70 on a background of 50.
        const cv::Mat original = plusOnFlat({20, 16}, type, 9, 7, 20);
        cv::Mat expected = original.clone();
        smoothBlockReference(expected, 9, 7);
        cv::Mat picture = original.clone();
        vemoDefectPointCorrect(picture);
        EXPECT_TRUE(samePicture(picture, expected)) << "type " << type;
        // The cross is gone: nothing in the block stands above the background.
        double high;
        // reshape(1) turns the channels into columns, so the single-channel minMaxLoc sees every
        // sample; the rectangle is the block centred on (9, 7).
        cv::minMaxLoc(picture(cv::Rect(7, 5, 5, 5)).reshape(1), nullptr, &high);
        EXPECT_LE(high, 60) << "type " << type;
    }
}

TEST(OlderPhotoDefectPoints, ColourCrossIsFoundOnItsGreyLevels) {
    // A green cross 40 levels high is about 23 grey levels high.
    cv::Mat picture(16, 16, CV_8UC3, cv::Scalar(80, 80, 80));
    for (const cv::Point& p : {cv::Point(8, 8), cv::Point(8, 7), cv::Point(8, 9), cv::Point(7, 8), cv::Point(9, 8)})
        picture.at<cv::Vec3b>(p) = cv::Vec3b(80, 120, 80);
    cv::Mat expected = picture.clone();
    // The expected block is smoothed channel by channel, even though the cross is found on grey
    // levels.
    smoothBlockReference(expected, 8, 8);
    vemoDefectPointCorrect(picture);
    EXPECT_TRUE(samePicture(picture, expected));
}

struct UnchangedCase {
    const char* name;
    cv::Mat picture;
};

class OlderPhotoDefectPointsUnchanged : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(OlderPhotoDefectPointsUnchanged, LeavesThePictureAsItWas) {
    // A cv::Mat copy shares its pixels, so the clone is what keeps the original apart from the
    // picture corrected in place.
    const cv::Mat original = GetParam().picture;
    cv::Mat picture = original.clone();
    vemoDefectPointCorrect(picture);
    EXPECT_TRUE(samePicture(picture, original));
}

// A bright pixel with no raised arms: every arm equals its diagonal neighbours.
cv::Mat singleBrightPixel() {
    cv::Mat picture(16, 16, CV_8UC3, cv::Scalar::all(50));
    picture.at<cv::Vec3b>(8, 8) = cv::Vec3b::all(250);
    return picture;
}

cv::Mat sixteenBitPlus() {
    cv::Mat picture(16, 16, CV_16UC1, cv::Scalar(5000));
    for (const cv::Point& p : {cv::Point(8, 8), cv::Point(8, 7), cv::Point(8, 9), cv::Point(7, 8), cv::Point(9, 8)})
        picture.at<ushort>(p) = 9000;
    return picture;
}

// In order, the cases cover: arms exactly 10 above the diagonals, which the strict comparison
// rejects; a picture six rows or six columns wide, where the scan range 3 to size - 4 is empty; a
// centre at x = 2, outside that range; and pictures that are 16-bit, four-channel, float or empty.
INSTANTIATE_TEST_SUITE_P(
    OlderPhotoDefectPointsLeftAlone, OlderPhotoDefectPointsUnchanged,
    ::testing::Values(UnchangedCase{"SingleBrightPixel", singleBrightPixel()},
                      UnchangedCase{"ArmsExactlyTenAbove", plusOnFlat({16, 16}, CV_8UC3, 8, 8, 10)},
                      UnchangedCase{"ArmsTenAboveOneChannel", plusOnFlat({16, 16}, CV_8UC1, 8, 8, 10)},
                      UnchangedCase{"SixRows", plusOnFlat({16, 6}, CV_8UC3, 8, 3, 40)},
                      UnchangedCase{"SixColumns", plusOnFlat({6, 16}, CV_8UC3, 3, 8, 40)},
                      UnchangedCase{"PlusTooNearTheBorder", plusOnFlat({16, 16}, CV_8UC3, 2, 8, 40)},
                      UnchangedCase{"SixteenBit", sixteenBitPlus()},
                      UnchangedCase{"FourChannels", plusOnFlat({16, 16}, CV_8UC4, 8, 8, 40)},
                      UnchangedCase{"FloatPicture", plusOnFlat({16, 16}, CV_32FC1, 8, 8, 40)},
                      UnchangedCase{"Empty", cv::Mat()}),
    [](const ::testing::TestParamInfo<UnchangedCase>& info) { return info.param.name; });

// With 7 rows and 7 columns, the scan range 3 to 3 holds just one point.
TEST(OlderPhotoDefectPoints, SmallestPictureThatIsTested) {
    // 7 x 7: the only tested point is the centre, and its block reaches
    // rows and columns 1 to 5.
    const cv::Mat original = plusOnFlat({7, 7}, CV_8UC3, 3, 3, 30);
    cv::Mat expected = original.clone();
    smoothBlockReference(expected, 3, 3);
    cv::Mat picture = original.clone();
    vemoDefectPointCorrect(picture);
    EXPECT_TRUE(samePicture(picture, expected));
}

/* The whole correction written from its description: crosses found on the
 * grey of the uncorrected picture, blocks rewritten in raster order. */
cv::Mat correctedReference(const cv::Mat& original) {
    cv::Mat grey;
    // The grey image is built once from the uncorrected picture, so rewriting earlier blocks does
    // not change which later crosses are found. The conversion only fits three-channel input.
    cv::cvtColor(original, grey, cv::COLOR_BGR2GRAY);
    cv::Mat picture = original.clone();
    auto g = [&grey](int x, int y) { return static_cast<int>(grey.at<uchar>(y, x)); };
    // The bounds keep every block, and the row and column read above and to its left, inside the
    // picture.
    for (int y = 3; y <= picture.rows - 4; ++y)
        for (int x = 3; x <= picture.cols - 4; ++x) {
            const int n = g(x, y - 1), s = g(x, y + 1), w = g(x - 1, y), e = g(x + 1, y);
            const int nw = g(x - 1, y - 1), ne = g(x + 1, y - 1), sw = g(x - 1, y + 1), se = g(x + 1, y + 1);
            // Each arm must be more than 10 grey levels above both diagonal neighbours that touch
            // it; the centre pixel itself is never compared.
            if (n - nw > 10 && n - ne > 10 && s - sw > 10 && s - se > 10 && w - nw > 10 && w - sw > 10 && e - ne > 10 &&
                e - se > 10)
                smoothBlockReference(picture, x, y);
        }
    return picture;
}

/* A noisy picture with crosses planted at random places, some close enough
 * for their blocks to overlap. */
cv::Mat crossesOnNoise(cv::Size size, int crosses, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat picture(size, CV_8UC3);
    // Noise from 30 up to, but not including, 60 in each sample, from a fixed seed so every run is
    // the same.
    rng.fill(picture, cv::RNG::UNIFORM, 30, 60);
    for (int k = 0; k < crosses; ++k) {
        // Centres are kept one pixel inside the edges so the arms fit. The centre keeps its noise,
        // and each arm gets its own random level from 120 up to 199.
        const int x = rng.uniform(1, size.width - 1), y = rng.uniform(1, size.height - 1);
        for (const cv::Point& d : {cv::Point(0, -1), cv::Point(0, 1), cv::Point(-1, 0), cv::Point(1, 0)})
            picture.at<cv::Vec3b>(y + d.y, x + d.x) = cv::Vec3b::all(rng.uniform(120, 200));
    }
    return picture;
}

TEST(OlderPhotoDefectPoints, ManyCrossesMatchTheReference) {
    const cv::Mat original = crossesOnNoise({96, 64}, 80, 3);
    const cv::Mat expected = correctedReference(original);
    // Guards against a run in which no cross was detected, which would make the comparison prove
    // nothing.
    ASSERT_FALSE(samePicture(expected, original));
    cv::Mat picture = original.clone();
    vemoDefectPointCorrect(picture);
    EXPECT_TRUE(samePicture(picture, expected));
}

TEST(OlderPhotoDefectPoints, BufferAndMatrixFormsAgree) {
    const cv::Mat original = crossesOnNoise({50, 40}, 30, 4);
    cv::Mat matrix = original.clone();
    vemoDefectPointCorrect(matrix);
    // Rows 7 bytes longer than the pixels; the padding stays untouched.
    const int step = 50 * 3 + 7;
    // Every byte starts as 0xAB, so any write to the padding shows up in the loop below.
    std::vector<uchar> buffer(static_cast<size_t>(step) * 40, 0xAB);
    cv::Mat view(40, 50, CV_8UC3, buffer.data(), step);
    // The view already has the source's size and type, so copyTo writes into the buffer and does
    // not reallocate.
    original.copyTo(view);
    vemoDefectPointCorrect(buffer.data(), step, 50, 40);
    EXPECT_TRUE(samePicture(view, matrix));
    // Bytes 150 to 156 of each row are padding.
    for (int y = 0; y < 40; ++y)
        for (int k = 150; k < step; ++k) ASSERT_EQ(buffer[static_cast<size_t>(y) * step + k], 0xAB);
}

TEST(OlderPhotoDefectPoints, BufferFormRefusesWhatItCannotWrap) {
    std::vector<uchar> buffer(16 * 16 * 3, 50);
    const std::vector<uchar> before = buffer;
    // A null buffer, a step of 47 bytes that is shorter than a 48-byte row, a zero width and a
    // negative height must each leave the buffer unchanged.
    vemoDefectPointCorrect(nullptr, 48, 16, 16);
    vemoDefectPointCorrect(buffer.data(), 47, 16, 16);  // a row does not fit its step
    vemoDefectPointCorrect(buffer.data(), 48, 0, 16);
    vemoDefectPointCorrect(buffer.data(), 48, 16, -1);
    EXPECT_EQ(buffer, before);
}

}  // namespace
