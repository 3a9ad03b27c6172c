// The optical-flow fusion of one seam band on the synthetic ring: the band
// it writes against the rig's truth, the strips it cuts, the refusals that
// leave the band as it was, and its debug files.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "imagecore/debug_folders.h"
#include "lens_row_record_fixture.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/plain_image.h"
#include "pipeline360/two_strip_fusion.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/working_folder.h"

namespace {

// Test fixture: a four-lens overlapping ring with 96-column bands and 48 rows, the record built
// from it, and a blank output. Members initialise in declaration order, so rig_ must stay before
// record_ and record_ before output_, since each is built from the one before.
class FlowLensRowFusion : public testing::Test {
protected:
    FlowLensRowFusion() : rig_(overlappingRing(4, 96, 48)), record_(rig_), output_(record_.blankOutput()) {}

    // The seam jobs of the row for bands w, e over output_.
    LensRowJobs jobs(int w = kHalfWidth, int e = kMargin) {
        // The jobs' output pointer and stride are output_'s own, so every fusion run on these jobs
        // writes straight into the fixture's output. A failed build is recorded by EXPECT_TRUE,
        // but the partly filled jobs are still returned.
        LensRowJobs built;
        EXPECT_TRUE(
            buildLensRowJobs(*record_.record(), {w, e},
                             {record_.pictures(), record_.strides(), output_.data, static_cast<int>(output_.step)},
                             LensRowGains(), &built));
        return built;
    }

    // A view of `columns` columns from the seam's output x; colRange shares the picture's data, so
    // nothing is copied.
    static cv::Mat bandOf(const cv::Mat& picture, const _RH_Data_struct_bilinear& seam, int columns) {
        return picture.colRange(seam.outputRect.x, seam.outputRect.x + columns);
    }

    pwtest::SyntheticRig rig_;
    RigRecord record_;
    cv::Mat output_;
};

TEST_F(FlowLensRowFusion, StripsWithoutParallaxFuseBackToTheTruth) {
    // Every seam of the row is fused into the same output in turn, and the whole W + e band of
    // each is checked against the rig's truth within two levels.
    LensRowJobs row = jobs();
    const cv::Mat truth = truthOfOutput(rig_, kHalfWidth, kMargin);
    for (int i = 0; i < row.lensCount; ++i) {
        FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&row.seams[i]);
        const int columns = 2 * kHalfWidth + 2 * kMargin;  // W + e
        EXPECT_LE(maxDifference(bandOf(output_, row.seams[i], columns), bandOf(truth, row.seams[i], columns)), 2)
            << "seam " << i;
    }
}

TEST_F(FlowLensRowFusion, WritesTheBandsWPlusEColumnsAndNothingElse) {
    LensRowJobs row = jobs();
    // Seam 1's left rectangle must span 2w + e columns; the fusion then writes that width plus one
    // more margin. Both checks below show that no column before the band or after it changes.
    _RH_Data_struct_bilinear& seam = row.seams[1];
    const int width = seam.rectA.width;
    ASSERT_EQ(width, 2 * kHalfWidth + kMargin);
    FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&seam);
    const int first = seam.outputRect.x;
    EXPECT_TRUE(untouched(output_.colRange(0, first)));
    EXPECT_TRUE(untouched(output_.colRange(first + width + kMargin, output_.cols)));
    const cv::Mat truth = truthOfOutput(rig_, kHalfWidth, kMargin);
    EXPECT_LE(maxDifference(bandOf(output_, seam, width + kMargin), bandOf(truth, seam, width + kMargin)), 2);
}

