/*
 * Tests the file-system helpers around HDR input. judge_which_pinjie_is_use classifies a folder by
 * the names it holds, and IsHDRFileexit checks groups of exposure files. Other calls return the
 * chart path global, and MosaicFolderForHDRIsExit and Make_MosaicFolderForHDR check and build the
 * "HDRUSE" chart folder. The rest load pictures with rotation and spill them into temporary slots.
 * Each test works in its own temporary folder, and CStrings supplies the mutable char* arguments
 * these interfaces take. The chart folder tests write a cylinder head and bilinear charts through
 * the test builder, then read them back with readCylinderHead and read_pfinalChart.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imagecore/array_image.h"
#include "imagecore/stitching_settings.h"
#include "photometric/older_hdr_files.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "testsupport/temp_dir.h"

namespace {

// Writes a one-byte file, so the name exists but the content is not a picture. Tests use this both
// for presence checks and for the unreadable case.
void touch(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fputs("x", f);
    std::fclose(f);
}

/* Mutable C strings for the char* interfaces. */
struct CStrings {
    // Each pointer refers into storage, which is not resized after construction. The pointers
    // therefore stay valid for as long as the CStrings object lives.
    explicit CStrings(const std::vector<std::string>& texts) : storage(texts) {
        for (std::string& s : storage) pointers.push_back(&s[0]);
    }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

struct InputCase {
    const char* name;
    std::vector<std::string> files;
    int expected;
};

class OlderPhotoInputKind : public ::testing::TestWithParam<InputCase> {};

// Each case is checked with the folder given both with and without its trailing separator, and
// both must give the same answer.
TEST_P(OlderPhotoInputKind, JudgesTheFolder) {
    pwtest::TempDir dir;
    for (const std::string& name : GetParam().files) touch(dir.file(name));
    EXPECT_EQ(judge_which_pinjie_is_use(dir.folder().c_str()), GetParam().expected);
    EXPECT_EQ(judge_which_pinjie_is_use(dir.path().c_str()), GetParam().expected);
}

// A merged "HE.jpg" wins even when all four lens pictures sit beside it. Lens pictures count only
// when 0 to 3 are all present, and "he.jpg" is not taken for "HE.jpg".
INSTANTIATE_TEST_SUITE_P(
    OlderPhotoInputs, OlderPhotoInputKind,
    ::testing::Values(
        InputCase{"MergedFile", {"HE.jpg"}, kInputMergedCamera},
        InputCase{"MergedFileBesideLensPictures", {"HE.jpg", "0.jpg", "1.jpg", "2.jpg", "3.jpg"}, kInputMergedCamera},
        InputCase{"FourLensPictures", {"0.jpg", "1.jpg", "2.jpg", "3.jpg"}, kInputLensPictures},
        InputCase{"ThreeLensPictures", {"0.jpg", "1.jpg", "3.jpg"}, kInputUnknown},
        InputCase{"OtherNames", {"he.jpg", "4.jpg", "IMG_1.jpg"}, kInputUnknown},
        InputCase{"Empty", {}, kInputUnknown}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

// A null path, an empty path and a 600-character path are all judged unknown instead of failing.
TEST(OlderPhotoHdrFiles, InputKindOfNoFolder) {
    EXPECT_EQ(judge_which_pinjie_is_use(nullptr), kInputUnknown);
    EXPECT_EQ(judge_which_pinjie_is_use(""), kInputUnknown);
    EXPECT_EQ(judge_which_pinjie_is_use(std::string(600, 'a').c_str()), kInputUnknown);
}

TEST(OlderPhotoHdrFiles, ExposureFilesExistGroupByGroup) {
    pwtest::TempDir dir;
    for (const char* name : {"0_0.jpg", "0_1.jpg", "0_2.jpg", "1_0.jpg", "1_1.jpg"}) touch(dir.file(name));
    CStrings folder({dir.folder()});
    CStrings present({"0_0.jpg", "0_1.jpg", "0_2.jpg"});
    CStrings secondGroup({"1_0.jpg", "1_1.jpg", "1_2.jpg"});
    // Two groups of three names. The third argument of IsHDRFileexit is the number of groups to
    // check: 0 is trivially true, 1 checks only the first row and 2 checks both.
    char* names[2][3] = {{present.pointers[0], present.pointers[1], present.pointers[2]},
                         {secondGroup.pointers[0], secondGroup.pointers[1], secondGroup.pointers[2]}};
    EXPECT_TRUE(IsHDRFileexit(folder.pointers[0], names, 0));
    EXPECT_TRUE(IsHDRFileexit(folder.pointers[0], names, 1));
    EXPECT_FALSE(IsHDRFileexit(folder.pointers[0], names, 2));
    touch(dir.file("1_2.jpg"));
    EXPECT_TRUE(IsHDRFileexit(folder.pointers[0], names, 2));
    // A null name inside a checked group makes the check fail instead of being skipped.
    names[1][1] = nullptr;
    EXPECT_FALSE(IsHDRFileexit(folder.pointers[0], names, 2));
}

TEST(OlderPhotoHdrFiles, ChartPathIsTheStitchHandlesFolder) {
    // The global buffer is filled, and the call must return that same pointer, not a copy. It is
    // cleared afterwards so later tests do not see a stale path.
    std::snprintf(_8kMosaicHandlePath, sizeof(_8kMosaicHandlePath), "%s", "/charts/of/the/handle/");
    EXPECT_EQ(GetMosaicChartPath_ForHDR(), _8kMosaicHandlePath);
    EXPECT_STREQ(GetMosaicChartPath_ForHDR(), "/charts/of/the/handle/");
    _8kMosaicHandlePath[0] = '\0';
}

class OlderPhotoHdrFolder : public ::testing::Test {
protected:
    // Creates "HDRUSE" in the temporary folder. complete() passes the parent folder, not "HDRUSE"
    // itself.
    void SetUp() override { ASSERT_EQ(mkdir(hdr_.c_str(), 0777), 0); }

    void writeChartSet(int cameras) const {
        pwtest::ChartFolderBuilder builder(hdr_);
        builder.cylinderHead({cameras, 1000, 500, {}});
        pwtest::TestChart chart = pwtest::emptyTestChart(40, 30, 8, 4);
        // One chart entry is set so the written charts are not all zero.
        chart.at(1, 2) = {5, 6, 3, 4};
        for (int k = 0; k < cameras; ++k) builder.chart(pwtest::TestChartForm::kBilinear, k, chart);
    }
    bool complete(int charts) { return MosaicFolderForHDRIsExit(workDir_.pointers[0], charts); }

    pwtest::TempDir dir_;
    const std::string hdr_ = dir_.file("HDRUSE");
    CStrings workDir_{{dir_.folder()}};
};

// With no head the check fails even for zero charts. Only the first N charts are checked, so
// removing chart 2's raw file fails a check for 3 but not for 2. Asking for 5 charts when 4 exist
// fails.
TEST_F(OlderPhotoHdrFolder, CompleteOnlyWithHeadAndEveryChart) {
    EXPECT_FALSE(complete(0));
    writeChartSet(4);
    EXPECT_TRUE(complete(0));
    EXPECT_TRUE(complete(4));
    EXPECT_FALSE(complete(5));
    ASSERT_EQ(std::remove((hdr_ + "/YSChart_B_002.raw").c_str()), 0);
    EXPECT_TRUE(complete(2));
    EXPECT_FALSE(complete(3));
    writeChartSet(4);
    ASSERT_EQ(std::remove((hdr_ + "/YSChart_B_001.hdr").c_str()), 0);
    EXPECT_FALSE(complete(4));
}

TEST_F(OlderPhotoHdrFolder, NoChartsAskedMeansTheHeadAlone) {
    writeChartSet(2);
    // Without "IF.if" every count fails. A one-byte replacement is enough for counts of 0 and -1,
    // which check the head alone.
    ASSERT_EQ(std::remove((hdr_ + "/IF.if").c_str()), 0);
    EXPECT_FALSE(complete(0));
    EXPECT_FALSE(complete(2));
    EXPECT_FALSE(complete(-1));
    touch(hdr_ + "/IF.if");
    EXPECT_TRUE(complete(0));
    EXPECT_TRUE(complete(-1));
}

TEST_F(OlderPhotoHdrFolder, FolderGivenWithoutSeparator) {
    writeChartSet(1);
    CStrings bare({dir_.path()});
    EXPECT_TRUE(MosaicFolderForHDRIsExit(bare.pointers[0], 1));
    EXPECT_FALSE(MosaicFolderForHDRIsExit(nullptr, 0));
}

/* A calibrated chart set for a 2000-column panorama, two cameras, in
 * dir/"charts/", and a work folder dir/"work/" without "HDRUSE/". */
class OlderPhotoHdrFolderMade : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(charts_.c_str(), 0777), 0);
        ASSERT_EQ(mkdir(work_.c_str(), 0777), 0);
        pwtest::ChartFolderBuilder builder(charts_);
        // A 2000 by 1000 panorama with two cameras and seams {30, 4}. Each chart has a 64 by 48
        // origin and a 40 by 1000 output, with entries that vary by column, row and camera.
        builder.cylinderHead({kCameras, 2000, 1000, {{30, 4}, {30, 4}}});
        for (int k = 0; k < kCameras; ++k) {
            pwtest::TestChart chart = pwtest::emptyTestChart(64, 48, 40, 1000);
            for (int r = 0; r < 1000; ++r)
                for (int c = 0; c < 40; ++c) chart.at(r, c) = {c + k, r % 48, 7, 3};
            builder.chart(pwtest::TestChartForm::kBilinear, k, chart);
        }
    }
    void make(int width) { Make_MosaicFolderForHDR(workArg_.pointers[0], chartArg_.pointers[0], width); }
    bool complete() { return MosaicFolderForHDRIsExit(workArg_.pointers[0], kCameras); }

