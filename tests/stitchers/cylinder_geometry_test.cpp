// Geometry of the strip and ring panoramas: widths and seam points from the
// opens, the ring's width alignment and seam moves, the seam band, the
// content rectangle, and the refusals of the opens.
#include "stitchers/cylinder_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "stitcher_fixtures.h"
#include "stitchers/cylinder_panorama.h"
#include "stitchers/panorama_content.h"
#include "tables/interface_heads.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace stitchtest;

// Two pictures w wide, the second shifted by t columns: the overlap is
// w - t columns, b its half, a = t + b; the strip is w + t wide, rounded
// up to a multiple of 4.
struct StripCase {
    int width;
    int shift;
    int expectedA;
    int expectedB;
    int expectedWidth;
};

class CylinderPanoStripWidth : public testing::TestWithParam<StripCase> {};

TEST_P(CylinderPanoStripWidth, IsFirstWidthLessBPlusARoundedUpToFour) {
    const StripCase c = GetParam();
    FrameList pictures;
    pictures.add(flatFrame(c.width, 64, 90));
    pictures.add(flatFrame(c.width, 64, 90));
    std::vector<double> matrices = matrixBlock({translation(-c.shift)});
    const StripPtr pano(InintCyclinderPanoramaHANDLE(pictures.first(), 2, matrices.data()));
    ASSERT_NE(pano, nullptr);
    EXPECT_EQ(pano->count, 2);
    EXPECT_EQ(pano->colorMatch, 1);
    EXPECT_EQ(pano->clipPending, 1);
    EXPECT_EQ(seamEnd(pano->trans[0]), c.expectedA);
    EXPECT_EQ(seamStart(pano->trans[0]), c.expectedB);
    EXPECT_EQ(pano->outWidth, c.expectedWidth);
    EXPECT_EQ(pano->outHeight, 64);
    EXPECT_EQ(pano->outWidth % 4, 0);
}

INSTANTIATE_TEST_SUITE_P(CylinderPano, CylinderPanoStripWidth,
                         testing::Values(StripCase{200, 130, 165, 35, 332}, StripCase{200, 131, 165, 34, 332},
                                         StripCase{160, 100, 130, 30, 260}, StripCase{256, 128, 192, 64, 384}));

// The ring's width alignment: remainder r of the seam sum moves the first
// two seam ends as the table says.
struct AlignmentCase {
    int remainder;
    int moveA0;
    int moveA1;
    int widthChange;
};

class CylinderPanoRingAlignment : public testing::TestWithParam<AlignmentCase> {};

TEST_P(CylinderPanoRingAlignment, MovesTheFirstSeamEnds) {
    const AlignmentCase c = GetParam();
    std::vector<perspectiveTrans_t> elements(3);
    for (perspectiveTrans_t& e : elements) {
        e.seams[0][0] = 150;
        e.seams[1][0] = 30;
    }
    elements[2].seams[0][0] += c.remainder;
    const int sum = ringSeamSum(elements.data(), 3);
    ASSERT_EQ(sum, 360 + c.remainder);
    const int width = alignRingWidth(elements.data(), 3, sum);
    EXPECT_EQ(width, sum + c.widthChange);
    EXPECT_EQ(width % 8, 0);
    EXPECT_EQ(elements[0].seams[0][0], 150 + c.moveA0);
    EXPECT_EQ(elements[1].seams[0][0], 150 + c.moveA1);
    EXPECT_EQ(elements[2].seams[0][0], 150 + c.remainder);
    EXPECT_EQ(ringSeamSum(elements.data(), 3), width) << "the moved seams give the new width";
}

INSTANTIATE_TEST_SUITE_P(CylinderPano, CylinderPanoRingAlignment,
                         testing::Values(AlignmentCase{0, 0, 0, 0}, AlignmentCase{1, -1, 0, -1},
                                         AlignmentCase{2, -2, 0, -2}, AlignmentCase{3, -2, -1, -3},
                                         AlignmentCase{4, -2, -2, -4}, AlignmentCase{5, 2, 1, 3},
                                         AlignmentCase{6, 2, 0, 2}, AlignmentCase{7, 1, 0, 1}));