// The strips start at kUntouched, so a zero count in a column proves that sampling wrote black
// there rather than skipping it.
TEST_F(FlowLensRowFusion, SourcelessEntriesAreBlackInTheStrips) {
    LensRowJobs row = jobs();
    const _RH_Data_struct_bilinear& seam = row.seams[0];
    // Chart column rectA.x + 3 of lens 0 and rectB.x + 5 of lens 1 lose their source.
    _FinalChartXiShuAndZuoBiao_t& chartA = *seam.chartA;
    _FinalChartXiShuAndZuoBiao_t& chartB = *seam.chartB;
    for (int r = 0; r < chartA.height_out; ++r) {
        // Entries are stored row-major, width_out per row; an x of -1 takes the source away from
        // that column in every row.
        chartA.entries[r * chartA.width_out + seam.rectA.x + 3].x = -1;
        chartB.entries[r * chartB.width_out + seam.rectB.x + 5].x = -1;
    }
    const int width = seam.rectA.width, rows = seam.rectA.height;
    cv::Mat left(rows, width, CV_8UC3, cv::Scalar::all(kUntouched)), right = left.clone();
    // The request copies seam 0's charts, pictures, rectangles and output, with a gain of 1 for
    // every channel on both sides.
    const SeamBandRequest request{seam.chartA,     seam.pictureA, seam.strideA, seam.rectA,  seam.chartB,
                                  seam.pictureB,   seam.strideB,  seam.rectB,   seam.output, seam.outputStride,
                                  seam.outputRect, {1, 1, 1},     {1, 1, 1},    0,           seam.margin};
    ASSERT_TRUE(sampleSeamSides(request, left.data, right.data));
    // countNonZero takes a single channel, hence reshape(1) over the three-channel column.
    EXPECT_EQ(cv::countNonZero(left.col(3).reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(right.col(5).reshape(1)), 0);
    const cv::Mat truth = truthOfOutput(rig_, kHalfWidth, kMargin);
    const cv::Mat truthBand = truth.colRange(seam.outputRect.x, seam.outputRect.x + width + kMargin);
    EXPECT_LE(maxDifference(left.colRange(0, 3), truthBand.colRange(0, 3)), 1) << "left: band columns 0 .. W-1";
    // Right-strip column j lies at band column kMargin + j, so columns 6 onwards are compared
    // against the truth shifted by the margin. Column 5 is skipped because it was made sourceless.
    EXPECT_LE(maxDifference(right.colRange(6, width), truthBand.colRange(kMargin + 6, kMargin + width)), 1)
        << "right: band columns e .. W+e-1";
}

// What each refused band has wrong; the band must stay as it was.
struct BandRefusal {
    // Shown in the failure message, and used by the instantiation below as the test name.
    const char* name;
    // Changes one seam job in place so that the fusion must refuse it.
    void (*spoil)(_RH_Data_struct_bilinear&);
};

class FlowLensRowFusionRefusal : public FlowLensRowFusion, public testing::WithParamInterface<BandRefusal> {};

// Only seam 2 is spoiled and fused, so the whole output must stay as the fixture left it.
TEST_P(FlowLensRowFusionRefusal, BandStaysAsItWas) {
    LensRowJobs row = jobs();
    GetParam().spoil(row.seams[2]);
    FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&row.seams[2]);
    EXPECT_TRUE(untouched(output_)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, FlowLensRowFusionRefusal,
    testing::Values(BandRefusal{"SlotPastThePool", [](_RH_Data_struct_bilinear& s) { s.flowSlot = 16; }},
                    BandRefusal{"NegativeSlot", [](_RH_Data_struct_bilinear& s) { s.flowSlot = -1; }},
                    // The warp refuses a shift of 0 (6010): nothing to take over.
                    BandRefusal{"NoMargin",
                                [](_RH_Data_struct_bilinear& s) {
                                    // With no margin the rectangles are cut back to 2w columns, so
                                    // the margin is the only thing wrong.
                                    s.margin = 0;
                                    s.rectA.width = s.rectB.width = 2 * kHalfWidth;
                                }},
                    BandRefusal{"MarginAsWideAsTheBand", [](_RH_Data_struct_bilinear& s) { s.margin = s.rectA.width; }},
                    BandRefusal{"RectAPastItsChart",
                                [](_RH_Data_struct_bilinear& s) { s.rectA.x = s.chartA->width_out - 4; }},
                    BandRefusal{"RectBPastItsChart", [](_RH_Data_struct_bilinear& s) { s.rectB.y = 1; }},
                    BandRefusal{"NoPictureB", [](_RH_Data_struct_bilinear& s) { s.pictureB = nullptr; }}),
    [](const testing::TestParamInfo<BandRefusal>& info) { return std::string(info.param.name); });

// The files in the debug folder, by name.
std::set<std::string> debugFiles() {
    // The folder is listed without checking that it exists; the missing-folder test below never
    // calls this.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kFusionDebugFolder))
        names.insert(entry.path().filename().string());
    return names;
}

class FlowLensRowFusionDebug : public FlowLensRowFusion {
protected:
    // Runs after the base constructor has built the rig, so the folder exists before any job is
    // made.
    void SetUp() override { std::filesystem::create_directories(kFusionDebugFolder); }
    // Resets the global switch so that later tests do not write debug files.
    void TearDown() override { Set_SHUIPINGOPFUSIONdebug(0); }

    pwtest::ScopedWorkingFolder working_;
};

TEST_F(FlowLensRowFusionDebug, SwitchOffWritesNothing) {
    LensRowJobs row = jobs();
    // The folder exists and the switch is off, so it must still be empty after the fusion.
    Set_SHUIPINGOPFUSIONdebug(0);
    FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&row.seams[0]);
    EXPECT_TRUE(debugFiles().empty());
}