    static constexpr int kCameras = 2;
    pwtest::TempDir dir_;
    const std::string charts_ = dir_.file("charts/"), work_ = dir_.file("work/");
    const std::string hdr_ = work_ + "HDRUSE/";
    CStrings workArg_{{work_}};
    CStrings chartArg_{{charts_}};
};

// Making the folder at width 1000 halves everything measured in panorama units: head width 1000,
// height 500, seamA 30 to 15, and chart output 40 by 1000 to 20 by 500. The 64 by 48 origin size
// stays the same.
TEST_F(OlderPhotoHdrFolderMade, HoldsTheChartSetAtTheOutputWidth) {
    EXPECT_FALSE(complete());
    make(1000);
    ASSERT_TRUE(complete());
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(hdr_.c_str(), &head), 0);
    EXPECT_EQ(head.count, kCameras);
    EXPECT_EQ(head.width, 1000);
    EXPECT_EQ(head.height, 500);
    EXPECT_EQ(head.seams[0].seamA, 15);
    for (int k = 0; k < kCameras; ++k) {
        _FinalChartXiShuAndZuoBiao_t chart{};
        ASSERT_EQ(read_pfinalChart(&chart, hdr_.c_str(), k, 1), 0) << k;
        EXPECT_EQ(chart.width_origin, 64);
        EXPECT_EQ(chart.height_origin, 48);
        EXPECT_EQ(chart.width_out, 20);
        EXPECT_EQ(chart.height_out, 500);
        FreefinalChart(&chart, 1);
    }
    // The source set is left as it was.
    CylinderHead source{};
    ASSERT_EQ(readCylinderHead(charts_.c_str(), &source), 0);
    EXPECT_EQ(source.width, 2000);
}