// Two flat pictures joined by the linear blend: the output goes from the
// first picture's level to the second's inside the 48 columns of the seam
// band, which starts 24 columns before the seam end a.
TEST(CylinderPanoGeometry, SeamBandsAre48Columns) {
    FrameList pictures;
    pictures.add(flatFrame(200, 64, 40));
    pictures.add(flatFrame(200, 64, 200));
    std::vector<double> matrices = matrixBlock({translation(-100)});
    const StripPtr pano(InintCyclinderPanoramaHANDLE(pictures.first(), 2, matrices.data()));
    ASSERT_NE(pano, nullptr);
    pano->colorMatch = 0;
    FramePtr out = flatFrame(pano->outWidth, pano->outHeight, 0);
    CycpanoramaProcess_color_std(pano.get(), pictures.first(), out.get(), 0);
    const int bandStart = seamEnd(pano->trans[0]) - 24;
    const cv::Mat row = lumaOf(out.get()).row(32);
    std::vector<int> blended;
    for (int x = 0; x < pano->outWidth; ++x) {
        const int v = row.at<uint8_t>(x);
        if (v != 40 && v != 200) blended.push_back(x);
        if (x < bandStart) EXPECT_EQ(v, 40) << x;
        if (x >= bandStart + 48) EXPECT_EQ(v, 200) << x;
    }
    ASSERT_FALSE(blended.empty());
    EXPECT_GE(blended.front(), bandStart);
    EXPECT_LT(blended.back(), bandStart + 48);
    EXPECT_GE(blended.back() - blended.front() + 1, 46) << "the ramp spans the band";
}

// A ring of two elements over 200 x 30 composed tables; element 0 has
// columns without source in [firstMissing, endMissing).
struct SeamMoveCase {
    const char* name;
    int firstMissing;
    int endMissing;
    int expectedA;
    int expectedB;
};

class CylinderPanoRingSeams : public testing::TestWithParam<SeamMoveCase> {
protected:
    static constexpr int kWidth = 200, kHeight = 30;
    std::vector<uint16_t> tables[2];
    perspectiveTrans_t elements[2] = {};

    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            tables[i].assign(static_cast<size_t>(kWidth) * kHeight * 2, 7);
            perspectiveTrans_t& e = elements[i];
            e.composedWidth = kWidth;
            e.composedHeight = kHeight;
            e.composedCoordinates = tables[i].data();
            e.seams[0][0] = 130;
            e.seams[1][0] = 40;
        }
    }
    void markMissing(int element, int firstColumn, int endColumn) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = firstColumn; x < endColumn; ++x)
                tables[element][(static_cast<size_t>(y) * kWidth + x) * 2] = 0xFFFF;
    }
};

TEST_P(CylinderPanoRingSeams, MoveAsFarAsNeededWithinHalfOfB) {
    const SeamMoveCase c = GetParam();
    markMissing(0, c.firstMissing, c.endMissing);
    placeRingSeams(elements, 2, kHeight);
    EXPECT_EQ(seamEnd(elements[0]), c.expectedA);
    EXPECT_EQ(seamStart(elements[0]), c.expectedB);
    // The second seam tests element 0 at b +- 24 = 16 and 64 only.
    EXPECT_EQ(seamEnd(elements[1]), 130);
    EXPECT_EQ(seamStart(elements[1]), 40);
}

INSTANTIATE_TEST_SUITE_P(
    CylinderPano, CylinderPanoRingSeams,
    testing::Values(SeamMoveCase{"Clear", 0, 0, 130, 40},                             // nothing missing: the seam stays
                    SeamMoveCase{"FarFromTheBandEdges", 160, 170, 130, 40},           // a + 24 = 154 is clear
                    SeamMoveCase{"OneStep", 152, 158, 126, 36},                       // a + 24 = 154 blocked, 150 clear
                    SeamMoveCase{"TwoSteps", 150, 158, 122, 32},                      // 154 and 150 blocked
                    SeamMoveCase{"RightwardsWhenTheLeftIsWorse", 100, 107, 134, 44},  // a - 24 = 106 blocked
                    SeamMoveCase{"PastHalfOfBStays", 100, 158, 130, 40}),             // both sides blocked far
    [](const testing::TestParamInfo<SeamMoveCase>& info) { return std::string(info.param.name); });

