// The common fusion buffer of the lens-row seams and its lens-row process:
// the tables it builds, a seam fused between identical neighbours and one
// too close to the picture edge, the process against the synthetic rig's
// panorama, colour gains, rebuilds, and the waves against a serial run.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "lens_row_record_fixture.h"
#include "pipeline360/pipeline360_api.h"
#include "stitchers/realtime_rgb_handles.h"
#include "tables/chart_colour_remap.h"
#include "tables/stitch_handles.h"

namespace {

// A buffer built for a handle of `lenses` lens pictures of width x height.
class BuiltBuffer {
public:
    // The head width is the sum of the lens widths, and each chart's output size is one lens
    // picture; InitGongRH sizes the buffer from these fields, so they are set before it runs.
    BuiltBuffer(int lenses, int width, int height, int halfOverlap, int shift)
        : handle_(std::make_unique<_interface_rgb_bilinear>()) {
        handle_->head.count = lenses;
        handle_->head.height = height;
        handle_->head.width = width * lenses;
        for (int i = 0; i < lenses; ++i) {
            handle_->charts[i].width_out = width;
            handle_->charts[i].height_out = height;
        }
        InitGongRH(handle_.get(), halfOverlap, shift, &handle_->gongRH);
    }
    // The destructor body runs before handle_ is destroyed, so the buffer's tables are released
    // while the handle that holds them still exists.
    ~BuiltBuffer() { ReleaseGongRH(&handle_->gongRH); }

    // Points into the handle, so it stays valid only as long as this BuiltBuffer lives.
    _gong_zi_rh* g() { return &handle_->gongRH; }
    // Lens picture i as a matrix over the buffer's memory.
    cv::Mat lens(int i) { return cv::Mat(g()->camH, g()->camW, CV_8UC3, g()->pCamRGB[i]); }
    // Wraps the common picture's memory without copying it, so whatever a reconstruction writes
    // there shows through this matrix.
    cv::Mat commonA() { return cv::Mat(g()->gongH, g()->gongW, CV_8UC3, g()->pGongImgA); }

private:
    std::unique_ptr<_interface_rgb_bilinear> handle_;
};

// With a half overlap of 16 and a shift of 8, the common picture is 2 × (16 + 8) = 48 columns
// wide. Each band row ramps up over its first 84 columns and down over its last 84, and holds 128
// in between.
TEST(CommonFusionBufferTables, BandWidthAndFeatherOfAThousandRows) {
    BuiltBuffer b(1, 2000, 1000, 16, 8);
    const _gong_zi_rh& g = *b.g();
    ASSERT_EQ(g.bandW, 888);
    ASSERT_EQ(g.bandH, 1000);
    EXPECT_EQ(g.gongW, 48);
    EXPECT_EQ(g.gongH, 1000);
    std::vector<uint8_t> expected(888, 128);
    // The integer ramp runs j × 128 / 83, so it goes from 0 at the edge to 128 at j = 83. For
    // example, j = 2 gives 256 / 83 = 3.
    for (int j = 0; j < 84; ++j) expected[j] = expected[887 - j] = static_cast<uint8_t>(j * 128 / 83);
    EXPECT_EQ(expected[1], 1);
    EXPECT_EQ(expected[2], 3);
    for (int r = 0; r < g.bandH; ++r) {
        const std::vector<uint8_t> row(g.pBandWeight + r * g.bandW, g.pBandWeight + (r + 1) * g.bandW);
        ASSERT_EQ(row, expected) << "row " << r;
    }
}

// The index table stores column offsets from the middle column, paired with absolute rows. Every
// cell must resolve to a pixel inside the lens picture.
TEST(CommonFusionBufferTables, CommonCellsLandInsideTheLensPicture) {
    BuiltBuffer b(1, 2000, 1000, 16, 8);
    const _gong_zi_rh& g = *b.g();
    // The table is centred on its mean, which lies at the picture's middle
    // column: the common picture is symmetric about the seam meridian.
    double sum = 0;
    const int cells = g.gongW * g.gongH;
    for (int i = 0; i < cells; ++i) sum += g.pGongIdx[2 * i];
    EXPECT_NEAR(sum / cells, 0.0, 1.0);
    // The offsets are relative to (camW - 1) / 2. For a picture 2000 columns wide this is 999.
    const int mean = (g.camW - 1) / 2;
    for (int i = 0; i < cells; ++i) {
        const int x = g.pGongIdx[2 * i] + mean, y = g.pGongIdx[2 * i + 1];
        ASSERT_GE(x, 0) << i;
        ASSERT_LT(x, g.camW) << i;
        ASSERT_GE(y, 0) << i;
        ASSERT_LT(y, g.camH) << i;
        // The fractional parts stay below 128, the scale on which 128 is a whole pixel, as in the
        // >> 7 blends below.
        ASSERT_LT(g.pGongCoeff[2 * i], 128);
        ASSERT_LT(g.pGongCoeff[2 * i + 1], 128);
    }
}

// Each pixel stores its own column in channel 0 and its row in channel 1, so any sample names the
// spot it came from. A shift far beyond either side must clamp every cell to column 30 or 168 and
// keep its row within 30..68.
TEST(CommonFusionBufferTables, CellOutsideTheLensSamplesTheInnerFrame) {
    BuiltBuffer b(1, 200, 100, 8, 4);
    _gong_zi_rh& g = *b.g();
    cv::Mat lens = b.lens(0);
    for (int y = 0; y < lens.rows; ++y)
        for (int x = 0; x < lens.cols; ++x) lens.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 77);
    struct Case {
        int xShift;
        int column;
    };
    for (const Case c : {Case{-100000, 30}, Case{100000, 200 - 32}}) {
        Reconstructor_gongRH_img(0, c.xShift, 0, &g);
        const cv::Mat a = b.commonA();
        for (int i = 0; i < g.gongW * g.gongH; ++i) {
            const int row = std::min(std::max<int>(g.pGongIdx[2 * i + 1], 30), 100 - 32);
            const cv::Vec3b v = a.at<cv::Vec3b>(i / g.gongW, i % g.gongW);
            ASSERT_EQ(v, cv::Vec3b(c.column, row, 77)) << "shift " << c.xShift << " cell " << i;
        }
    }
}