// A second call at a new width rewrites the existing folder. Passing the folders without their
// separators must address the same files.
TEST_F(OlderPhotoHdrFolderMade, ExistingFolderIsRewrittenForANewWidth) {
    make(1000);
    make(400);
    ASSERT_TRUE(complete());
    CylinderHead head{};
    ASSERT_EQ(readCylinderHead(hdr_.c_str(), &head), 0);
    EXPECT_EQ(head.width, 400);
    // Folders given without their separator name the same files.
    CStrings bareWork({dir_.file("work")}), bareCharts({dir_.file("charts")});
    Make_MosaicFolderForHDR(bareWork.pointers[0], bareCharts.pointers[0], 1000);
    ASSERT_EQ(readCylinderHead(hdr_.c_str(), &head), 0);
    EXPECT_EQ(head.width, 1000);
}

TEST_F(OlderPhotoHdrFolderMade, FailuresLeaveAnIncompleteFolder) {
    // Nothing to rescale: the folder is made, the caller's test finds it
    // incomplete.
    CStrings empty({dir_.folder()});
    // The temporary root holds no chart set. "HDRUSE" is still created, but the completeness check
    // must fail.
    Make_MosaicFolderForHDR(workArg_.pointers[0], empty.pointers[0], 1000);
    struct stat info {};
    EXPECT_EQ(stat(hdr_.c_str(), &info), 0);
    EXPECT_FALSE(complete());
    make(1);  // no width to rescale to
    EXPECT_FALSE(complete());
    Make_MosaicFolderForHDR(workArg_.pointers[0], nullptr, 1000);
    Make_MosaicFolderForHDR(nullptr, chartArg_.pointers[0], 1000);
    EXPECT_FALSE(complete());
}

