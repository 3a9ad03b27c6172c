// The drivers of the top-strip, five-camera sphere and stereo handles and
// the defect-point correction of a shot's pictures, on the synthetic rig:
// the strip carried through the handle's maps, the sphere index against the
// known panorama, each eye in its own rows against its rig, and the
// refusal of handles of another kind.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "handle_driver_fixtures.h"
#include "photometric/defect_points.h"
#include "stitch360_fixtures.h"

namespace {

cv::Mat blank(int rows, int cols) { return cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(kUntouched)); }

// ---- Top strip --------------------------------------------------------------

class HandleDriversTopStrip : public ::testing::Test {
protected:
    void SetUp() override {
        writeTopStripFolder(folder_.folder(), rig_);
        ASSERT_EQ(open360Stitching_DingBu_BiLinear(&h_, folder_.folder().c_str(), 1), 0);
    }
    void TearDown() override { close360Stitching_BiLinearDingBu(&h_); }

    int run(int way, cv::Mat& out, unsigned char colourOn = 1) {
        const auto driver =
            way == 1 ? do360Stitching_BiLinearBaseOpticalFlow_DingBu : do360Stitching_BiLinearBaseFastWay_DingBu;
        return driver(&h_, pictures_.imgs(), pictures_.strides(), out.data, stepOf(out), colourOn, 0, kHalfWidth,
                      kMargin);
    }
    _interface_rgb_Only2Tou& strip() { return *topStripOf(&h_); }

    pwtest::SyntheticRig rig_ = smallRig(2);
    DriverPictures pictures_{rig_.lensPictures};
    pwtest::TempDir folder_;
    Stitching360 h_{};
};