// The destination starts as kUntouched and the common picture as a flat 200. Cells whose band
// index is 65535 must keep kUntouched. Every other cell blends the two by its weight out of 128:
// weight 0 keeps the destination and weight 128 gives 200. The two counts prove that both kinds of
// cell occur.
TEST(CommonFusionBufferTables, BandCellOutsideTheCommonPictureLeavesTheLensPicture) {
    BuiltBuffer b(1, 200, 100, 8, 4);
    _gong_zi_rh& g = *b.g();
    cv::Mat dst(g.bandH, g.bandW, CV_8UC3, cv::Scalar::all(kUntouched));
    cv::Mat src(g.gongH, g.gongW, CV_8UC3, cv::Scalar::all(200));
    Reconstructor_jw_from_RHPic(dst.data, static_cast<int>(dst.step), {0, 0, g.bandW, g.bandH}, &g,
                                {0, 0, g.bandW, g.bandH}, src.data, static_cast<int>(src.step));
    int outside = 0, inside = 0;
    for (int i = 0; i < g.bandW * g.bandH; ++i) {
        const int w = g.pBandWeight[i];
        const uint8_t want = g.pBandIdx[2 * i] == 65535 ? kUntouched : (kUntouched * (128 - w) + 200 * w) >> 7;
        (g.pBandIdx[2 * i] == 65535 ? outside : inside) += 1;
        ASSERT_EQ(dst.at<cv::Vec3b>(i / g.bandW, i % g.bandW), cv::Vec3b(want, want, want)) << i;
    }
    EXPECT_GT(outside, 0);
    EXPECT_GT(inside, 0);
}

// A half overlap of 40000 leaves the common picture with no columns and no index table. A negative
// half overlap leaves even the lens pictures unallocated.
TEST(CommonFusionBufferTables, SizesTheTablesCannotHoldLeaveTheBufferZeroed) {
    BuiltBuffer wide(1, 200, 100, 40000, 0);
    EXPECT_EQ(wide.g()->gongW, 0);
    EXPECT_EQ(wide.g()->pGongIdx, nullptr);
    BuiltBuffer negative(1, 200, 100, -4, 2);
    EXPECT_EQ(negative.g()->pCamRGB[0], nullptr);
}

