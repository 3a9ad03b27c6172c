/*
 * Tests the per-picture weight call vemoCalWeight_int, the list call vemoBlurWeight_int that turns
 * raw weights into 8-bit maps, and the fusions that use those maps: vemoHDRReld in one pass,
 * vemoHDRReldMultiCore in row bands over threads, and ThreadProc_hecheng_hdr for a single band
 * job. Exposures are either seeded uniform noise or one synthetic radiance map rendered at stop
 * offsets, so every run sees the same pixels. Most fusion tests first get maps from
 * vemoBlurWeight_int and then pass the same exposures and maps to both fusions. The checks cover
 * exact weights on flat colours, maps that sum to full weight, equal edges in panorama mode,
 * agreement of the two fusions within rounding, and refusals that leave outputs empty or
 * untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/older_fusion.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "testsupport/hdr_synthetic_scene.h"

namespace {

// Fills all three channels with uniform levels 0 to 255 (the upper bound 256 is exclusive). The
// same seed gives the same picture, so two calls can be compared.
cv::Mat fusionNoisePicture(cv::Size size, uint64_t seed) {
    cv::Mat picture(size, CV_8UC3);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

/* Two exposures of the synthetic scene, two stops apart. */
std::vector<cv::Mat> exposurePair(cv::Size size) {
    const cv::Mat scene = hdrtest::radianceMap(size, 7);
    // The darker exposure comes first and the brighter second. Later tests rely on this order, for
    // example by looking for clipping in element 1 and expecting element 0 to carry more weight
    // there.
    return {hdrtest::renderExposure(scene, 0.0f), hdrtest::renderExposure(scene, 2.0f)};
}

// Holds both output lists of vemoBlurWeight_int so one call can hand back maps and details
// together.
struct WeightMaps {
    std::vector<cv::Mat> maps;
    std::vector<cv::Mat> details;
};

// Takes the exposures by non-const reference to match vemoBlurWeight_int. The mode is passed
// through unchanged, and the tests read empty vectors as a refusal.
WeightMaps weightMaps(std::vector<cv::Mat>& exposures, int mode) {
    WeightMaps result;
    vemoBlurWeight_int(exposures, result.maps, result.details, mode);
    return result;
}

/* Well-exposedness of one level, written from its definition. */
double exposedness(int v) {
    // Gaussian about mid grey with sigma 0.25 on the 0..1 scale. For v = 128, d is about 0.002 and
    // the weight is almost 1. For v = 255, d = 0.5 and the weight is exp(-0.25/0.125) = exp(-2),
    // about 0.135.
    const double d = v / 255.0 - 0.5;
    return std::exp(-d * d / (2 * 0.25 * 0.25));
}

