// The stitch export on generated camera files: the dispatch by photo count
// and HDR mode, the panorama and its metadata, the progress ranges of the
// exposure-set stages, the files the job leaves, and cancellation.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "metadata/attitude.h"
#include "metadata/pano_metadata.h"
#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/pipeline_state.h"
#include "testsupport/job_folder.h"

namespace {

using pwtest::filesIn;
using pwtest::JobProgress;
using pwtest::lensPictureNames;
using pwtest::runStitch;
using pwtest::ShotFileOptions;
using pwtest::TempDir;
using pwtest::workFilesWith;
using pwtest::writeShotFile;

ShotFileOptions shot(int pictures, uint32_t hdrMode) {
    ShotFileOptions options;
    options.pictures = pictures;
    options.hdrMode = hdrMode;
    return options;
}

using pwtest::withNames;

bool monotone(const std::vector<int>& values) { return std::is_sorted(values.begin(), values.end()); }

bool reports(const std::vector<int>& values, int percent) {
    return std::find(values.begin(), values.end(), percent) != values.end();
}

struct StitchCase {
    const char* name;
    int pictures;
    uint32_t hdrMode;
    int expected;
    std::vector<int> stageBounds;  // stage limits: each is reported, and some value lies between neighbours
    int cancelAt = -1;             // a cancel from a second thread at this progress value
};

// Every bound is reported and each stage reports a value strictly inside
// its range.
void expectStages(const std::vector<int>& seen, const std::vector<int>& bounds) {
    for (size_t i = 0; i < bounds.size(); ++i) {
        EXPECT_TRUE(reports(seen, bounds[i])) << "progress never reached " << bounds[i];
        if (i == 0) continue;
        const int lo = bounds[i - 1], hi = bounds[i];
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](int p) { return p > lo && p < hi; }))
            << "no progress inside " << lo << ".." << hi;
    }
}

// The folder's "mosaic.jpg" is a whole panorama; exifCode is what reading
// its EXIF gives (0 when the camera's metadata was written).
void expectPanorama(const TempDir& dir, int exifCode) {
    const cv::Mat panorama = cv::imread(dir.file("mosaic.jpg"));
    EXPECT_EQ(panorama.size(), cv::Size(8000, 4000));
    unsigned char* exif = nullptr;
    unsigned int exifLen = 0;
    EXPECT_EQ(GetExifInfoFromFile(dir.file("mosaic.jpg").c_str(), &exif, &exifLen), exifCode);
    std::free(exif);
}

class StitchExportTest : public ::testing::TestWithParam<StitchCase> {};

TEST_P(StitchExportTest, ResultPanoramaProgressAndLeftFiles) {
    const StitchCase& c = GetParam();
    TempDir dir;
    writeShotFile(dir, shot(c.pictures, c.hdrMode));
    const int result = runStitch(dir, c.cancelAt);
    ASSERT_EQ(result, c.expected);
    EXPECT_EQ(JobProgress::cancelRaised, c.cancelAt >= 0);
    const std::vector<int>& seen = JobProgress::seen;
    EXPECT_TRUE(monotone(seen));
    expectStages(seen, c.stageBounds);
    if (c.expected != PARVEX_OK) {
        // Nothing removed after the split: the lens pictures stay.
        EXPECT_EQ(filesIn(dir), withNames(workFilesWith({}), lensPictureNames(c.pictures / 4)));
        return;
    }
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(filesIn(dir), workFilesWith({"mosaic.jpg"}));
    expectPanorama(dir, 0);
}

INSTANTIATE_TEST_SUITE_P(PhotoCounts, StitchExportTest,
                         ::testing::Values(StitchCase{"FourPictures", 4, 0, PARVEX_OK, {0, 100}},
                                           // The fusion does not look at the cancel flag.
                                           StitchCase{
                                               "EightPicturesHdrCancelInFusion", 8, 3, PARVEX_OK, {0, 50, 70, 100}, 71},
                                           StitchCase{"EightPicturesOneSet", 8, 0, PARVEX_OK, {0, 100}},
                                           StitchCase{"TwelvePictures", 12, 4, PARVEX_OK, {0, 30, 50, 70, 100}},
                                           StitchCase{"SixteenPictures", 16, 4, PARVEX_PHOTO_COUNT, {}}),
                         [](const ::testing::TestParamInfo<StitchCase>& info) { return std::string(info.param.name); });

struct CancelCase {
    const char* name;
    int pictures;
    uint32_t hdrMode;
    int cancelAt;
};

class CancelDuringCoreTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelDuringCoreTest, ReturnsCancelledAndRemovesLensPicturesAndCalibration) {
    const CancelCase& c = GetParam();
    TempDir dir;
    writeShotFile(dir, shot(c.pictures, c.hdrMode));
    EXPECT_EQ(runStitch(dir, c.cancelAt), PARVEX_CANCELLED);
    EXPECT_TRUE(JobProgress::cancelRaised);
    EXPECT_EQ(filesIn(dir), workFilesWith({}));
}