// A smooth picture: gentle gradients in every channel.
void paintSmooth(cv::Mat m) {
    // Channel 0 rises one level every 4 columns and channel 1 every 4 rows. At 240 columns the top
    // value is 40 + 59 = 99, so nothing overflows a byte.
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(40 + x / 4, 60 + y / 4, 120);
}

/* The rows away from the poles: near them the lens picture's rows close in
 * on one point of the sphere, and the common picture, sampled in a turned
 * frame, resolves them coarser than the lens picture does. */

TEST(CommonFusionBufferSeam, IdenticalNeighboursStayWithinOneLevel) {
    // Both lenses hold the same picture and the seam falls on column 120 in each. Fusing them must
    // move no pixel away from the poles by more than one level, so the single clone of lens 0
    // serves as the reference for both.
    BuiltBuffer b(2, 240, 96, 8, 4);
    paintSmooth(b.lens(0));
    paintSmooth(b.lens(1));
    const cv::Mat before = b.lens(0).clone();
    Gong_rh_do(0, 1, 120, 120, b.g());
    const cv::Range rows = awayFromPoles(96);
    EXPECT_LE(maxDifference(b.lens(0).rowRange(rows), before.rowRange(rows)), 1);
    EXPECT_LE(maxDifference(b.lens(1).rowRange(rows), before.rowRange(rows)), 1);
}

// half is half the band width. The cases place one seam one column too near the left edge or the
// right edge, or far outside the picture. Every case must leave both flat pictures exactly as
// painted, which is also why they are painted only once.
TEST(CommonFusionBufferSeam, SeamTooCloseToTheEdgeIsSkipped) {
    BuiltBuffer b(2, 240, 96, 8, 4);
    const int half = b.g()->bandW / 2;
    b.lens(0).setTo(cv::Scalar(10, 20, 30));
    b.lens(1).setTo(cv::Scalar(200, 150, 100));
    struct Case {
        int xLeft, xRight;
    };
    for (const Case c : {Case{half - 1, 120}, Case{120, 240 - 2 - (half - 1)}, Case{-5000, 120}, Case{120, 1 << 30}}) {
        Gong_rh_do(0, 1, c.xLeft, c.xRight, b.g());
        const cv::Mat expected0(96, 240, CV_8UC3, cv::Scalar(10, 20, 30));
        const cv::Mat expected1(96, 240, CV_8UC3, cv::Scalar(200, 150, 100));
        EXPECT_EQ(maxDifference(b.lens(0), expected0), 0) << c.xLeft << " " << c.xRight;
        EXPECT_EQ(maxDifference(b.lens(1), expected1), 0) << c.xLeft << " " << c.xRight;
    }
}

// These are the defaults for the process runs. As the first table test shows, they give a common
// picture 48 columns wide.
constexpr int kHalfOverlap = 16;
constexpr int kShift = 8;

// Four lenses of 144-column charts on a 384 x 192 panorama.
pwtest::SyntheticRig fourLensRig() { return overlappingRing(4, 96, 192); }

// Each call writes into a fresh blank output. The buffer built by the process stays in the record
// between calls, which lets the rebuild test compare table pointers.
cv::Mat runCommonBuffer(RigRecord& record, unsigned char colourOn, int halfOverlap = kHalfOverlap, int shift = kShift) {
    cv::Mat out = record.blankOutput();
    Proc_A360_OpticalF_GongRH(record.record(), record.pictures(), record.strides(), out.data,
                              static_cast<int>(out.step), colourOn, 0, halfOverlap, shift, nullptr, 0);
    return out;
}

// Each term is one lens's cut: from the previous seam's seamB, wrapping from seam 0 to the last
// seam, up to this seam's seamA.
int outputWidth(const pwtest::SyntheticRig& rig) {
    int width = 0;
    const auto& seams = rig.head.seams;
    for (size_t i = 0; i < seams.size(); ++i)
        width += seams[i].seamA - seams[(i + seams.size() - 1) % seams.size()].seamB;
    return width;
}

// rig_ is declared before record_ and so is initialised first, which record_'s construction from
// it needs. TearDown frees the buffer that the process runs built.
class CommonFusionBufferProcess : public ::testing::Test {
protected:
    void TearDown() override { ReleaseGongRH(&record_->record()->gongRH); }
    pwtest::SyntheticRig rig_ = fourLensRig();
    std::unique_ptr<RigRecord> record_ = std::make_unique<RigRecord>(rig_);
};