TEST(OlderPhotoFusionWeights, FlatColourGetsSpreadAndExposednessOnly) {
    // On a flat picture the Laplacian and the detail vanish, the blur keeps
    // the colour: weight = sqrt(spread about grey) / 255 + exposedness +
    // sqrt(spread about the integer mean) / 255.
    const cv::Vec3b colours[] = {{128, 128, 128}, {250, 250, 250}, {200, 100, 50}, {10, 240, 30}};
    for (const cv::Vec3b& colour : colours) {
        cv::Mat flat(24, 32, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
        cv::Mat grey;
        cv::cvtColor(flat, grey, cv::COLOR_BGR2GRAY);
        // The spread term is measured about OpenCV's rounded grey level of the colour, so the test
        // takes it from cvtColor instead of writing its own formula.
        const int g = grey.at<uchar>(0, 0);
        // Integer division truncates: for {200, 100, 50} the mean is 350 / 3 = 116.
        const int mean = (colour[0] + colour[1] + colour[2]) / 3;
        // e starts at 1 and becomes the product of the three channels' exposedness. For {128, 128,
        // 128} both spreads are 0 and e is close to 1, so the expected weight is about 1.
        double spread = 0, meanSpread = 0, e = 1;
        for (int c = 0; c < 3; ++c) {
            spread += (colour[c] - g) * (colour[c] - g);
            meanSpread += (colour[c] - mean) * (colour[c] - mean);
            e *= exposedness(colour[c]);
        }
        const double expected = std::sqrt(spread) / 255 + e + std::sqrt(meanSpread) / 255;
        // One expected value serves both modes, so the test allows no difference between them on a
        // single flat picture.
        for (int mode : {kWeightPlain, kWeightPanorama}) {
            cv::Mat weight, detail;
            vemoCalWeight_int(flat, weight, detail, mode);
            ASSERT_EQ(weight.type(), CV_32FC1);
            ASSERT_EQ(detail.type(), CV_8UC3);
            double low, high;
            // When the minimum and the maximum both match the expected value, the weight is
            // constant over the whole picture, borders included.
            cv::minMaxLoc(weight, &low, &high);
            EXPECT_NEAR(low, expected, 1e-5) << colour;
            EXPECT_NEAR(high, expected, 1e-5) << colour;
            // The detail is reshaped to one channel because countNonZero accepts only
            // single-channel input.
            EXPECT_EQ(cv::countNonZero(detail.reshape(1)), 0);
        }
    }
}

TEST(OlderPhotoFusionWeights, RefusesOtherPicturesAndModes) {
    // The outputs are allocated beforehand, so finding them empty afterwards shows that a refusal
    // clears them rather than just leaving them unfilled.
    cv::Mat weight(4, 4, CV_32FC1), detail(4, 4, CV_8UC3);
    cv::Mat grey(16, 16, CV_8UC1, cv::Scalar(90));
    vemoCalWeight_int(grey, weight, detail, kWeightPlain);
    EXPECT_TRUE(weight.empty() && detail.empty());
    cv::Mat colour = fusionNoisePicture({16, 16}, 1);
    vemoCalWeight_int(colour, weight, detail, 3);
    EXPECT_TRUE(weight.empty() && detail.empty());

    // The second picture is one row shorter: Size takes width first, so this is 32 wide and 31
    // high.
    std::vector<cv::Mat> mismatched{fusionNoisePicture({32, 32}, 1), fusionNoisePicture({32, 31}, 2)};
    EXPECT_TRUE(weightMaps(mismatched, kWeightPlain).maps.empty());
    std::vector<cv::Mat> pair{fusionNoisePicture({32, 32}, 1), fusionNoisePicture({32, 32}, 2)};
    // Mode 0 is not one of the accepted modes, and both output lists must come back empty.
    const WeightMaps unknownMode = weightMaps(pair, 0);
    EXPECT_TRUE(unknownMode.maps.empty() && unknownMode.details.empty());
}

// Identical exposures have equal raw weights, so each normalised map must be exactly 128, half of
// the 8-bit scale, at every pixel and in both modes.
TEST(OlderPhotoFusionWeights, EqualRawWeightsGiveHalfWeightEverywhere) {
    const cv::Mat picture = fusionNoisePicture({160, 120}, 3);
    for (int mode : {kWeightPlain, kWeightPanorama}) {
        std::vector<cv::Mat> same{picture.clone(), picture.clone()};
        const WeightMaps w = weightMaps(same, mode);
        ASSERT_EQ(w.maps.size(), 2u);
        ASSERT_EQ(w.details.size(), 2u);
        for (const cv::Mat& map : w.maps) {
            ASSERT_EQ(map.type(), CV_8UC1);
            ASSERT_EQ(map.size(), picture.size());
            EXPECT_EQ(cv::countNonZero(map != 128), 0) << "mode " << mode;
        }
    }
}

TEST(OlderPhotoFusionWeights, MapsSumToFullWeightAndFavourTheBetterExposure) {
    std::vector<cv::Mat> exposures = exposurePair({256, 192});
    const WeightMaps w = weightMaps(exposures, kWeightPlain);
    ASSERT_EQ(w.maps.size(), 2u);
    cv::Mat sum;
    // The sum is taken in CV_16U so that 255 + 255 does not saturate at 255. Allowing 254 to 256
    // leaves room for each map to be rounded by one level.
    cv::add(w.maps[0], w.maps[1], sum, cv::noArray(), CV_16U);
    double low, high;
    cv::minMaxLoc(sum, &low, &high);
    EXPECT_GE(low, 254);
    EXPECT_LE(high, 256);
    // Where the bright exposure clips, the darker one carries the picture.
    const cv::Mat clipped = hdrtest::clippedMask(exposures[1]);
    // More than 1000 clipped pixels are required so the masked mean below rests on a real area.
    ASSERT_GT(cv::countNonZero(clipped), 1000);
    EXPECT_GT(cv::mean(w.maps[0], clipped)[0], 128);
}

TEST(OlderPhotoFusionWeights, PanoramaModeGivesBothEdgesOneWeight) {
    // Widths 3 and 1 are narrower than the ramp. Pictures narrower than 8 columns use noise
    // instead of the synthetic scene. At width 1 the first and last columns are the same column.
    for (cv::Size size : {cv::Size(640, 96), cv::Size(150, 80), cv::Size(3, 40), cv::Size(1, 5)}) {
        std::vector<cv::Mat> exposures{fusionNoisePicture(size, 31), fusionNoisePicture(size, 32)};
        if (size.width >= 8) exposures = exposurePair(size);
        const WeightMaps w = weightMaps(exposures, kWeightPanorama);
        ASSERT_EQ(w.maps.size(), 2u) << size;
        for (const cv::Mat& map : w.maps) {
            ASSERT_EQ(map.size(), size);
            // Compares the first and last columns pixel by pixel; every row must match.
            EXPECT_EQ(cv::countNonZero(map.col(0) != map.col(size.width - 1)), 0) << size;
        }
    }
    // The plain mode leaves the edges as the scene has them: the synthetic
    // scene is dark at the left and bright at the right.
    std::vector<cv::Mat> exposures = exposurePair({640, 96});
    const WeightMaps plain = weightMaps(exposures, kWeightPlain);
    // At least one row differs in plain mode, so the equality seen above comes from the panorama
    // mode and not from the scene.
    EXPECT_GT(cv::countNonZero(plain.maps[0].col(0) != plain.maps[0].col(639)), 0);
}

TEST(OlderPhotoFusionWeights, PanoramaRampLeavesTheMiddleAlone) {
    std::vector<cv::Mat> exposures = exposurePair({640, 96});
    const WeightMaps plain = weightMaps(exposures, kWeightPlain);
    const WeightMaps panorama = weightMaps(exposures, kWeightPanorama);
    // Away from the 200-column ramps and the blur's reach of the edges, the
    // two border modes agree.
    const cv::Rect middle(260, 30, 120, 36);
    cv::Mat difference;
    cv::absdiff(plain.maps[0](middle), panorama.maps[0](middle), difference);
    double high;
    cv::minMaxLoc(difference, nullptr, &high);
    // One level of difference is allowed for rounding.
    EXPECT_LE(high, 1);
}

/* Largest difference of two pictures in any sample. */
double largestDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

/* Fuses the pair with weights computed from it. */
struct FusionCase {
    // The exposures together with their plain-mode maps. The details are computed but discarded.
    std::vector<cv::Mat> exposures;
    std::vector<cv::Mat> maps;
};

FusionCase fusionCase(cv::Size size) {
    FusionCase c;
    c.exposures = exposurePair(size);
    std::vector<cv::Mat> details;
    vemoBlurWeight_int(c.exposures, c.maps, details, kWeightPlain);
    return c;
}

// At half weight 128 the two fusions round differently. vemoHDRReld shifts each term down
// separately, while vemoHDRReldMultiCore shifts the sum. For p = q = 255 that gives 127 + 127 =
// 254 against 65280 >> 8 = 255, and for p = q = 1 it gives 0 against 1.
TEST(OlderPhotoFusion, HalfWeightsGiveTheRoundedDownMeans) {
    const cv::Mat a = fusionNoisePicture({40, 30}, 4), b = fusionNoisePicture({40, 30}, 5);
    std::vector<cv::Mat> exposures{a, b};
    std::vector<cv::Mat> maps{cv::Mat(a.size(), CV_8UC1, cv::Scalar(128)), cv::Mat(a.size(), CV_8UC1, cv::Scalar(128))};
    cv::Mat single, banded;
    vemoHDRReld(exposures, maps, single);
    // The arguments ask for 4 threads and 2 exposures.
    ASSERT_EQ(vemoHDRReldMultiCore(exposures, maps, banded, 4, 2), kOlderFusionOk);
    ASSERT_EQ(single.type(), CV_8UC3);
    ASSERT_EQ(banded.type(), CV_8UC3);
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols * 3; ++x) {
            const int p = a.ptr<uchar>(y)[x], q = b.ptr<uchar>(y)[x];
            ASSERT_EQ(single.ptr<uchar>(y)[x], ((128 * p) >> 8) + ((128 * q) >> 8));
            ASSERT_EQ(banded.ptr<uchar>(y)[x], (128 * p + 128 * q) >> 8);
        }
}

