// The plain lens-row processes on the synthetic ring: the panorama they
// give back against the rig's truth, the progress counter, the refusals
// that leave the output alone, the strip-only process, the seam threads
// against a serial run, and the small companions.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lens_row_record_fixture.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/pipeline360_api.h"
#include "testsupport/synthetic_rig.h"

namespace {

// Every test in this file uses this one four-lens ring, so counts such as the four strips, four
// seam bands and four alignment lines below all come from it.
pwtest::SyntheticRig fourLensRing() { return overlappingRing(4, 96, 20); }

// w is the half width of each seam band and e the margin beyond it; both go to the process and to
// buildLensRowJobs as {w, e}, and with e = 0 a band is 2 × w columns wide.
struct BandCase {
    int w;
    int e;
};

class LinearLensRowProcessTruth : public testing::TestWithParam<BandCase> {};

// The end bands fade toward the other side's edge and so differ from the
// truth by design; every other column must give it back.
TEST_P(LinearLensRowProcessTruth, TurnedOutputIsTheKnownPanorama) {
    const BandCase c = GetParam();
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    cv::Mat out = record.run(c.w, c.e);
    // The process output sits w + e columns off the truth's layout, so it is turned right by that
    // many before any column is compared; for {16, 8} that is 24 columns.
    RightMoveAImg(out.data, static_cast<int>(out.step), out.cols, out.rows, c.w + c.e);
    const cv::Mat truth = truthFromWrapSeam(rig);
    // The jobs are built only to read where each seam band lands in the output; they are not run
    // in this test, so the output stride of 0 is not used.
    LensRowJobs jobs;
    ASSERT_TRUE(buildLensRowJobs(*record.record(), {c.w, c.e}, {record.pictures(), record.strides(), out.data, 0},
                                 LensRowGains(), &jobs));
    std::vector<bool> endBand(out.cols, false);
    for (int i = 0; i < jobs.lensCount; ++i) {
        // first is the band's left edge after the same turn of w + e. The e columns from first and
        // the e columns from first + 2w + e are marked, modulo the width so the wrap seam's band
        // folds back to column 0. For {10, 6} and a band at x = 100 this marks 116–121 and
        // 142–147.
        const int first = jobs.seams[i].outputRect.x + c.w + c.e;
        for (int k = 0; k < c.e; ++k)
            endBand[(first + k) % out.cols] = endBand[(first + 2 * c.w + c.e + k) % out.cols] = true;
    }
    // Every unmarked column must match the truth within 1 per channel; when e is 0 that is every
    // column.
    for (int x = 0; x < out.cols; ++x)
        if (!endBand[x]) ASSERT_LE(maxDifference(out.col(x), truth.col(x)), 1) << "column " << x;
}

INSTANTIATE_TEST_SUITE_P(Bands, LinearLensRowProcessTruth,
                         testing::Values(BandCase{12, 0}, BandCase{24, 0}, BandCase{10, 6}, BandCase{16, 8}));

TEST(LinearLensRowProcess, EachThreadStartAddsItsShare) {
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    // The counter starts at 5 to show the process adds to it rather than overwriting it. Integer
    // division makes each of the 8 starts add 12, so a share of 100 moves it by only 96.
    int progress = 5;
    record.run(12, 4, &progress, 100);
    EXPECT_EQ(progress, 5 + 96) << "8 starts of 100 / 8 = 12";
}

TEST(LinearLensRowProcess, NoMarginGivesBandsTwiceTheHalfWidth) {
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    cv::Mat out = record.blankOutput();
    LensRowJobs jobs;
    ASSERT_TRUE(buildLensRowJobs(*record.record(), {14, 0}, {record.pictures(), record.strides(), out.data, 0},
                                 LensRowGains(), &jobs));
    // Walking strip i and then seam band i, each must begin where the one before ended. After the
    // fourth band the sum must equal the panorama width, so there is no gap or overlap.
    int columns = 0;
    for (int i = 0; i < jobs.lensCount; ++i) {
        EXPECT_EQ(jobs.seams[i].outputRect.width, 28);
        EXPECT_EQ(jobs.seams[i].rectA.width, 28);
        EXPECT_EQ(jobs.seams[i].rectB.width, 28);
        EXPECT_EQ(jobs.strips[i].dstRect.x, columns) << "strips and bands tile the output";
        columns += jobs.strips[i].dstRect.width;
        EXPECT_EQ(jobs.seams[i].outputRect.x, columns);
        columns += jobs.seams[i].outputRect.width;
    }
    EXPECT_EQ(columns, rig.head.width);
}

// What each refused record has wrong.
struct LinearRowRefusal {
    const char* name;
    // spoil breaks one field of an otherwise valid ring record, so each case checks a single
    // refusal on its own.
    void (*spoil)(_interface_rgb_bilinear&);
};

class LinearLensRowProcessRefusal : public testing::TestWithParam<LinearRowRefusal> {};

TEST_P(LinearLensRowProcessRefusal, OutputAndCounterStayAsTheyWere) {
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    GetParam().spoil(*record.record());
    // Starting the counter at 3 makes any added share visible even if the output were left alone.
    int progress = 3;
    EXPECT_TRUE(untouched(record.run(12, 4, &progress, 100))) << GetParam().name;
    EXPECT_EQ(progress, 3);
    // The strip-only process must refuse the same spoiled records and leave its own blank output
    // as it was.
    cv::Mat strips = record.blankOutput();
    Proc_A360_FenCi(record.record(), record.pictures(), record.strides(), strips.data, static_cast<int>(strips.step));
    EXPECT_TRUE(untouched(strips)) << GetParam().name;
}

// The cases are: a record not opened, 17 lenses, no lens, seam 1 starting one column left of where
// seam 0 ends, and a panorama one column narrower than the strips and bands that tile it.
INSTANTIATE_TEST_SUITE_P(
    Records, LinearLensRowProcessRefusal,
    testing::Values(LinearRowRefusal{"NotOpened", [](_interface_rgb_bilinear& r) { r.opened = 0; }},
                    LinearRowRefusal{"SeventeenLenses", [](_interface_rgb_bilinear& r) { r.head.count = 17; }},
                    LinearRowRefusal{"NoLens", [](_interface_rgb_bilinear& r) { r.head.count = 0; }},
                    LinearRowRefusal{
                        "SeamsOutOfOrder",
                        [](_interface_rgb_bilinear& r) { r.head.seams[1].seamA = r.head.seams[0].seamB - 1; }},
                    LinearRowRefusal{"WiderThanThePanorama", [](_interface_rgb_bilinear& r) { r.head.width -= 1; }}),
    [](const testing::TestParamInfo<LinearRowRefusal>& info) { return std::string(info.param.name); });

TEST(LinearLensRowProcess, StripsOnlyLeaveTheStripOfAMissingPicture) {
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    // Lens 1 has no picture. The strip-only process must still fill the other three strips and
    // write nothing into lens 1's strip.
    record.pictures()[1] = nullptr;
    cv::Mat out = record.blankOutput();
    Proc_A360_FenCi(record.record(), record.pictures(), record.strides(), out.data, static_cast<int>(out.step));
    const cv::Mat truth = truthFromWrapSeam(rig);
    const int strip = rig.options.bandWidth;  // seam to seam
    for (int i = 0; i < 4; ++i) {
        // No turn is applied here, so strip i covers columns i × bandWidth up to (i + 1) ×
        // bandWidth in both the output and the truth.
        const cv::Range columns(i * strip, (i + 1) * strip);
        if (i == 1)
            EXPECT_TRUE(untouched(out.colRange(columns)));
        else
            EXPECT_LE(maxDifference(out.colRange(columns), truth.colRange(columns)), 1) << "strip " << i;
    }
}

TEST(LinearLensRowProcess, SeamThreadsMatchASerialRun) {
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    const cv::Mat threaded = record.run(16, 8);
    cv::Mat serial = record.blankOutput();
    LensRowJobs jobs;
    ASSERT_TRUE(buildLensRowJobs(*record.record(), {16, 8},
                                 {record.pictures(), record.strides(), serial.data, static_cast<int>(serial.step)},
                                 LensRowGains(), &jobs));
    // Each job runs once on this thread, with all strips before any seam band, on the same record
    // and pictures. A difference of 0 means threading changes no byte, not even by rounding.
    for (int i = 0; i < jobs.lensCount; ++i) ThreadProc_Get_Part_Img_Multi_Bilinear(&jobs.strips[i]);
    for (int i = 0; i < jobs.lensCount; ++i) FenZhuang_Fusion_with_TwoRect_Multi_Linear_biliner_V3(&jobs.seams[i]);
    EXPECT_EQ(maxDifference(threaded, serial), 0);
}

TEST(LinearLensRowProcess, FirstColumnOfTheFrontCamera) {
    _interface_rgb_bilinear record{};
    record.head.width = 4000;
    record.opened = 1;
    // The expected values fit width − (100 + 20) = 3880 when the flag is 1. When the flag is 0 the
    // value is half a panorama less, 1880.
    EXPECT_EQ(CalcFirstColumnofFrontCamera_neibu(&record, 1, 100, 20), 3880);
    EXPECT_EQ(CalcFirstColumnofFrontCamera_neibu(&record, 0, 100, 20), 1880);
    // A null record, a zeroed handle and a null handle each give -1.
    EXPECT_EQ(CalcFirstColumnofFrontCamera_neibu(nullptr, 1, 100, 20), -1);
    Stitching360 closed{};
    EXPECT_EQ(CalcFirstColumnofFrontCamera(&closed, 1, 100, 20), -1);
    EXPECT_EQ(CalcFirstColumnofFrontCamera(nullptr, 1, 100, 20), -1);
}

TEST(LinearLensRowProcess, AlignmentTextHasALinePerLensWithinItsSize) {
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    std::vector<char> text(400, 'x');
    GetAliginInfo(record.record(), text.data(), static_cast<int>(text.size()));
    const std::string lines(text.data());
    // There is one line per lens, each ending in \r\n. Lens 0's line shows Left 24 and Right 120,
    // whose difference is its kuandu of 96.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
    EXPECT_NE(lines.find("Cam:0  WIDTHout:  144  Left:   24  Right:  120  kuandu:   96  Width-Percent:25.00 \r\n"),
              std::string::npos)
        << lines;

    std::vector<char> small(80, 'x');
    // Only 60 of the 80 bytes are offered. The text is cut to its first 59 characters, with the
    // terminator at index 59.
    GetAliginInfo(record.record(), small.data(), 60);
    EXPECT_EQ(small[59], '\0');
    EXPECT_EQ(std::string(small.data()), lines.substr(0, 59));
    EXPECT_EQ(std::count(small.begin() + 60, small.end(), 'x'), 20) << "nothing past the given size";

    // With 17 lenses the record is refused, and the buffer is left as an empty string rather than
    // still holding the earlier text.
    record.record()->head.count = 17;
    GetAliginInfo(record.record(), text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(text[0], '\0') << "17 lenses are refused";
}

TEST(LinearLensRowProcess, BottomFixLeavesThePicture) {
    const pwtest::SyntheticRig rig = fourLensRing();
    RigRecord record(rig);
    cv::Mat picture = rig.panorama.clone();
    // For this ring's record the call must leave every byte of the picture unchanged.
    perform_bottom_fix_if_need(record.record(), picture.data, static_cast<int>(picture.step));
    EXPECT_EQ(maxDifference(picture, rig.panorama), 0);
}

}  // namespace