// Columns of the cuts' middles, where no seam band writes away from the poles.
constexpr int kAwayFromSeams = 36;

// Output columns farther than `distance` from every seam (lens cut boundary).
cv::Mat columnsAwayFromSeams(const pwtest::SyntheticRig& rig, int distance) {
    // Starting from all 255, the mask zeroes the columns boundary - distance through boundary +
    // distance - 1 at each cut boundary. The index wraps modulo the width, so the boundary at the
    // full width clears columns on both ends.
    cv::Mat keep(1, rig.head.width, CV_8U, cv::Scalar(255));
    int boundary = 0;
    const auto& seams = rig.head.seams;
    for (size_t i = 0; i < seams.size(); ++i) {
        boundary += seams[i].seamA - seams[(i + seams.size() - 1) % seams.size()].seamB;
        for (int k = -distance; k < distance; ++k) keep.at<uint8_t>(0, (boundary + k + keep.cols) % keep.cols) = 0;
    }
    return keep;
}

TEST_F(CommonFusionBufferProcess, ReproducesThePanoramaBetweenTheSeams) {
    const cv::Mat out = runCommonBuffer(*record_, 0);
    // The cuts must fill the output exactly, or the output columns would not line up with the
    // truth.
    ASSERT_EQ(outputWidth(rig_), rig_.head.width);
    const cv::Range rows = awayFromPoles(out.rows);
    cv::Mat difference;
    cv::absdiff(out.rowRange(rows), truthFromWrapSeam(rig_).rowRange(rows), difference);
    // Away from the seams the lenses are copied as remapped.
    const cv::Mat keep = columnsAwayFromSeams(rig_, kAwayFromSeams);
    // This guarantees the column loop below checks at least one column.
    ASSERT_GT(cv::countNonZero(keep), 0);
    for (int c = 0; c < out.cols; ++c)
        if (keep.at<uint8_t>(0, c) != 0)
            ASSERT_LE(maxDifference(difference.col(c), cv::Mat::zeros(rows.size(), 1, CV_8UC3)), 2) << c;
    // At the seams both sides are resampled twice and fused by flow: the
    // scene's sharp edges soften, the panorama stays in place.
    const cv::Scalar mean = cv::mean(difference);
    // Across the whole picture, seams included, the mean difference per channel must stay below 2.
    for (int c = 0; c < 3; ++c) EXPECT_LT(mean[c], 2.0) << "channel " << c;
}

// The middle of lens i's cut in the output, rows away from the poles.
cv::Mat cutMiddle(const pwtest::SyntheticRig& rig, const cv::Mat& picture, int lens) {
    // first is the output column where lens `lens`'s cut begins. The region returned is a view of
    // the picture, inset by kAwayFromSeams at each end of that cut.
    int first = 0;
    const auto& seams = rig.head.seams;
    const auto cutWidth = [&](size_t i) { return seams[i].seamA - seams[(i + seams.size() - 1) % seams.size()].seamB; };
    for (int i = 0; i < lens; ++i) first += cutWidth(i);
    return picture(awayFromPoles(picture.rows),
                   cv::Range(first + kAwayFromSeams, first + cutWidth(lens) - kAwayFromSeams));
}

TEST_F(CommonFusionBufferProcess, ColourOffLeavesGainsAndTablesAtIdentity) {
    // A table entry is spoiled first, so the check below proves the run resets every row to the
    // identity.
    Global_YanseYS_2Tou_bilinear[0][10] = 99;
    cv::multiply(rig_.lensPictures[1], cv::Scalar::all(0.8), rig_.lensPictures[1]);
    const cv::Mat out = runCommonBuffer(*record_, 0);
    for (int row = 0; row < kColourTableRows; ++row)
        for (int v = 0; v < 256; ++v) ASSERT_EQ(Global_YanseYS_2Tou_bilinear[row][v], v);
    const cv::Mat truth = truthFromWrapSeam(rig_);
    EXPECT_LE(maxDifference(cutMiddle(rig_, out, 0), cutMiddle(rig_, truth, 0)), 2);
    // Lens 1 stays as dark as its picture.
    const cv::Scalar outMean = cv::mean(cutMiddle(rig_, out, 1)), truthMean = cv::mean(cutMiddle(rig_, truth, 1));
    // With colour off, lens 1 keeps its 0.8 darkening to within 0.02.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(outMean[c] / truthMean[c], 0.8, 0.02) << "channel " << c;
}