TEST(OlderPhotoFusion, SingleAndBandedDifferByAtMostOneLevel) {
    FusionCase c = fusionCase({320, 240});
    cv::Mat single, banded;
    vemoHDRReld(c.exposures, c.maps, single);
    ASSERT_EQ(vemoHDRReldMultiCore(c.exposures, c.maps, banded, 4, 2), kOlderFusionOk);
    // Rounding each of two terms down separately can lose at most one level against rounding their
    // sum once.
    EXPECT_LE(largestDifference(single, banded), 1);
}

// With three terms rounded down separately, the single pass can fall up to two levels below the
// banded sum, which sets the tolerance of 2.
TEST(OlderPhotoFusion, ThreeExposures) {
    const cv::Mat scene = hdrtest::radianceMap({96, 64}, 9);
    std::vector<cv::Mat> exposures{hdrtest::renderExposure(scene, -1.0f), hdrtest::renderExposure(scene, 1.0f),
                                   hdrtest::renderExposure(scene, 3.0f)};
    std::vector<cv::Mat> maps, details;
    vemoBlurWeight_int(exposures, maps, details, kWeightPlain);
    ASSERT_EQ(maps.size(), 3u);
    cv::Mat single, banded;
    vemoHDRReld(exposures, maps, single);
    ASSERT_EQ(vemoHDRReldMultiCore(exposures, maps, banded, 3, 3), kOlderFusionOk);
    EXPECT_LE(largestDifference(single, banded), 2);
}