TEST(CylinderPanoGeometry, ColumnJudgeCountsRowsWithoutSource) {
    std::vector<uint16_t> table(10 * 20 * 2, 3);
    perspectiveTrans_t e{};
    e.composedWidth = 10;
    e.composedHeight = 20;
    e.composedCoordinates = table.data();
    for (int y : {2, 5, 9}) table[(y * 10 + 4) * 2] = 0xFFFF;
    int count = -1;
    EXPECT_TRUE(VR_judge_a_columnIsOk(&count, 4, 0, 19, &e));
    EXPECT_EQ(count, 3);
    table[(12 * 10 + 4) * 2] = 0xFFFF;
    EXPECT_FALSE(VR_judge_a_columnIsOk(&count, 4, 0, 19, &e));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(VR_judge_a_columnIsOk(&count, 4, 0, 11, &e)) << "row 12 is outside the rows asked for";
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(VR_judge_a_columnIsOk(&count, 10, 0, 19, &e)) << "a column outside the table has no source";
    EXPECT_EQ(count, 20);
    EXPECT_TRUE(VR_judge_a_columnIsOk(nullptr, 3, 0, 19, &e));
}

// ---- Content rectangle -----------------------------------------------------

// An 80 x 30 luma plane of background 0 with content (values 1..250) in
// the given columns and rows, and in one column the first rows set back to
// background.
struct ClipCase {
    const char* name;
    int firstColumn, endColumn, firstRow, endRow;
    int markedColumn;  // column whose rows 0 .. markedRows - 1 are background
    int markedRows;
    ReldRect expected;  // (top, left, columns, rows)
};

class CylinderPanoClip : public testing::TestWithParam<ClipCase> {};