// With colour on, lens 0 must still match the truth, while lens 1 is brightened by more than 5%
// with the same factor in all three channels.
TEST_F(CommonFusionBufferProcess, ColourOnKeepsLensZeroAndGivesOneGainPerLens) {
    cv::multiply(rig_.lensPictures[1], cv::Scalar::all(0.8), rig_.lensPictures[1]);
    const cv::Mat out = runCommonBuffer(*record_, 1);
    const cv::Mat truth = truthFromWrapSeam(rig_);
    EXPECT_LE(maxDifference(cutMiddle(rig_, out, 0), cutMiddle(rig_, truth, 0)), 2);
    // Lens 1: brightened by one factor on all three channels.
    const cv::Scalar outMean = cv::mean(cutMiddle(rig_, out, 1));
    const cv::Scalar darkMean = cv::mean(cutMiddle(rig_, truth, 1)) * 0.8;
    const double gain = outMean[0] / darkMean[0];
    EXPECT_GT(gain, 1.05);
    for (int c = 1; c < 3; ++c) EXPECT_NEAR(outMean[c] / darkMean[c], gain, 0.02) << "channel " << c;
}

/* Two lenses, lens 1 darkened differently per channel: the gains of each
 * channel bring both lenses to the seam's average, so both cuts show the
 * truth at the same brightness in every channel (one luma gain per lens
 * could not do that). */
TEST(CommonFusionBufferTwoLenses, ColourOnEvensOutEachChannel) {
    // Lens 1 is darkened by a different factor in each channel, so a single gain could not match
    // both lenses.
    pwtest::SyntheticRig rig = overlappingRing(2, 96, 192);
    cv::multiply(rig.lensPictures[1], cv::Scalar(0.9, 0.8, 0.7), rig.lensPictures[1]);
    RigRecord record(rig);
    const cv::Mat out = runCommonBuffer(record, 1);
    // This test has no fixture, so it releases the buffer itself.
    ReleaseGongRH(&record.record()->gongRH);
    const cv::Mat truth = truthFromWrapSeam(rig);
    const cv::Scalar out0 = cv::mean(cutMiddle(rig, out, 0)), truth0 = cv::mean(cutMiddle(rig, truth, 0));
    const cv::Scalar out1 = cv::mean(cutMiddle(rig, out, 1)), truth1 = cv::mean(cutMiddle(rig, truth, 1));
    // For every channel, lens 1's ratio to the truth must equal lens 0's ratio.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out1[c] / truth1[c], out0[c] / truth0[c], 0.02) << "channel " << c;
}

// Swapping 16 and 8 keeps the sum at 24, so the tables and the stored half overlap and shift are
// kept. Changing to 16 and 4 gives a sum of 20: the tables are rebuilt 40 columns wide and the new
// values are stored.
TEST_F(CommonFusionBufferProcess, TablesAreRebuiltOnlyWhenTheWidthSumChanges) {
    runCommonBuffer(*record_, 0, 16, 8);
    const _gong_zi_rh& g = record_->record()->gongRH;
    const int16_t* tables = g.pGongIdx;
    runCommonBuffer(*record_, 0, 8, 16);  // swapped: same sum
    EXPECT_EQ(g.pGongIdx, tables);
    EXPECT_EQ(g.halfOverlap, 16);
    EXPECT_EQ(g.shift, 8);
    runCommonBuffer(*record_, 0, 16, 4);
    EXPECT_EQ(g.gongW, 40);
    EXPECT_EQ(g.halfOverlap, 16);
    EXPECT_EQ(g.shift, 4);
}

// Without a buildable buffer, the cuts are joined with no fusion and still match the truth to
// within one level.
TEST_F(CommonFusionBufferProcess, UnbuildableBufferJoinsTheCutsUnfused) {
    const cv::Mat out = runCommonBuffer(*record_, 0, 40000, 0);
    EXPECT_EQ(record_->record()->gongRH.pGongIdx, nullptr);
    EXPECT_LE(maxDifference(out, truthFromWrapSeam(rig_)), 1);
}