// The size depends on k (20 + k rows, 30 + 2k columns), so a picture landing in the wrong slot or
// not being rotated shows up as a size mismatch.
cv::Mat numberedPicture(int k) {
    cv::Mat picture(20 + k, 30 + 2 * k, CV_8UC3);
    cv::RNG(100 + k).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

TEST(OlderPhotoHdrFiles, LoadsEightPicturesTurnedAndLeavesTheUnreadableEmpty) {
    pwtest::TempDir dir;
    std::vector<std::string> files;
    for (int k = 0; k < 8; ++k) {
        files.push_back("picture_" + std::to_string(k) + ".png");
        if (k == 5)
            touch(dir.file(files.back()));  // not a picture
        else
            ASSERT_TRUE(cv::imwrite(dir.file(files.back()), numberedPicture(k)));
    }
    files.push_back("missing.png");
    CStrings folder({dir.path()});
    CStrings names(files);
    // Every slot is prefilled with a 3 by 3 picture, so an empty slot afterwards shows that the
    // call cleared it.
    std::vector<cv::Mat> pictures(9, cv::Mat(3, 3, CV_8UC3, cv::Scalar::all(7)));
    FastReadImgAndRotate(9, pictures.data(), folder.pointers[0], names.pointers.data());
    for (int k = 0; k < 9; ++k) {
        if (k == 5 || k == 8) {
            EXPECT_TRUE(pictures[k].empty()) << k;
            continue;
        }
        cv::Mat expected;
        // Loaded pictures must equal the written ones turned 90 degrees counter-clockwise. PNG is
        // lossless, so the match must be exact.
        cv::rotate(numberedPicture(k), expected, cv::ROTATE_90_COUNTERCLOCKWISE);
        ASSERT_EQ(pictures[k].size(), expected.size()) << k;
        ASSERT_EQ(pictures[k].type(), CV_8UC3);
        EXPECT_EQ(cv::norm(pictures[k], expected, cv::NORM_INF), 0) << k;
    }
}

TEST(OlderPhotoHdrFiles, LoadOfANullNameOrOverlongPathLeavesThatPictureEmpty) {
    pwtest::TempDir dir;
    ASSERT_TRUE(cv::imwrite(dir.file("a.png"), numberedPicture(1)));
    CStrings folder({dir.folder()});
    CStrings names({"a.png", std::string(600, 'n')});
    // A null name and an overlong name each leave only their own slot empty; the readable picture
    // before them still loads.
    char* list[3] = {names.pointers[0], nullptr, names.pointers[1]};
    std::vector<cv::Mat> pictures(3, cv::Mat(2, 2, CV_8UC3));
    FastReadImgAndRotate(3, pictures.data(), folder.pointers[0], list);
    EXPECT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[1].empty());
    EXPECT_TRUE(pictures[2].empty());
}

TEST(OlderPhotoHdrFiles, SpillsEightPicturesIntoTheirTempSlots) {
    pwtest::TempDir dir;
    // Sets the folder the temporary slots go to. It is reset with nullptr at the end so later
    // tests do not write there.
    OfferAFolderForProgramUse_LIMITMEMORYcore(dir.folder().c_str());
    std::vector<cv::Mat> pictures;
    for (int k = 0; k < 8; ++k) pictures.push_back(numberedPicture(k));
    pictures[6].release();
    // The copies are made first because FastCvtImgAndWrite releases every input picture.
    const std::vector<cv::Mat> originals = [&] {
        std::vector<cv::Mat> copies;
        for (const cv::Mat& p : pictures) copies.push_back(p.clone());
        return copies;
    }();
    FastCvtImgAndWrite(8, pictures.data());
    for (int k = 0; k < 8; ++k) {
        EXPECT_TRUE(pictures[k].empty()) << k;
        _ArrayImage packed{0, 0, nullptr};
        if (k == 6) {
            // The released picture 6 gives no readable slot 6, while each other slot k reads back
            // picture k exactly.
            EXPECT_EQ(ReadArrayImage_core_LIMITMEMORY(&packed, k), kArrayImageUnreadable);
            continue;
        }
        ASSERT_EQ(ReadArrayImage_core_LIMITMEMORY(&packed, k), 0) << k;
        const cv::Mat back(packed.height, packed.width, CV_8UC3, packed.data);
        EXPECT_EQ(cv::norm(back, originals[k], cv::NORM_INF), 0) << k;
        ReleaseArrayImage_core(&packed);
    }
    OfferAFolderForProgramUse_LIMITMEMORYcore(nullptr);
}

}  // namespace