TEST_F(HandleDriversTopStrip, OutputIsTheStripPictureCarriedThroughTheMaps) {
    for (int way : {0, 1}) {
        strip().topImage->setTo(cv::Scalar::all(0));
        cv::Mat out = blank(h_.panoHeight, h_.panoWidth);
        ASSERT_EQ(run(way, out), 0) << way;
        const cv::Mat& stripPicture = *strip().topImage;
        EXPECT_GT(cv::countNonZero(stripPicture.reshape(1)), stripPicture.total()) << "the strip was made, way " << way;
        cv::Mat expected;
        cv::remap(stripPicture, expected, *strip().mapX, *strip().mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
        EXPECT_EQ(maxDifference(out, expected), 0) << way;
    }
}

/* The strip the linear way must give, worked out from the rig's truth
 * (both lenses show it unchanged: no parallax, chart fractions 0): the
 * truth everywhere but in the two end bands of the seam band, where each
 * side fades toward the other side's edge column by the band's ramp
 * trunc(128 x / (n - 1)), n = 2w + 2e, unless they differ by more than 60. */
cv::Mat linearStripOf(const cv::Mat& truth, int seamA, int w, int e) {
    cv::Mat strip = truth.clone();
    const int first = seamA - w - e, n = 2 * w + 2 * e;
    const auto ramp = [n](int x) { return static_cast<int>(x / (n - 1.0) * 128.0); };
    const auto fade = [](int from, int to, int r) {
        return std::abs(from - to) <= 60 ? (from * (128 - r) + to * r) >> 7 : from;
    };
    for (int y = 0; y < truth.rows; ++y)
        for (int c = 0; c < 3; ++c) {
            const int leftReference = truth.at<cv::Vec3b>(y, first + e)[c];           // side B's first column
            const int rightReference = truth.at<cv::Vec3b>(y, first + n - e - 1)[c];  // side A's last column
            for (int x = 0; x < e; ++x) {
                const int own = truth.at<cv::Vec3b>(y, first + x)[c];
                strip.at<cv::Vec3b>(y, first + x)[c] = static_cast<uchar>(fade(own, leftReference, ramp(x)));
            }
            for (int x = n - e; x < n; ++x) {
                const int own = truth.at<cv::Vec3b>(y, first + x)[c];
                strip.at<cv::Vec3b>(y, first + x)[c] = static_cast<uchar>(fade(own, rightReference, 128 - ramp(x)));
            }
        }
    return strip;
}

/* The fast way fuses the seam linearly: its end bands fade as worked out by
 * hand; the optical-flow way aligns the two sides and gives the truth
 * there. The fixture is one where the two differ. */
TEST_F(HandleDriversTopStrip, TheTwoWaysFuseTheSeamLinearlyOrByFlow) {
    const int width = strip().head.stripWidth, seamA = strip().head.seamA;
    cv::Mat truth(rig_.head.height, width, CV_8UC3);
    for (int x = 0; x < width; ++x) rig_.panorama.col(rig_.panoramaColumn(0, x)).copyTo(truth.col(x));
    const cv::Mat linear = linearStripOf(truth, seamA, kHalfWidth, kMargin);
    ASSERT_GT(maxDifference(linear, truth), 4) << "the fixture tells the ways apart";
    for (int way : {0, 1}) {
        SCOPED_TRACE(way == 0 ? "linear" : "optical flow");
        strip().topImage->setTo(cv::Scalar::all(0));
        cv::Mat out = blank(h_.panoHeight, h_.panoWidth);
        ASSERT_EQ(run(way, out, 0), 0);
        const cv::Mat made = (*strip().topImage)(cv::Rect(0, 0, width, truth.rows));
        if (way == 0)
            EXPECT_EQ(maxDifference(made, linear), 0);
        else
            EXPECT_LE(maxDifference(made, truth), 2);
    }
}

TEST_F(HandleDriversTopStrip, WithoutMapsGivesOneAndLeavesTheOutput) {
    strip().mapsReady = 0;
    cv::Mat out = blank(h_.panoHeight, h_.panoWidth);
    EXPECT_EQ(run(0, out), 1);
    EXPECT_TRUE(untouched(out));
    strip().mapsReady = 1;
}

TEST_F(HandleDriversTopStrip, CylinderHandleIsRefused) {
    pwtest::SyntheticRig rig = smallRig(3);
    RigHandle cylinder(rig);
    ASSERT_EQ(cylinder.openCode(), 0);
    cv::Mat out = cylinder.blankOutput();
    EXPECT_EQ(do360Stitching_DingBu__neibu(cylinder.handle(), cylinder.imgs(), cylinder.strides(), out.data,
                                           stepOf(out), 0, 0, kHalfWidth, kMargin, 0),
              kHandleOfAnotherKind);
    EXPECT_TRUE(untouched(out));
}

// ---- Five-camera sphere -------------------------------------------------------

class HandleDriversSphere : public ::testing::Test {
protected:
    void open(bool complete = true) {
        writeSphereFolder(folder_.folder(), rig_, 0);
        if (!complete) std::remove(folder_.file("INDEX.RAW").c_str());
        open5Cameras_360Stitching(&h_, folder_.folder().c_str());
        ASSERT_NE(h_.pValid, nullptr);
    }
    void TearDown() override { close5Cameras_360Stitching(&h_); }

    int run(cv::Mat& out, unsigned char threads, unsigned char skip = 0) {
        return do5Cameras_360Stitching(&h_, pictures_.imgs(), out.data, threads, skip, 0.0);
    }

    pwtest::SyntheticRig rig_ = smallRig(3);
    DriverPictures pictures_{rig_.lensPictures};
    pwtest::TempDir folder_;
    Stitching360 h_{};
};

TEST_F(HandleDriversSphere, GivesTheKnownPanoramaWithAnyThreadCount) {
    open();
    for (unsigned char threads : {1, 4, 200}) {
        cv::Mat out = blank(rig_.head.height, rig_.head.width);
        ASSERT_EQ(run(out, threads), 0) << int{threads};
        EXPECT_EQ(maxDifference(out, rig_.panorama), 0) << int{threads};
    }
}

TEST_F(HandleDriversSphere, NoThreadsSkipOrAnIncompleteIndexChangeNothing) {
    open();
    cv::Mat out = blank(rig_.head.height, rig_.head.width);
    EXPECT_EQ(run(out, 0), 0);
    EXPECT_EQ(run(out, 4, 1), 0);
    EXPECT_TRUE(untouched(out));
    close5Cameras_360Stitching(&h_);
    open(false);
    ASSERT_EQ(*h_.pValid, 0);
    EXPECT_EQ(run(out, 4), 0);
    EXPECT_TRUE(untouched(out));
}

TEST_F(HandleDriversSphere, OtherKindsAreRefused) {
    RigHandle cylinder(rig_);
    ASSERT_EQ(cylinder.openCode(), 0);
    cv::Mat out = blank(rig_.head.height, rig_.head.width);
    EXPECT_EQ(do5Cameras_360Stitching(cylinder.handle(), pictures_.imgs(), out.data, 4, 0, 0.0), kHandleOfAnotherKind);
    EXPECT_EQ(do5Cameras_360Stitching(nullptr, pictures_.imgs(), out.data, 4, 0, 0.0), kHandleOfAnotherKind);
    EXPECT_TRUE(untouched(out));
}

// ---- Defect points ------------------------------------------------------------

// A grey picture with bright crosses, as defective sensor points show.
cv::Mat pictureWithDefects(int seed) {
    cv::Mat p(40, 48, CV_8UC3, cv::Scalar::all(60 + seed));
    for (int k = 0; k < 5; ++k) {
        const cv::Point c(6 + 8 * k, 8 + 5 * ((k + seed) % 5));
        for (const cv::Point d :
             {cv::Point(0, 0), cv::Point(1, 0), cv::Point(-1, 0), cv::Point(0, 1), cv::Point(0, -1)})
            p.at<cv::Vec3b>(c + d) = cv::Vec3b(250, 250, 250);
    }
    return p;
}

TEST(HandleDriversDefectPoints, EachGivenPictureIsCorrectedInPlace) {
    std::vector<cv::Mat> pictures = {pictureWithDefects(0), pictureWithDefects(1), cv::Mat(), pictureWithDefects(3)};
    std::vector<cv::Mat> expected;
    for (const cv::Mat& p : pictures) {
        expected.push_back(p.clone());
        if (!p.empty()) vemoDefectPointCorrect(expected.back());
    }
    ASSERT_GT(maxDifference(expected[0], pictures[0]), 0) << "the crosses are corrected";
    unsigned char* imgs[4] = {pictures[0].data, pictures[1].data, nullptr, pictures[3].data};
    int strides[4] = {stepOf(pictures[0]), stepOf(pictures[1]), 0, stepOf(pictures[3])};
    huaiDianJiaoZheng(imgs, strides, 48, 40, 4);
    for (int i : {0, 1, 3}) EXPECT_EQ(maxDifference(pictures[i], expected[i]), 0) << i;
    // Only the first count pictures.
    cv::Mat last = pictureWithDefects(4), before = last.clone();
    imgs[3] = last.data;
    huaiDianJiaoZheng(imgs, strides, 48, 40, 3);
    EXPECT_EQ(maxDifference(last, before), 0);
}

// ---- Stereo -------------------------------------------------------------------

// Extra rows below both eyes, which no driver may write.
constexpr int kRowsBelow = 4;

pwtest::SyntheticRig eyeRig(int height, uint32_t seed, int overlap = 48, int margin = 4) {
    pwtest::RigOptions o;
    o.cameras = 2;
    o.bandWidth = 96;
    o.overlap = overlap;
    o.height = height;
    o.margin = margin;
    o.seed = seed;
    return pwtest::makeSyntheticRig(o);
}

class HandleDriversStereo : public ::testing::Test {
protected:
    void open(pwtest::SyntheticRig left, pwtest::SyntheticRig right) {
        left_ = std::move(left);
        right_ = std::move(right);
        writeStereoFolder(folder_.folder(), left_, right_);
        ASSERT_EQ(open360Stitching3D(&h_, folder_.folder().c_str(), 1), 0);
        ASSERT_EQ(h_.panoHeightAll, left_.head.height + right_.head.height);
        all_ = {left_.lensPictures[0], left_.lensPictures[1], right_.lensPictures[0], right_.lensPictures[1]};
        for (cv::Mat& p : all_) {
            imgs_.push_back(p.data);
            strides_.push_back(stepOf(p));
        }
    }
    void TearDown() override { close360Stitching3D(&h_); }

    cv::Mat output() const { return blank(h_.panoHeightAll + kRowsBelow, h_.panoWidth); }
    cv::Mat upper(const cv::Mat& out) const { return out.rowRange(0, h_.panoHeight); }
    cv::Mat lower(const cv::Mat& out) const { return out.rowRange(h_.panoHeight, h_.panoHeightAll); }
    cv::Mat below(const cv::Mat& out) const { return out.rowRange(h_.panoHeightAll, out.rows); }

    int stereo(int way, cv::Mat& out, int* progress = nullptr) {
        return do360Stitching3D(way, &h_, imgs_.data(), strides_.data(), out.data, stepOf(out), kHalfWidth, kMargin,
                                progress, 0);
    }
    int fromOneSet(int way, cv::Mat& out, int bothEyes, int* progress = nullptr) {
        return do360Stitching3D_shengji_(way, &h_, imgs_.data(), strides_.data(), out.data, stepOf(out), kHalfWidth,
                                         kMargin, progress, 0, bothEyes);
    }

    /* An eye's rows against its rig, out column x showing wrap-seam frame
     * column x + turn: within 2 levels outside the seam bands (the linear
     * end bands fade by design, the flow of a two-lens eye's seams comes
     * within a few levels), and close on the whole: a band left unfused
     * would not be. */
    static void expectEye(const pwtest::SyntheticRig& rig, const cv::Mat& rows, int turn, int way, const char* what) {
        const SkippedColumns skip = way == 0 ? skipLinearEndBands(rig, kHalfWidth, kMargin)
                                             : skipAroundSeams(rig, -kHalfWidth - kMargin, kHalfWidth + kMargin);
        const TruthComparison t = compareWithTruth(rig, rows, turn, skip);
        EXPECT_LE(t.maxOutsideSkipped, 2) << what << " way " << way;
        EXPECT_LT(t.meanDifference, 2.0) << what << " way " << way;
    }
    int quarter() const { return h_.panoWidth / 4; }

    pwtest::SyntheticRig left_, right_;
    std::vector<cv::Mat> all_;
    std::vector<unsigned char*> imgs_;
    std::vector<int> strides_;
    pwtest::TempDir folder_;
    Stitching360_3D h_{};
};

TEST_F(HandleDriversStereo, EachEyeInItsOwnRowsOfDifferentHeights) {
    open(eyeRig(48, 1), eyeRig(32, 2));
    for (int way : {0, 1}) {
        cv::Mat out = output();
        int progress = -1;
        ASSERT_EQ(stereo(way, out, &progress), 0) << way;
        EXPECT_EQ(progress, 100);
        // The left eye turned by a quarter after the band shift w + e; the
        // right eye as its process leaves it, w + e right of its wrap seam.
        expectEye(left_, upper(out), kHalfWidth + kMargin + quarter(), way, "left");
        expectEye(right_, lower(out), kHalfWidth + kMargin, way, "right");
        EXPECT_TRUE(untouched(below(out))) << way;
    }
}

TEST_F(HandleDriversStereo, WithoutTheRightPicturesOnlyTheLeftEyeIsMade) {
    open(eyeRig(48, 1), eyeRig(48, 2));
    imgs_[2] = imgs_[3] = nullptr;
    for (int way : {0, 1}) {
        cv::Mat out = output();
        ASSERT_EQ(stereo(way, out), 0) << way;
        expectEye(left_, upper(out), kHalfWidth + kMargin + quarter(), way, "left");
        EXPECT_TRUE(untouched(out.rowRange(h_.panoHeight, out.rows))) << way;
    }
}

TEST_F(HandleDriversStereo, WithoutTheFirstPictureNothingIsDone) {
    open(eyeRig(48, 1), eyeRig(48, 2));
    imgs_[0] = nullptr;
    cv::Mat out = output();
    int progress = -1;
    EXPECT_EQ(stereo(0, out, &progress), 1);
    EXPECT_EQ(fromOneSet(1, out, 1, &progress), 1);
    EXPECT_EQ(progress, -1);
    EXPECT_TRUE(untouched(out));
}

TEST_F(HandleDriversStereo, OneSetMakesTheLeftEyeAndOnRequestTheRight) {
    // Both chart sets of one geometry: the right eye's charts show the same
    // pictures as the left's.
    open(eyeRig(48, 1), eyeRig(48, 2));
    for (int way : {0, 1}) {
        cv::Mat out = output();
        ASSERT_EQ(fromOneSet(way, out, 0), 0) << way;
        expectEye(left_, upper(out), kHalfWidth + kMargin, way, "left");
        EXPECT_TRUE(untouched(out.rowRange(h_.panoHeight, out.rows))) << way;
        out = output();
        int progress = -1;
        ASSERT_EQ(fromOneSet(way, out, 1, &progress), 0) << way;
        EXPECT_EQ(progress, 100);
        expectEye(left_, upper(out), kHalfWidth + kMargin, way, "left");
        expectEye(left_, lower(out), kHalfWidth + kMargin + quarter(), way, "right charts");
        EXPECT_TRUE(untouched(below(out))) << way;
    }
}

TEST_F(HandleDriversStereo, OneSetWritesATallerRightEyeWithinItsRows) {
    // Pictures of one size (168 x 56) under a 32-row left and a 48-row right panorama.
    open(eyeRig(32, 1, 48, 12), eyeRig(48, 2, 64, 4));
    ASSERT_EQ(left_.lensPictures[0].size(), right_.lensPictures[0].size());
    cv::Mat out = output();
    ASSERT_EQ(fromOneSet(0, out, 1), 0);
    // The right eye's charts over the left pictures, turned by a quarter.
    cv::Mat right = blank(right_.head.height, h_.panoWidth);
    Proc_A360_Mul_Bil_ReldRH(&stereoOf(&h_)->right, imgs_.data(), strides_.data(), right.data, stepOf(right),
                             kHalfWidth, kMargin, nullptr, 0);
    EXPECT_EQ(maxDifference(lower(out), turnedLeft(right, quarter())), 0);
    EXPECT_TRUE(untouched(below(out)));
}

TEST_F(HandleDriversStereo, RightChartsOfOtherPicturesAreRefusedForOneSet) {
    open(eyeRig(48, 1), eyeRig(32, 2));
    cv::Mat out = output();
    EXPECT_EQ(fromOneSet(0, out, 1), 3333);
    EXPECT_TRUE(untouched(out));
    EXPECT_EQ(fromOneSet(0, out, 0), 0) << "the left eye alone reads its own pictures";
}

TEST_F(HandleDriversStereo, EyesOfDifferentWidthsAreRefused) {
    pwtest::SyntheticRig wide = eyeRig(48, 2);
    wide.head.width += 8;
    open(eyeRig(48, 1), wide);
    cv::Mat out = output();
    EXPECT_EQ(stereo(0, out), 3333);
    EXPECT_EQ(fromOneSet(0, out, 0), 3333);
    EXPECT_TRUE(untouched(out));
}

TEST(HandleDriversStereoKinds, ClosedOrMissingHandleIsRefused) {
    Stitching360_3D closed{};
    cv::Mat picture(40, 40, CV_8UC3, cv::Scalar::all(1));
    unsigned char* imgs[4] = {picture.data, picture.data, picture.data, picture.data};
    int strides[4] = {120, 120, 120, 120};
    cv::Mat out = blank(8, 8);
    EXPECT_EQ(do360Stitching3D(0, &closed, imgs, strides, out.data, stepOf(out), 1, 1, nullptr, 0),
              kHandleOfAnotherKind);
    EXPECT_EQ(do360Stitching3D_shengji_(1, nullptr, imgs, strides, out.data, stepOf(out), 1, 1, nullptr, 0, 1),
              kHandleOfAnotherKind);
    EXPECT_TRUE(untouched(out));
}

}  // namespace