TEST_P(CylinderPanoClip, FindsTheContent) {
    const ClipCase c = GetParam();
    FramePtr f = flatFrame(80, 30, 0);
    cv::Mat luma = lumaOf(f.get());
    for (int y = c.firstRow; y < c.endRow; ++y)
        for (int x = c.firstColumn; x < c.endColumn; ++x)
            luma.at<uint8_t>(y, x) = static_cast<uint8_t>(1 + (x * 7 + y * 3) % 250);
    for (int y = 0; y < c.markedRows; ++y) luma.at<uint8_t>(y, c.markedColumn) = 0;
    const ReldRect r = ClipImageReld(f.get());
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(CylinderPano, CylinderPanoClip,
                         testing::Values(
                             // A framed picture: left 10, right 69, rows 3 .. 26.
                             ClipCase{"Framed", 10, 70, 3, 27, 0, 0, {3, 10, 60, 24}},
                             // Only row 0 is background: column 0 is content already.
                             ClipCase{"FirstColumnIsContent", 0, 80, 1, 30, 0, 0, {1, 0, 80, 29}},
                             // Columns hold 8 background rows of 30; column 10 one more, exactly
                             // 0.3 x 30: still border, so the content starts at column 11.
                             ClipCase{"ExactlyThreeTenthsIsBorder", 10, 70, 8, 30, 10, 9, {8, 11, 59, 22}},
                             // Column 20 starts its content at row 12, the others at row 3: the
                             // top is the largest first content row over the probed columns.
                             ClipCase{"TopIsTheLowestFirstRow", 10, 70, 3, 27, 20, 12, {12, 10, 60, 15}},
                             // No content at all: the whole frame.
                             ClipCase{"NoContent", 0, 0, 0, 0, 0, 0, {0, 0, 80, 30}}),
                         [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(CylinderPanoGeometry, ClipOfANarrowOrMissingFrameIsEmpty) {
    FramePtr narrow = flatFrame(4, 8, 10);
    const ReldRect r = ClipImageReld(narrow.get());
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(ClipImageReld(nullptr).width, 0);
}

// ---- Refusals of the opens -------------------------------------------------

TEST(CylinderPanoOpen, CountsOutsideOneToSixteenAreRefused) {
    FrameList pictures;
    for (int i = 0; i < 17; ++i) pictures.add(flatFrame(128, 32, 60));
    std::vector<double> matrices = matrixBlock(std::vector<Matrix>(17, translation(-64)));
    for (int n : {0, -1, 17}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(InintCyclinderPanoramaHANDLE(pictures.first(), n, matrices.data()), nullptr);
        EXPECT_EQ(Inint_360_CyclinderPanoramaHANDLE(pictures.first(), 128, 32, n, matrices.data(), nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(Inint_360_CyclinderPanoramaHANDLE(nullptr, 128, 32, n, matrices.data(), nullptr, nullptr), nullptr);
    }
    EXPECT_NE(StripPtr(InintCyclinderPanoramaHANDLE(pictures.first(), 16, matrices.data())), nullptr);
    EXPECT_NE(RingPtr(Inint_360_CyclinderPanoramaHANDLE(nullptr, 128, 32, 16, matrices.data(), nullptr, nullptr)),
              nullptr);
}

TEST(CylinderPanoOpen, BadPicturesAndMatricesAreRefused) {
    std::vector<double> matrices = matrixBlock({translation(-64), translation(-64)});
    EXPECT_EQ(InintCyclinderPanoramaHANDLE(nullptr, 2, matrices.data()), nullptr);
    FrameList one;
    one.add(flatFrame(128, 32, 60));
    EXPECT_EQ(InintCyclinderPanoramaHANDLE(one.first(), 2, matrices.data()), nullptr) << "list shorter than n";
    FrameList odd;
    odd.add(flatFrame(127, 32, 60));
    odd.add(flatFrame(127, 32, 60));
    EXPECT_EQ(InintCyclinderPanoramaHANDLE(odd.first(), 2, matrices.data()), nullptr) << "odd width";
    FrameList two;
    two.add(flatFrame(128, 32, 60));
    two.add(flatFrame(128, 32, 60));
    std::vector<double> singular(18, 0.0);
    EXPECT_EQ(InintCyclinderPanoramaHANDLE(two.first(), 2, singular.data()), nullptr);
    EXPECT_EQ(Inint_360_CyclinderPanoramaHANDLE(two.first(), 128, 32, 2, singular.data(), nullptr, nullptr), nullptr);
    EXPECT_EQ(Inint_360_CyclinderPanoramaHANDLE(two.first(), 64, 32, 2, matrices.data(), nullptr, nullptr), nullptr)
        << "pictures of another size than the ring's";
    CloseCyclinderPanoramaHANDLE(nullptr);
    Close_360_CyclinderPanoramaHANDLE(nullptr);
}

TEST(CylinderPanoOpen, RingWithoutPicturesHasTablesButNoBands) {
    std::vector<double> matrices = matrixBlock(std::vector<Matrix>(4, translation(-100)));
    const RingPtr pano(Inint_360_CyclinderPanoramaHANDLE(nullptr, 160, 40, 4, matrices.data(), nullptr, nullptr));
    ASSERT_NE(pano, nullptr);
    EXPECT_EQ(pano->bandPair, nullptr);
    EXPECT_EQ(pano->warped, nullptr);
    EXPECT_EQ(pano->outWidth, 400);
    EXPECT_EQ(pano->outHeight, 40);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seamStart(pano->trans[i]), 30);
        EXPECT_EQ(seamEnd(pano->trans[i]), 130);
        EXPECT_EQ(pano->trans[i].next, i < 3 ? &pano->trans[i + 1] : nullptr);
    }
}

TEST(CylinderPanoOpen, RingSeamsReachTheHeadAtTheirPlaces) {
    // Shifts of 90 .. 120 columns give every element its own seam points.
    std::vector<Matrix> m;
    for (int i = 0; i < 4; ++i) m.push_back(translation(-90 - 10 * i));
    std::vector<double> matrices = matrixBlock(m);
    const RingPtr pano(Inint_360_CyclinderPanoramaHANDLE(nullptr, 160, 40, 4, matrices.data(), nullptr, nullptr));
    ASSERT_NE(pano, nullptr);
    pwtest::TempDir dir;
    ASSERT_EQ(write_interFaceCyc_360(dir.folder().c_str(), pano.get()), 0);
    std::ifstream in(dir.file("IF.if"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kCylinderHeadBytes));
    const auto intAt = [&](size_t offset) {
        int32_t v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    };
    EXPECT_EQ(intAt(0), 4);
    EXPECT_EQ(intAt(4), pano->outWidth);
    EXPECT_EQ(intAt(8), 40);
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(intAt(12 + 8 * j), seamEnd(pano->trans[j]));
        EXPECT_EQ(intAt(16 + 8 * j), seamStart(pano->trans[j]));
        EXPECT_EQ(seamStart(pano->trans[j]), (160 - 90 - 10 * j) / 2);
    }
    EXPECT_EQ(intAt(12 + 8 * 4), 0) << "unused pairs are zero";
}

}  // namespace