TEST_F(FlowLensRowFusionDebug, SwitchOnWritesFourFilesNamedByTheSlot) {
    LensRowJobs row = jobs();
    // The slot number becomes the prefix of each debug file's name.
    row.seams[0].flowSlot = 5;
    Set_SHUIPINGOPFUSIONdebug(1);
    FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&row.seams[0]);
    // GBK names: 5左(待融合).jpg, 5右(待融合).jpg, 5对齐整形.txt, 5(融合结果).jpg.
    const std::set<std::string> expected = {
        "5\xD7\xF3(\xB4\xFD\xC8\xDA\xBA\xCF).jpg", "5\xD3\xD2(\xB4\xFD\xC8\xDA\xBA\xCF).jpg",
        "5\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt", "5(\xC8\xDA\xBA\xCF\xBD\xE1\xB9\xFB).jpg"};
    EXPECT_EQ(debugFiles(), expected);
    // At most 64 bytes are read; the string is then cut to the count actually read. The file is
    // opened in binary mode, so the CRLF stays in the compared text.
    std::string text(64, '\0');
    FILE* f = std::fopen((std::string(kFusionDebugFolder) + "5\xB6\xD4\xC6\xEB\xD5\xFB\xD0\xCE.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    text.resize(std::fread(&text[0], 1, text.size(), f));
    std::fclose(f);
    EXPECT_EQ(text, "shift:  8 \r\nchonghequyu:  32");
}

TEST_F(FlowLensRowFusionDebug, AMissingFolderSkipsTheFilesButNotTheFusion) {
    // With the folder gone and the switch on, the band must still be fused and the folder must not
    // come back.
    std::filesystem::remove_all(kFusionDebugFolder);
    LensRowJobs row = jobs();
    Set_SHUIPINGOPFUSIONdebug(1);
    FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&row.seams[0]);
    EXPECT_FALSE(std::filesystem::exists(kFusionDebugFolder));
    const cv::Mat truth = truthOfOutput(rig_, kHalfWidth, kMargin);
    const int columns = 2 * kHalfWidth + 2 * kMargin;
    EXPECT_LE(maxDifference(bandOf(output_, row.seams[0], columns), bandOf(truth, row.seams[0], columns)), 2);
}

}  // namespace

namespace {

TEST(FlowLensRowPlainImage, CopiesEveryRowOfALegacyImage) {
    // Three pixels of three bytes make 15 bytes a row, so widthStep is larger than the pixel data.
    IplImage* image = cvCreateImage(cvSize(5, 3), IPL_DEPTH_8U, 3);  // rows padded to 16 bytes
    ASSERT_NE(image, nullptr);
    // Every byte, padding included, gets its own index value, so a row copied from the wrong
    // offset would not match.
    for (int i = 0; i < image->imageSize; ++i) image->imageData[i] = static_cast<char>(i);
    __SMatUChar plain{};
    kaIplImageToSMatUChar(image, &plain);
    ASSERT_NE(plain.data, nullptr);
    EXPECT_EQ(plain.step, image->widthStep);
    EXPECT_EQ(plain.width, 5);
    EXPECT_EQ(plain.height, 3);
    EXPECT_EQ(plain.channels, 3);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(plain.data + y * plain.step, image->imageData + y * image->widthStep, 15), 0);
    kaFreeSMatUChar(&plain);
    cvReleaseImage(&image);
}

TEST(FlowLensRowPlainImage, UnusableSizesAllocateNothing) {
    // Step 8 is below the 9 bytes of three 3-channel pixels, height -1 is negative, and the last
    // case has a negative step and width. Freeing follows each case even though nothing was
    // allocated.
    for (const auto& [step, width, height] : {std::tuple{8, 3, 2}, std::tuple{9, 3, -1}, std::tuple{-3, -1, 2}}) {
        __SMatUChar plain{};
        kaCreateSMatUChar(&plain, step, width, height, 3);
        EXPECT_EQ(plain.data, nullptr) << step << " " << width << " " << height;
        kaFreeSMatUChar(&plain);
    }
    __SMatUChar none{};
    // A null legacy image must also leave the plain picture's data null.
    kaIplImageToSMatUChar(nullptr, &none);
    EXPECT_EQ(none.data, nullptr);
}

}  // namespace