TEST(OlderPhotoFusion, WrongCountLeavesOutputUntouched) {
    FusionCase c = fusionCase({64, 48});
    for (int count : {1, 4, 0, -2}) {
        // The output is filled with known content so any reallocation or resize would show.
        cv::Mat out(5, 7, CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat before = out;
        EXPECT_EQ(vemoHDRReldMultiCore(c.exposures, c.maps, out, 4, count), kOlderFusionBadCount) << count;
        // An unchanged data pointer shows that the buffer was not reallocated.
        EXPECT_EQ(out.data, before.data);
        EXPECT_EQ(out.size(), cv::Size(7, 5));
        EXPECT_EQ(cv::countNonZero(out.reshape(1) != before.clone().reshape(1)), 0);
    }
    // Three asked of two, and maps that do not fit the exposures.
    cv::Mat out;
    EXPECT_EQ(vemoHDRReldMultiCore(c.exposures, c.maps, out, 4, 3), kOlderFusionBadCount);
    // Regions of 10 by 10 cannot cover the 64 by 48 exposures, so both fusions must refuse.
    // vemoHDRReld must leave out empty.
    std::vector<cv::Mat> smallMaps{c.maps[0](cv::Rect(0, 0, 10, 10)), c.maps[1](cv::Rect(0, 0, 10, 10))};
    EXPECT_EQ(vemoHDRReldMultiCore(c.exposures, smallMaps, out, 4, 2), kOlderFusionBadCount);
    vemoHDRReld(c.exposures, smallMaps, out);
    EXPECT_TRUE(out.empty());
}

/* The banded fusion for any thread count and picture height equals the
 * fusion on one band. */
class OlderPhotoFusionBands : public ::testing::TestWithParam<std::tuple<int, int>> {};

// The reference is one thread. The cases include zero and negative thread counts, and more threads
// than rows (17 threads on 1 or 3 rows), all on an odd width of 57.
TEST_P(OlderPhotoFusionBands, EveryThreadCountGivesTheSamePicture) {
    const int threads = std::get<0>(GetParam());
    const int rows = std::get<1>(GetParam());
    const cv::Size size(57, rows);
    std::vector<cv::Mat> exposures{fusionNoisePicture(size, 11), fusionNoisePicture(size, 12)};
    std::vector<cv::Mat> maps{cv::Mat(size, CV_8UC1), cv::Mat(size, CV_8UC1)};
    cv::RNG(13).fill(maps[0], cv::RNG::UNIFORM, 0, 256);
    // The two maps sum to 255 at every pixel, like normalised maps.
    maps[1] = cv::Scalar(255) - maps[0];
    cv::Mat reference, out;
    ASSERT_EQ(vemoHDRReldMultiCore(exposures, maps, reference, 1, 2), kOlderFusionOk);
    ASSERT_EQ(vemoHDRReldMultiCore(exposures, maps, out, threads, 2), kOlderFusionOk);
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != reference.reshape(1)), 0);
}

