// The side-by-side fusion handle: pictures placed edge to edge, their
// brightness evened out across the joints, the joints blurred.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <vector>

#include "stitchers/stitchers_api.h"
#include "tests/stitchers/stitcher_fixtures.h"

namespace {

using stitchtest::FramePtr;
using stitchtest::lumaOf;

// Each picture is 40 columns wide, so the output row is 40 * count columns and picture j starts at
// column 40 * j.
constexpr int kPictureWidth = 40;
constexpr int kPictureHeight = 24;
// The joint width: each joint takes the last 8 columns of the left picture and the first 8 of the
// right one.
constexpr int kOverlap = 8;

// Pictures of one luma level each (chroma 128, or the given chroma).
struct Row {
    // The frames own the pictures; pointers holds the same pictures in the same order, as the
    // frame_t* array the fusion calls take.
    std::vector<FramePtr> frames;
    std::vector<frame_t*> pointers;
    // When chroma is given it is indexed alongside levels, so it needs at least as many entries.
    explicit Row(const std::vector<int>& levels, const std::vector<int>& chroma = {}) {
        for (size_t j = 0; j < levels.size(); ++j) {
            frames.emplace_back(allocframe(kPictureWidth, kPictureHeight, 1));
            lumaOf(frames.back().get()).setTo(levels[j]);
            if (!chroma.empty()) stitchtest::cbOf(frames.back().get()).setTo(chroma[j]);
            pointers.push_back(frames.back().get());
        }
    }
    // One sample is enough because every picture is a single flat level.
    int luma(int j) const { return lumaOf(frames[j].get()).at<uchar>(3, 5); }
};

struct Fusion {
    RongHE_ h{};
    // The output is as wide as all pictures placed side by side.
    explicit Fusion(int count, int overlap = kOverlap) {
        InitRongHE(&h, kPictureWidth * count, kPictureHeight, count, overlap);
    }
    // Closing in the destructor frees the handle's frames even when an assertion ends the test
    // early.
    ~Fusion() { CloseRongHE(&h); }
    // Output luma at the middle row of picture j's columns.
    int outLuma(int j, int column = kPictureWidth / 2) const {
        return lumaOf(h.outFrame).at<uchar>(kPictureHeight / 2, j * kPictureWidth + column);
    }
};

TEST(RealTimeSideBySide, InitSetsTheJointRectanglesAndTheKernel) {
    Fusion f(3);
    EXPECT_EQ(f.h.count, 3);
    EXPECT_EQ(f.h.width, 3 * kPictureWidth);
    ASSERT_NE(f.h.outFrame, nullptr);
    ASSERT_NE(f.h.workFrame, nullptr);
    EXPECT_EQ(f.h.outFrame->width, 3 * kPictureWidth);
    for (int i = 0; i < 2; ++i) {
        // Three pictures give two joints: the left rectangle sits at x = 32 in picture i and the
        // right one at x = 0 in picture i + 1.
        const ReldRect a = f.h.seamRects[i][0], b = f.h.seamRects[i][1];
        EXPECT_EQ(a.y, 0);
        EXPECT_EQ(a.x, kPictureWidth - kOverlap);
        EXPECT_EQ(a.width, kOverlap);
        EXPECT_EQ(a.height, kPictureHeight);
        EXPECT_EQ(b.x, 0);
        EXPECT_EQ(b.width, kOverlap);
    }
    // The weights add up to 256, so blurred sums are shifted right by 8.
    const uint8_t kernel[5] = {16, 64, 96, 64, 16};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(f.h.kernelFixed[k], kernel[k]) << k;
}

// Means 100 and 120 meet at 110: picture 0 up by 10, picture 1 down by 10.
TEST(RealTimeSideBySide, TwoPicturesMeetHalfWay) {
    // Both entry points must give the same result; the earlier form also returns 1 here, once per
    // evened joint.
    for (bool earlierForm : {false, true}) {
        Fusion f(2);
        Row row({100, 120});
        if (earlierForm)
            EXPECT_EQ(ProcessRongHE_BAD(&f.h, row.pointers.data(), true, false, false, 0), 1);
        else
            ProcessRongHE(&f.h, row.pointers.data(), true, false, false, 0);
        // The input pictures are corrected in place, not just the output.
        EXPECT_EQ(row.luma(0), 110) << earlierForm;
        EXPECT_EQ(row.luma(1), 110) << earlierForm;
        EXPECT_EQ(f.outLuma(0), 110);
        EXPECT_EQ(f.outLuma(1), 110);
    }
}

// After joint 0 is evened, picture 1 carries its correction into joint 1,
// and joint 1's correction moves pictures 0 and 1 together.
TEST(RealTimeSideBySide, JointOnesCorrectionIsCarriedOverPictureZero) {
    for (bool earlierForm : {false, true}) {
        // Joint 0 takes 100 and 120 to 110. Joint 1 then meets 110 and 140 at 125: picture 2 drops
        // 15, while pictures 0 and 1 both rise 15, ending at 125.
        Fusion f(3);
        Row row({100, 120, 140});
        if (earlierForm)
            EXPECT_EQ(ProcessRongHE_BAD(&f.h, row.pointers.data(), true, false, false, 0), 2);
        else
            ProcessRongHE(&f.h, row.pointers.data(), true, false, false, 0);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(row.luma(j), 125) << earlierForm << " picture " << j;
            EXPECT_EQ(f.outLuma(j), 125) << earlierForm << " picture " << j;
        }
    }
}