INSTANTIATE_TEST_SUITE_P(Shots, CancelDuringCoreTest,
                         ::testing::Values(CancelCase{"FourPictures", 4, 0, 10},
                                           CancelCase{"TwelvePicturesSecondSet", 12, 4, 35}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A cancel before the job is forgotten: the job clears the flag first.
TEST(CancelOutsideTheCore, CancelBeforeTheJobHasNoEffect) {
    TempDir dir;
    writeShotFile(dir, shot(4, 0));
    ExitCurrentStitching();
    EXPECT_EQ(runStitch(dir), PARVEX_OK);
    EXPECT_EQ(g_ExitMosaic_w9k.load(), 0);
    EXPECT_EQ(filesIn(dir), workFilesWith({"mosaic.jpg"}));
}

// Levelling on request: the panorama of a tilted shot is levelled and its
// maker note says so.
TEST(StitchExportLevelling, TiltedShotIsLevelledAndMarked) {
    TempDir dir;
    pwtest::ShotFile file = pwtest::makeShotFile(shot(4, 0));
    file.spec.maker.gyroCorrectState = 0;
    // The attitude of the flagged lens (lens 1) becomes the shot's attitude.
    file.spec.maker.lensFlags = {0, 1, 0, 0};
    file.spec.maker.lensEulerAngles[1] = {{{0, 1}, {10, 1}, {6, 1}}};
    pwtest::writeCameraFile(file.spec, dir.file("HE.jpg"));
    std::string folder = dir.folder();
    ASSERT_EQ(Parvex_mosaic_base(folder.data(), nullptr, 1), PARVEX_OK);
    double angles[3], logo[2];
    int sequence = -1, state = -1;
    ASSERT_EQ(GetEulerInfoFromPano(dir.file("mosaic.jpg").c_str(), angles, &sequence, logo, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_DOUBLE_EQ(angles[1], 10.0);
    EXPECT_DOUBLE_EQ(angles[2], 6.0);
}

TEST(StitchExportFailures, SplitAndUnpackFailures) {
    {
        TempDir dir;  // no "HE.jpg"
        JobProgress::reset();
        std::string folder = dir.folder();
        EXPECT_EQ(Parvex_mosaic_base(folder.data(), nullptr, 0), PARVEX_SPLIT_FAILED);
        EXPECT_TRUE(filesIn(dir).empty());
    }
    {
        TempDir dir;  // a camera file without a little chart: the unpack's code
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
        spec.damage.omitMakerTags.push_back(41);
        pwtest::writeCameraFile(spec, dir.file("HE.jpg"));
        std::string folder = dir.folder();
        // The unpack finds no "littleChart.vm": its code 1, passed through.
        EXPECT_EQ(Parvex_mosaic_base(folder.data(), nullptr, 0), 1);
        EXPECT_EQ(filesIn(dir), std::set<std::string>({"HE.jpg", "MergeThumb.vm", "0.jpg", "1.jpg", "2.jpg", "3.jpg"}));
    }
    EXPECT_EQ(Parvex_mosaic_base(nullptr, nullptr, 0), PARVEX_SPLIT_FAILED);
}

// "mosaic.jpg" that cannot be written is a failure of its own, not success.
TEST(StitchExportFailures, MosaicWriteFailure) {
    TempDir dir;
    writeShotFile(dir, shot(4, 0));
    std::filesystem::create_directory(dir.file("mosaic.jpg"));  // the name is taken by a folder
    EXPECT_EQ(runStitch(dir), PARVEX_PICTURE_WRITE);
    EXPECT_EQ(filesIn(dir), workFilesWith({"mosaic.jpg"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("mosaic.jpg")));
}

// A panorama whose metadata cannot be had is written without it, and the
// metadata's code is the job's result.
TEST(StitchExportFailures, PanoramaWithoutItsMetadata) {
    TempDir dir;
    writeShotFile(dir, shot(4, 0));
    // No thumbnail trailer can be written or read: its name is taken by a
    // folder that is not empty.
    std::filesystem::create_directories(dir.file("MergeThumb.vm") + "/kept");
    EXPECT_EQ(runStitch(dir), 5500);
    expectPanorama(dir, 5512);
}

// A little chart whose length reaches past the maker note is never read:
// the maker note is refused, so the split fails, without writing
// "littleChart.vm".
TEST(StitchExportFailures, ChartLengthPastTheMakerNote) {
    TempDir dir;
    pwtest::BuiltCameraFile built = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48));
    uint8_t* note = built.bytes.data() + built.makerNotePos;
    const unsigned entries = note[0] << 8 | note[1];
    bool patched = false;
    for (unsigned k = 0; k < entries && !patched; ++k) {
        uint8_t* entry = note + 2 + 12 * k;
        if ((entry[0] << 8 | entry[1]) != 41) continue;
        const uint32_t count = built.makerNoteLen + 1;  // one byte per unit, one past the note
        entry[4] = count >> 24, entry[5] = count >> 16, entry[6] = count >> 8, entry[7] = count;
        patched = true;
    }
    ASSERT_TRUE(patched);
    pwtest::writeFileBytes(dir.file("HE.jpg"), built.bytes);
    std::string folder = dir.folder();
    EXPECT_EQ(Parvex_mosaic_base(folder.data(), nullptr, 0), PARVEX_SPLIT_FAILED);
    EXPECT_FALSE(filesIn(dir).count("littleChart.vm"));
}

}  // namespace