// Each mismatch is undone before the next one is set, so each run has a single cause: a chart
// width that differs from the others, a head height one row short, or a handle no longer marked
// open.
TEST_F(CommonFusionBufferProcess, MismatchedChartsLeaveTheOutputUntouched) {
    _interface_rgb_bilinear* h = record_->record();
    h->charts[2].width_out -= 2;
    EXPECT_TRUE(untouched(runCommonBuffer(*record_, 1)));
    h->charts[2].width_out += 2;
    h->head.height -= 1;
    EXPECT_TRUE(untouched(runCommonBuffer(*record_, 1)));
    h->head.height += 1;
    h->opened = 0;
    EXPECT_TRUE(untouched(runCommonBuffer(*record_, 1)));
}

// The threaded run first builds the buffer. The serial run then reuses the buffer's lens pictures:
// it remaps every lens at unit gains, fuses every seam i between lens i and lens i + 1, and copies
// each cut into place. Both results must agree to the bit.
TEST_F(CommonFusionBufferProcess, WavesMatchTheLensesRunOneAfterAnother) {
    const cv::Mat threaded = runCommonBuffer(*record_, 0);
    _interface_rgb_bilinear* h = record_->record();
    _gong_zi_rh& g = h->gongRH;
    const int lenses = h->head.count, width = h->charts[0].width_out, rows = h->head.height;
    for (int i = 0; i < lenses; ++i) {
        // The fields are the chart, the source picture and its stride, the source rectangle, the
        // destination lens picture with its stride of width × 3, the destination rectangle, three
        // unit gains and the lens index.
        _Get_Part_ImgData_bilinear job{&h->charts[i],
                                       record_->pictures()[i],
                                       record_->strides()[i],
                                       {0, 0, width, rows},
                                       g.pCamRGB[i],
                                       width * 3,
                                       {0, 0, width, rows},
                                       1.0f,
                                       1.0f,
                                       1.0f,
                                       i};
        ThreadProc_Get_Part_Img_Multi_Bilinear(&job);
    }
    for (int i = 0; i < lenses; ++i)
        Gong_rh_do(i, (i + 1) % lenses, h->head.seams[i].seamA, h->head.seams[i].seamB, &g);
    cv::Mat serial = record_->blankOutput();
    // Lens 0's cut starts where the last seam, the wrap seam, ends.
    int column = 0, first = h->head.seams[lenses - 1].seamB;
    for (int i = 0; i < lenses; ++i) {
        const int cut = h->head.seams[i].seamA - first;
        // A plain copy needs no chart. It reads the cut from its first column for cut columns and
        // writes it at the running output column.
        _Get_Part_ImgData_bilinear job{nullptr,
                                       g.pCamRGB[i],
                                       width * 3,
                                       {0, first, cut, rows},
                                       serial.data,
                                       static_cast<int>(serial.step),
                                       {0, column, cut, rows},
                                       1.0f,
                                       1.0f,
                                       1.0f,
                                       i};
        CopyRGB_universal(&job);
        column += cut;
        first = h->head.seams[i].seamB;
    }
    EXPECT_EQ(maxDifference(threaded, serial), 0);
}

// Both colour setters write the same global. The test ends with it at 0, and TogetherDoOpticalRH
// must leave its output integer at 0.
TEST(CommonFusionBufferSetters, StoreTheirValues) {
    Set_2Tou_NewWay_stitchColor_biLinear(2);
    EXPECT_EQ(YanseNewWay_2Tou_360_biLinear, 2);
    Set_2Tou_NewWayColor_bilinear(1);
    EXPECT_EQ(YanseNewWay_2Tou_360_biLinear, 1);
    Set_2Tou_InterpolationWay(0);
    EXPECT_EQ(g_bilinear_chazhi_fangfa, 0);
    Set_2Tou_InterpolationWay(1);
    EXPECT_EQ(g_bilinear_chazhi_fangfa, 1);
    Set_2Tou_NewWay_stitchColor_biLinear(0);
    int unused = 0;
    TogetherDoOpticalRH(0, 1, &unused);
    EXPECT_EQ(unused, 0);
}

}  // namespace