TEST(RealTimeSideBySide, ChromaIsEvenedOnlyWhenBothSwitchesAreOn) {
    struct Case {
        bool matchY, matchUV;
        int chroma0, luma0;
    };
    // Chroma 120 and 140 meet at 130 only when both switches are on. With luma matching off, luma
    // stays at 100.
    for (const Case c : {Case{true, true, 130, 110}, Case{true, false, 120, 110}, Case{false, true, 120, 100}}) {
        Fusion f(2);
        Row row({100, 120}, {120, 140});
        ProcessRongHE(&f.h, row.pointers.data(), c.matchY, c.matchUV, false, 0);
        EXPECT_EQ(row.luma(0), c.luma0) << c.matchY << c.matchUV;
        EXPECT_EQ(stitchtest::cbOf(row.frames[0].get()).at<uchar>(2, 2), c.chroma0) << c.matchY << c.matchUV;
    }
}

TEST(RealTimeSideBySide, OnePictureWithMatchingOnIsCopied) {
    // A single picture has no joint, so nothing is evened and the output is a plain copy.
    Fusion f(1);
    Row row({77});
    ProcessRongHE(&f.h, row.pointers.data(), true, true, true, 4);
    EXPECT_EQ(row.luma(0), 77);
    EXPECT_EQ(cv::norm(lumaOf(f.h.outFrame), lumaOf(row.frames[0].get()), cv::NORM_INF), 0);
    EXPECT_EQ(ProcessRongHE_BAD(&f.h, row.pointers.data(), true, true, false, 0), 0);
}

TEST(RealTimeSideBySide, JointsAreHardCutsWithoutBlurAndSoftWithIt) {
    for (bool blur : {false, true}) {
        Fusion f(2);
        Row row({0, 200});
        ProcessRongHE(&f.h, row.pointers.data(), false, false, blur, 4);
        // The kernel {16, 64, 96, 64, 16} across the step: the last column of
        // picture 0 takes 64 + 16 of 256 parts of 200, the first of picture
        // 1 takes 96 + 64 + 16 (the vertical pass changes nothing).
        EXPECT_EQ(f.outLuma(0, kPictureWidth - 1), blur ? (80 * 200 + 128) >> 8 : 0) << blur;
        // With blur, (80 * 200 + 128) >> 8 = 63 and (176 * 200 + 128) >> 8 = 138.
        EXPECT_EQ(f.outLuma(1, 0), blur ? (176 * 200 + 128) >> 8 : 200) << blur;
        // Away from the joint's blurred columns nothing changes.
        EXPECT_EQ(f.outLuma(0, kPictureWidth - 5), 0);
        EXPECT_EQ(f.outLuma(1, 4), 200);
    }
}

TEST(RealTimeSideBySide, CountsOutsideOneToSixteenLeaveTheRecordEmpty) {
    for (int count : {0, 17, -1}) {
        RongHE_ h;
        // The record is filled with a byte pattern, so the checks show that a refused
        // initialisation still clears count and both frame pointers.
        std::memset(&h, 0x5A, sizeof h);
        InitRongHE(&h, 17 * kPictureWidth, kPictureHeight, count, kOverlap);
        EXPECT_EQ(h.count, 0) << count;
        EXPECT_EQ(h.outFrame, nullptr);
        EXPECT_EQ(h.workFrame, nullptr);
        Row row({1, 2});
        ProcessRongHE(&h, row.pointers.data(), true, true, true, 4);
        // A refused record makes both process calls do nothing, and closing it is still allowed.
        EXPECT_EQ(ProcessRongHE_BAD(&h, row.pointers.data(), true, true, true, 4), 0);
        EXPECT_EQ(row.luma(0), 1);
        CloseRongHE(&h);
    }
}

TEST(RealTimeSideBySide, PicturesThatDoNotFitLeaveEverythingAlone) {
    Fusion f(2);
    Row row({100, 120});
    // A picture two columns narrower than the handle expects.
    FramePtr narrow(allocframe(kPictureWidth - 2, kPictureHeight, 1));
    frame_t* mixed[] = {row.pointers[0], narrow.get()};
    ProcessRongHE(&f.h, mixed, true, true, true, 4);
    frame_t* gap[] = {row.pointers[0], nullptr};
    ProcessRongHE(&f.h, gap, true, true, true, 4);
    ProcessRongHE(&f.h, nullptr, true, true, true, 4);
    EXPECT_EQ(row.luma(0), 100);
    // None of the bad calls wrote to the output, so it is still all zero.
    EXPECT_EQ(cv::countNonZero(lumaOf(f.h.outFrame)), 0);
}

}  // namespace
