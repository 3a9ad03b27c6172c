// Laplacian-pyramid blending of float pictures: the class and record forms,
// the 8-bit half-and-half front ends, their level counts and masks, refused
// inputs, and the pyramids against OpenCV's pyrDown and pyrUp.
#include "blending/float_laplacian_blend.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "blending/float_blend_api.h"
#include "testsupport/picture_difference.h"

namespace {

// Each channel is filled with seeded uniform values in [0, 1) and then blurred with sigma 1, so
// neighbouring pixels are correlated and every pyramid level has content; a zero kernel size lets
// OpenCV derive it from the sigma.
cv::Mat_<cv::Vec3f> noisePicture(int rows, int cols, uint64_t seed) {
    cv::Mat_<cv::Vec3f> picture(rows, cols);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.0);
    return picture;
}

// The upper bound 256 is exclusive, so bytes cover 0 to 255 with no blur, and each seed gives the
// same picture on every run.
cv::Mat noiseBytes(int rows, int cols, uint64_t seed) {
    cv::Mat picture(rows, cols, CV_8UC3);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

using pwtest::largestDifference;

// Both forms of the float blend, so every case runs through each.
using FloatBlend = cv::Mat_<cv::Vec3f> (*)(const cv::Mat_<cv::Vec3f>&, const cv::Mat_<cv::Vec3f>&,
                                           const cv::Mat_<float>&, int);
// `name` becomes the test suffix through the instantiation's name generator, and `blend` lets each
// parameterised case call either form the same way.
struct BlendForm {
    const char* name;
    FloatBlend blend;
};

class FrameBlendFloatForms : public ::testing::TestWithParam<BlendForm> {};

// Any per-pixel weighting of two equal values gives that value back, so a random mask must still
// return the input up to float rounding. The odd 37 x 53 size makes each of the 4 levels round its
// halving up.
TEST_P(FrameBlendFloatForms, IdenticalInputsComeBackWhateverTheMask) {
    const cv::Mat_<cv::Vec3f> picture = noisePicture(37, 53, 1);
    cv::Mat_<float> mask(37, 53);
    cv::RNG(2).fill(mask, cv::RNG::UNIFORM, 0.0, 1.0);
    const cv::Mat_<cv::Vec3f> out = GetParam().blend(picture, picture, mask, 4);
    ASSERT_EQ(out.size(), picture.size());
    EXPECT_LT(largestDifference(out, picture), 1e-5);
}

// A mask of ones weighs every level fully to the left, and a mask of zeros fully to the right. The
// 1e-5 tolerance covers rounding in the collapse.
TEST_P(FrameBlendFloatForms, AllOnesGivesLeftAndAllZerosGivesRight) {
    const cv::Mat_<cv::Vec3f> left = noisePicture(40, 64, 3), right = noisePicture(40, 64, 4);
    EXPECT_LT(largestDifference(GetParam().blend(left, right, cv::Mat_<float>(40, 64, 1.0f), 3), left), 1e-5);
    EXPECT_LT(largestDifference(GetParam().blend(left, right, cv::Mat_<float>(40, 64, 0.0f), 3), right), 1e-5);
}

// Each call breaks one rule: a 16 x 15 picture against a 16 x 16 one, a mask of another size, zero
// levels, one level past kMaxFloatBlendLevels, or all-empty inputs. Each must give an empty
// picture, not a partial blend.
TEST_P(FrameBlendFloatForms, UnusableInputsGiveAnEmptyPicture) {
    const cv::Mat_<cv::Vec3f> picture = noisePicture(16, 16, 5), other = noisePicture(16, 15, 5);
    const cv::Mat_<float> mask(16, 16, 1.0f);
    EXPECT_TRUE(GetParam().blend(picture, other, mask, 2).empty()) << "sizes differ";
    EXPECT_TRUE(GetParam().blend(picture, picture, cv::Mat_<float>(15, 16, 1.0f), 2).empty()) << "mask size";
    EXPECT_TRUE(GetParam().blend(picture, picture, mask, 0).empty()) << "no level";
    EXPECT_TRUE(GetParam().blend(picture, picture, mask, kMaxFloatBlendLevels + 1).empty());
    EXPECT_TRUE(GetParam().blend(cv::Mat_<cv::Vec3f>(), cv::Mat_<cv::Vec3f>(), cv::Mat_<float>(), 2).empty());
}

TEST_P(FrameBlendFloatForms, BlendOfAHalfMaskIsTheCollapseOfBlendedLevels) {
    // An independent blend: OpenCV pyramids of the pictures and of the mask,
    // levels weighed and collapsed here.
    const int levels = 3;
    const cv::Mat_<cv::Vec3f> left = noisePicture(45, 70, 6), right = noisePicture(45, 70, 7);
    const cv::Mat_<float> mask = halfAndHalfMask(45, 70);
    // Each Gaussian pyramid starts with the full-size picture itself.
    std::vector<cv::Mat> gl{left}, gr{right}, gm{mask};
    for (int l = 0; l < levels; ++l) {
        cv::Mat dl, dr, dm;
        cv::pyrDown(gl.back(), dl);
        cv::pyrDown(gr.back(), dr);
        // The mask is reduced to the picture level's size so that mask and level match even when a
        // side is odd. For example, 45 rows become 23, then 12, then 6.
        cv::pyrDown(gm.back(), dm, dl.size());
        gl.push_back(dl), gr.push_back(dr), gm.push_back(dm);
    }
    // The one-channel mask is repeated into three channels so that `mul` can weigh each colour.
    // The result is a * m + b * (1 - m).
    auto mix = [](const cv::Mat& a, const cv::Mat& b, const cv::Mat& m) {
        cv::Mat m3;
        cv::cvtColor(m, m3, cv::COLOR_GRAY2BGR);
        return cv::Mat(a.mul(m3) + b.mul(cv::Scalar::all(1) - m3));
    };
    // The coarsest level has no finer detail removed, so its Gaussian levels are blended directly.
    cv::Mat current = mix(gl[levels], gr[levels], gm[levels]);
    // Going from coarse to fine, the collapsed result so far is enlarged and the blended Laplacian
    // level is added. That level is gl[l] minus the enlarged gl[l + 1].
    for (int l = levels - 1; l >= 0; --l) {
        cv::Mat upL, upR, up;
        // Giving the target size makes pyrUp restore odd sides exactly; without it, the sizes
        // would be doubled and would not match.
        cv::pyrUp(gl[l + 1], upL, gl[l].size());
        cv::pyrUp(gr[l + 1], upR, gr[l].size());
        cv::pyrUp(current, up, gl[l].size());
        current = up + mix(gl[l] - upL, gr[l] - upR, gm[l]);
    }
    EXPECT_LT(largestDifference(GetParam().blend(left, right, mask, levels), current), 1e-5);
}

// Gives the class form the FloatBlend signature so it can sit in a BlendForm next to the record
// form.
cv::Mat_<cv::Vec3f> classForm(const cv::Mat_<cv::Vec3f>& l, const cv::Mat_<cv::Vec3f>& r, const cv::Mat_<float>& m,
                              int levels) {
    return LaplacianBlend_useCLASS(l, r, m, levels);
}

// The name generator makes every case appear once with the suffix Class and once with the suffix
// Record.
INSTANTIATE_TEST_SUITE_P(FrameBlendFloatBothForms, FrameBlendFloatForms,
                         ::testing::Values(BlendForm{"Class", classForm},
                                           BlendForm{"Record", LaplacianBlend_cInterface}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pyramids ----

TEST(FrameBlendFloatPyramid, LevelsEqualOpenCvPyramidsOfThePicture) {
    const cv::Mat_<cv::Vec3f> picture = noisePicture(33, 47, 8);
    FloatPyramid pyramid(5);  // cleared first
    cv::Mat smallest;
    buildLaplacianPyramid_cInterface(3, picture, pyramid, smallest);
    // Three entries remain out of the five placeholders, so the builder holds exactly one
    // Laplacian level per requested level.
    ASSERT_EQ(pyramid.size(), 3u);
    cv::Mat current = picture;
    for (int l = 0; l < 3; ++l) {
        cv::Mat down, up;
        // The reference halves each side rounding up, with mirrored borders. Each Laplacian level
        // is the current level minus the enlarged next one, and the two must match exactly.
        cv::pyrDown(current, down, cv::Size((current.cols + 1) / 2, (current.rows + 1) / 2), cv::BORDER_REFLECT_101);
        cv::pyrUp(down, up, current.size(), cv::BORDER_REFLECT_101);
        EXPECT_EQ(largestDifference(pyramid[l], cv::Mat(current - up)), 0) << "level " << l;
        current = down;
    }
    EXPECT_EQ(largestDifference(smallest, current), 0);
    // 47 columns become 24, then 12, then 6, and 33 rows become 17, then 9, then 5, so the
    // smallest level is 6 wide and 5 high.
    EXPECT_EQ(smallest.size(), cv::Size(6, 5));
}

TEST(FrameBlendFloatPyramid, MaskPyramidFollowsTheLeftLevelsAndEmptyPyramidIsRefused) {
    LaplacianBlending_ record;
    // A default record has no left pyramid yet, so building the mask pyramid alone must fail.
    EXPECT_FALSE(buildGaussianPyramid_cInterface(&record)) << "no left pyramid";
    record.left = noisePicture(30, 41, 9);
    record.right = noisePicture(30, 41, 10);
    record.blendMask = halfAndHalfMask(30, 41);
    record.levels = 2;
    ASSERT_TRUE(buildPyramids_cInterface(&record));
    // The mask pyramid holds levels + 1 entries: one for each Laplacian level and one for the
    // smallest level.
    ASSERT_EQ(record.maskGaussianPyramid.size(), 3u);
    EXPECT_EQ(record.maskGaussianPyramid[1].size(), record.leftLapPyr[1].size());
    EXPECT_EQ(record.maskGaussianPyramid[2].size(), record.leftSmallestLevel.size());
    cv::Mat down;
    cv::pyrDown(record.blendMask, down);
    std::vector<cv::Mat> channels;
    // The mask levels hold several channels. Every channel must equal the single-channel pyrDown
    // of the mask exactly, which for 30 x 41 gives 15 x 21.
    cv::split(record.maskGaussianPyramid[1], channels);
    for (const cv::Mat& c : channels) EXPECT_EQ(largestDifference(c, down), 0);
}

// ---- 8-bit front ends ----

TEST(FrameBlendHalfAndHalf, LevelCountFollowsTheWidth) {
    // The second argument caps the count, so 40 columns with a cap of 2 give 2 levels. An odd
    // width of 39 gives fewer levels than 40, and 9 columns give none.
    EXPECT_EQ(halfAndHalfLevels(40, 5), 3);
    EXPECT_EQ(halfAndHalfLevels(40, 2), 2);
    EXPECT_EQ(halfAndHalfLevels(39, 5), 2);
    EXPECT_EQ(halfAndHalfLevels(10, 5), 1);
    EXPECT_EQ(halfAndHalfLevels(9, 5), 0);

    // The front end's output is the float blend of exactly those levels.
    for (int cols : {40, 39}) {
        // Seeds derived from the width give each width its own pair of pictures.
        cv::Mat a = noiseBytes(20, cols, cols), b = noiseBytes(20, cols, cols + 1), out;
        DuoFenBianlvRongHe_2_cInterface(a, b, out, 5);
        ASSERT_EQ(out.type(), CV_8UC3);
        cv::Mat fa, fb, expected;
        // The reference scales bytes to [0, 1], blends them as floats, and scales back by 255, and
        // the result must match the front end's bytes exactly.
        a.convertTo(fa, CV_32F, 1.0 / 255);
        b.convertTo(fb, CV_32F, 1.0 / 255);
        const int levels = cols == 40 ? 3 : 2;
        LaplacianBlend_useCLASS(fa, fb, halfAndHalfMask(20, cols), levels).convertTo(expected, CV_8U, 255);
        EXPECT_EQ(largestDifference(out, expected), 0) << cols;
        // One level fewer must give different bytes, so the check on 163 really pins the level
        // count rather than passing for any count.
        LaplacianBlend_useCLASS(fa, fb, halfAndHalfMask(20, cols), levels - 1).convertTo(expected, CV_8U, 255);
        EXPECT_GT(largestDifference(out, expected), 0) << cols;
    }
}

TEST(FrameBlendHalfAndHalf, OddWidthGivesTheRightPictureTheLargerHalf) {
    const cv::Mat_<float> mask = halfAndHalfMask(3, 9);
    // For 9 columns, only columns 0 to 3 are ones, so the left picture gets 4 columns and the
    // right picture gets 5.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(mask(1, x), x <= 3 ? 1.0f : 0.0f) << x;
    // Through the padding front end: 9 columns plus 3 give 12, crossing at 6.
    cv::Mat white(8, 9, CV_8UC3, cv::Scalar::all(255)), black(8, 9, CV_8UC3, cv::Scalar::all(0)), out;
    DuoFenBianlvRongHe_cInterface(white, black, 3, out, 4);
    ASSERT_EQ(out.size(), cv::Size(12, 8));
    for (int x = 0; x < 12; ++x) {
        // Row 4 lies mid-height. The thresholds 127 and 128 split white from black, so the change
        // must fall between columns 5 and 6.
        const int v = out.at<cv::Vec3b>(4, x)[0];
        if (x < 6)
            EXPECT_GT(v, 127) << x;
        else
            EXPECT_LT(v, 128) << x;
    }
}

TEST(FrameBlendHalfAndHalf, PaddingMirrorsBothPicturesTowardEachOther) {
    const int pad = 20;
    cv::Mat a = noiseBytes(16, 40, 11), b = noiseBytes(16, 40, 12), out;
    DuoFenBianlvRongHe_cInterface(a, b, pad, out, 3);
    ASSERT_EQ(out.size(), cv::Size(60, 16));
    cv::Mat paddedA, paddedB, expected;
    // The left picture is mirrored out to the right and the right picture out to the left, each by
    // `pad`. Blending the padded pair must give the padding front end's bytes exactly, 40 + 20 =
    // 60 columns wide.
    cv::copyMakeBorder(a, paddedA, 0, 0, 0, pad, cv::BORDER_REFLECT_101);
    cv::copyMakeBorder(b, paddedB, 0, 0, pad, 0, cv::BORDER_REFLECT_101);
    DuoFenBianlvRongHe_2_cInterface(paddedA, paddedB, expected, 3);
    EXPECT_EQ(largestDifference(out, expected), 0);
}

TEST(FrameBlendHalfAndHalf, RefusedInputsLeaveAnEmptyResultAndTheProcessGoesOn) {
    struct Case {
        const char* name;
        cv::Mat a, b;
    };
    // The cases are a picture too narrow to get a level, a width mismatch, a height mismatch, and
    // single-channel bytes.
    const Case cases[] = {{"8 columns", noiseBytes(8, 8, 1), noiseBytes(8, 8, 2)},
                          {"unequal widths", noiseBytes(8, 40, 1), noiseBytes(8, 41, 2)},
                          {"unequal heights", noiseBytes(8, 40, 1), noiseBytes(9, 40, 2)},
                          {"one channel", cv::Mat(8, 40, CV_8U, cv::Scalar(1)), cv::Mat(8, 40, CV_8U, cv::Scalar(1))}};
    for (Case c : cases) {
        // `out` is first filled with noise so that an empty result shows it was cleared, not
        // merely left untouched.
        cv::Mat out = noiseBytes(2, 2, 3);
        DuoFenBianlvRongHe_2_cInterface(c.a, c.b, out, 3);
        EXPECT_TRUE(out.empty()) << c.name;
        out = noiseBytes(2, 2, 3);
        // A pad of 0 sends the same refused inputs through the padding front end, which must
        // refuse them too.
        DuoFenBianlvRongHe_cInterface(c.a, c.b, 0, out, 3);
        EXPECT_TRUE(out.empty()) << c.name;
    }
    cv::Mat a = noiseBytes(8, 40, 1), out;
    DuoFenBianlvRongHe_cInterface(a, a, -1, out, 3);
    EXPECT_TRUE(out.empty()) << "negative pad";
    DuoFenBianlvRongHe_cInterface(a, a, 400, out, 3);
    // 40 columns plus a 400-column pad give 440 columns, so an oversized pad is still accepted.
    EXPECT_EQ(out.cols, 440) << "a pad wider than the picture mirrors repeatedly";
}

}  // namespace