// Eight thread counts times four heights give 32 cases.
INSTANTIATE_TEST_SUITE_P(OlderPhotoThreadCounts, OlderPhotoFusionBands,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3, 8, 16, 17, -5),
                                            ::testing::Values(1, 3, 17, 64)));

TEST(OlderPhotoFusion, BandOutsideThePictureIsMarkedFailed) {
    const cv::Size size(8, 6);
    cv::Mat a = fusionNoisePicture(size, 1), b = fusionNoisePicture(size, 2);
    cv::Mat wa(size, CV_8UC1, cv::Scalar(128)), wb(size, CV_8UC1, cv::Scalar(128));
    cv::Mat sums = cv::Mat::zeros(size, CV_16UC3);
    // The job is initialised by position. The three cases read the fourth and fifth values as a
    // first row and a row count: 4 + 4 runs past the six-row end, while 2 + 4 ends exactly on it.
    hdrcalc_data__y job{&a, &b, nullptr, 4, 4, &wa, &wb, nullptr, &sums, 2, false};
    // Returns nullptr as a thread procedure would. Only failed and sums report the result, and a
    // failed job must write nothing.
    EXPECT_EQ(ThreadProc_hecheng_hdr(&job), nullptr);
    EXPECT_TRUE(job.failed);
    EXPECT_EQ(cv::countNonZero(sums.reshape(1)), 0);

    // The second weight pointer is null, which the job must treat as a failure.
    hdrcalc_data__y missingMap{&a, &b, nullptr, 0, 6, &wa, nullptr, nullptr, &sums, 2, false};
    ThreadProc_hecheng_hdr(&missingMap);
    EXPECT_TRUE(missingMap.failed);

    hdrcalc_data__y fits{&a, &b, nullptr, 2, 4, &wa, &wb, nullptr, &sums, 2, false};
    ThreadProc_hecheng_hdr(&fits);
    EXPECT_FALSE(fits.failed);
    // Rows before the band stay zero and rows inside it receive sums, so the band writes only its
    // own rows.
    EXPECT_EQ(cv::countNonZero(sums.rowRange(0, 2).reshape(1)), 0);
    EXPECT_GT(cv::countNonZero(sums.rowRange(2, 6).reshape(1)), 0);
}

TEST(OlderPhotoFusionQuality, FusedPairClipsLessAndKeepsTheBestExposedStructure) {
    const cv::Mat scene = hdrtest::radianceMap({512, 384}, 21);
    const cv::Mat under = hdrtest::renderExposure(scene, -0.5f);
    const cv::Mat over = hdrtest::renderExposure(scene, 2.5f);
    // The preconditions make sure both inputs really clip, the brighter one on more than 5% of its
    // pixels, so the clipping comparison below means something.
    ASSERT_GT(hdrtest::clippedFraction(under), 0.0);
    ASSERT_GT(hdrtest::clippedFraction(over), 0.05);
    std::vector<cv::Mat> exposures{under, over};
    std::vector<cv::Mat> maps, details;
    vemoBlurWeight_int(exposures, maps, details, kWeightPlain);
    cv::Mat fused;
    ASSERT_EQ(vemoHDRReldMultiCore(exposures, maps, fused, 8, 2), kOlderFusionOk);
    const double clipped = hdrtest::clippedFraction(fused);
    EXPECT_LT(clipped, hdrtest::clippedFraction(under));
    EXPECT_LT(clipped, hdrtest::clippedFraction(over));
    // The fusion must lower clipping below both inputs and still keep a structure correlation of
    // at least 0.85 with the exposures.
    EXPECT_GE(hdrtest::structureCorrelation(fused, exposures), 0.85);
}

}  // namespace
