// The per-exposure stitch core on generated work folders: the panorama and
// its progress values, cancellation at every poll, the failure codes, and
// the geometry the core derives from the calibration.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "imagecore/sphere_remap.h"
#include "photometric/vignetting.h"
#include "pipeline8k/stitching.h"
#include "pipeline8k/zenith.h"
#include "stitch_runs.h"
#include "testsupport/stitch_work_folder.h"
#include "testsupport/camera_file_builder.h"

namespace {

using pwtest::kFullProgress;
using pwtest::markedRun;
using pwtest::stitch;
using pwtest::StitchRun;
using pwtest::StitchWorkFolder;
using pwtest::threadCount;
using pwtest::untouched;

// One rendered small shot for the whole file; tests that damage files work
// on a copy.
class StitchCoreTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Rendered once for every suite of the file, removed at exit.
        static StitchWorkFolder shot(pwtest::kSmallShot);
        shot_ = &shot;
    }

    // A copy of the shot's work folder.
    std::string copyFolder() {
        for (const std::string& name : {"0.jpg", "1.jpg", "2.jpg", "3.jpg", "fc_yh_0.fc", "fc_yh_1.fc", "fc_yh_2.fc",
                                        "fc_yh_3.fc", "Match.pa", "LenPara.para"})
            pwtest::writeFileBytes(copy_.file(name), pwtest::readFileBytes(shot_->file(name)));
        return copy_.folder();
    }
    void writeLenPara(const std::string& folder, double fov) {
        std::vector<double> values(shot_->shot().lenPara.begin(), shot_->shot().lenPara.end());
        values[12] = fov;
        writeDoubles(folder + "LenPara.para", values);
    }
    static void writeDoubles(const std::string& path, const std::vector<double>& values) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values.data());
        pwtest::writeFileBytes(path, pwtest::Bytes(bytes, bytes + values.size() * sizeof(double)));
    }
    static void truncateFile(const std::string& path, size_t bytes) {
        pwtest::Bytes content = pwtest::readFileBytes(path);
        content.resize(bytes);
        pwtest::writeFileBytes(path, content);
    }

    static StitchWorkFolder* shot_;

protected:
    pwtest::TempDir copy_;
};
StitchWorkFolder* StitchCoreTest::shot_ = nullptr;

struct FixedVignettingDither {
    FixedVignettingDither() { fixVignettingDitherSeed(20261213); }
    ~FixedVignettingDither() { seedVignettingDitherWithTime(); }
};

struct VignettingRemovalOff {
    VignettingRemovalOff() { G_isRemoveAnJiao_w9k = false; }
    ~VignettingRemovalOff() { G_isRemoveAnJiao_w9k = true; }
};

class StitchCoreBlendTest : public StitchCoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StitchCoreBlendTest, StitchesPanoramaWithProgressAndLensPositions) {
    StitchRun run;
    stitch(run, shot_->folder(), GetParam());
    ASSERT_EQ(run.result, kStitchOk);
    EXPECT_EQ(run.out.size(), cv::Size(kPanoramaWidth, kPanoramaHeight));
    EXPECT_EQ(run.out.type(), CV_8UC3);
    EXPECT_EQ(run.progress, kFullProgress);
    EXPECT_NEAR(run.positions[3][0], 4000, 3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(run.positions[i][1], 2000);
        // The lenses are 90 degrees apart (lens 1 sits at the wrap).
        const int expected = (4000 + 2000 * (i + 1)) % 8000;
        const int apart = std::abs(run.positions[i][0] - expected);
        EXPECT_LE(std::min(apart, 8000 - apart), 8) << "lens " << i;
    }
    // No black hole anywhere in the band: every lens and seam delivered.
    cv::Mat grey;
    cv::extractChannel(run.out.rowRange(700, 3300), grey, 1);
    double lowest = 0;
    cv::minMaxLoc(grey, &lowest);
    EXPECT_GT(lowest, 0);
}
INSTANTIATE_TEST_SUITE_P(MultibandOnAndOff, StitchCoreBlendTest, ::testing::Bool());

TEST_F(StitchCoreTest, CancelBeforeTheStartReadsNothing) {
    StitchRun run = markedRun();
    stitch(run, "/nonexistent/", true, FLOW_COMPUTE, pwtest::kCancelBeforeStart);
    EXPECT_EQ(run.result, kStitchCancelled);
    EXPECT_TRUE(run.progress.empty());
    EXPECT_TRUE(untouched(run));
}

// A poll at the start of each stage group: the lens loops, the seams, the
// cap; the sweep over every poll is a slow test.
TEST_F(StitchCoreTest, CancelAtPollsInsideTheLensLoopsAndLateSteps) {
    StitchRun warm;
    stitch(warm, shot_->folder(), false);  // starts the picture library's thread pool
    ASSERT_EQ(warm.result, kStitchOk);
    const int baseline = threadCount();
    for (int after : {0, 10, 30, 44, 50, 85}) pwtest::expectCancelAfter(shot_->folder(), after, baseline);
}

TEST_F(StitchCoreTest, FailuresLeaveTheOutputAlone) {
    struct Case {
        const char* what;
        std::function<void(StitchCoreTest&, const std::string&)> damage;
        int expected;
        int lastProgress;
    };
    const std::vector<Case> cases = {
        {"missing third lens picture",
         [](StitchCoreTest&, const std::string& f) { std::remove((f + "2.jpg").c_str()); }, kStitchLensPictureMissing,
         30},
        {"missing lens record", [](StitchCoreTest&, const std::string& f) { std::remove((f + "fc_yh_0.fc").c_str()); },
         kStitchLensRecordMissing, 0},
        {"short lens record", [](StitchCoreTest&, const std::string& f) { truncateFile(f + "fc_yh_0.fc", 40); },
         kStitchLensRecordMissing, 0},
        {"lens record of an impossible size",
         [](StitchCoreTest&, const std::string& f) {
             pwtest::Bytes record = pwtest::readFileBytes(f + "fc_yh_0.fc");
             const int32_t width = 100000;  // output width, bytes 8 to 11
             std::memcpy(record.data() + 8, &width, sizeof(width));
             pwtest::writeFileBytes(f + "fc_yh_0.fc", record);
         },
         kStitchCalibrationInvalid, 0},
        {"short LenPara.para", [](StitchCoreTest&, const std::string& f) { truncateFile(f + "LenPara.para", 100); },
         kStitchCalibrationInvalid, 0},
        {"missing LenPara.para",
         [](StitchCoreTest&, const std::string& f) { std::remove((f + "LenPara.para").c_str()); },
         kStitchCalibrationInvalid, 0},
        {"short Match.pa", [](StitchCoreTest&, const std::string& f) { truncateFile(f + "Match.pa", 35 * 8); },
         kStitchCalibrationInvalid, 0},
        {"field of view 170", [](StitchCoreTest& t, const std::string& f) { t.writeLenPara(f, 170); },
         kStitchCalibrationInvalid, 0},
        {"field of view 240", [](StitchCoreTest& t, const std::string& f) { t.writeLenPara(f, 240); },
         kStitchCalibrationInvalid, 0},
        {"field of view not a number", [](StitchCoreTest& t, const std::string& f) { t.writeLenPara(f, std::nan("")); },
         kStitchCalibrationInvalid, 0},
        {"seam column beyond the lens picture",
         [](StitchCoreTest&, const std::string& f) {
             std::vector<double> match(36, 0.0);
             for (int j = 0; j < 4; ++j) match[9 * j + 2] = -5000;  // lens j+1 starts right of lens j's end
             writeDoubles(f + "Match.pa", match);
         },
         kStitchCalibrationInvalid, 0},
        {"no overlap left for the seams",
         [](StitchCoreTest& t, const std::string& f) {
             std::vector<double> match(36, 0.0);
             for (int j = 0; j < 4; ++j) match[9 * j + 2] = -(t.shot_->shot().lens.width - 12);
             writeDoubles(f + "Match.pa", match);
         },
         kStitchCalibrationInvalid, 0},
        {"not a number in Match.pa",
         [](StitchCoreTest&, const std::string& f) {
             std::vector<double> match(36, std::nan(""));
             writeDoubles(f + "Match.pa", match);
         },
         kStitchCalibrationInvalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = copyFolder();
        c.damage(*this, folder);
        StitchRun run = markedRun();
        stitch(run, folder);
        EXPECT_EQ(run.result, c.expected);
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back(), c.lastProgress);
        EXPECT_TRUE(untouched(run));
    }
}

TEST_F(StitchCoreTest, ReusingAnEmptyRemapCacheFails) {
    SF_openFisheyeC_Non180_Forremap_ZY();
    StitchRun run = markedRun();
    stitch(run, shot_->folder(), true, FLOW_READ_SAVED);
    EXPECT_EQ(run.result, kStitchCalibrationInvalid);
    EXPECT_TRUE(untouched(run));
}

// As in an HDR shot, the first set reads the second set's pictures (here
// the same files) while it finishes; the second set takes them and gives
// the panorama it gives when it reads them itself. A set reads ahead only
// when there is a next set, whatever its flow mode. (The vignetting dither
// is seeded when the tables are taken, from the clock unless fixed:
// reading ahead takes them earlier.)
TEST_F(StitchCoreTest, SecondExposureSetReusesMapAndFlows) {
    const FixedVignettingDither dither;
    LensPictureLoading ahead;
    StitchRun first, second, secondReadingItself;
    stitch(first, shot_->folder(), true, FLOW_COMPUTE_AND_SAVE, -1, SetReadAhead{&ahead, shot_->names()});
    ASSERT_EQ(first.result, kStitchOk);
    EXPECT_TRUE(ahead.holds(shot_->names()));
    stitch(second, shot_->folder(), false, FLOW_READ_SAVED, -1, SetReadAhead{&ahead, nullptr});
    ASSERT_EQ(second.result, kStitchOk);
    EXPECT_FALSE(ahead.holds(shot_->names()));
    stitch(secondReadingItself, shot_->folder(), false, FLOW_READ_SAVED, -1, SetReadAhead{&ahead, shot_->names()});
    ASSERT_EQ(secondReadingItself.result, kStitchOk);
    EXPECT_TRUE(ahead.holds(shot_->names()));
    ahead.finish(nullptr);
    EXPECT_EQ(cv::norm(second.out, secondReadingItself.out, cv::NORM_INF), 0);
    EXPECT_EQ(second.progress, kFullProgress);
    SF_openFisheyeC_Non180_Forremap_ZY();
    ReleaseGL_resources(shot_->folder().c_str());
    // Same pictures, same flows: the band between the caps agrees closely.
    const cv::Rect band(0, 900, kPanoramaWidth, 2200);
    EXPECT_GT(cv::PSNR(first.out(band), second.out(band)), 40);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(first.positions[i][0], second.positions[i][0]);
}

// The pictures of a set read ahead are the lens pictures turned a quarter
// (vignetting removal off; the second-set test covers it), held under
// their names until taken; a picture that cannot be read is left empty, and
// a reading started anew drops the one before. No thread outlives a
// reading.
TEST_F(StitchCoreTest, ReadingAheadHoldsTheSetsTurnedPicturesUntilTaken) {
    const VignettingRemovalOff vignettingOff;
    const std::string folder = copyFolder();
    ASSERT_EQ(std::remove((folder + "2.jpg").c_str()), 0);
    const std::string reordered[kStitchLensCount] = {"1.jpg", "0.jpg", "2.jpg", "3.jpg"};
    const int baseline = threadCount();
    LensPictureLoading loading;
    EXPECT_FALSE(loading.holds(shot_->names()));
    loading.start(WorkFolder(folder.c_str()), reordered, kVignettingV4);
    loading.start(WorkFolder(folder.c_str()), shot_->names(), kVignettingV4);
    EXPECT_TRUE(loading.holds(shot_->names()));
    EXPECT_FALSE(loading.holds(reordered));
    cv::Mat pictures[kStitchLensCount];
    loading.finish(pictures);
    EXPECT_FALSE(loading.holds(shot_->names()));
    EXPECT_EQ(threadCount(), baseline);
    for (int lens : {0, 1, 3}) {
        SCOPED_TRACE(lens);
        ASSERT_FALSE(pictures[lens].empty());
        EXPECT_EQ(cv::norm(pictures[lens], shot_->turnedLensPicture(lens), cv::NORM_INF), 0);
    }
    EXPECT_TRUE(pictures[2].empty());
}

TEST(StitchGeometry, SeamBandsFromTheSmallestHalfOverlap) {
    struct Case {
        int m, band, margin;
    };
    for (const Case& c : {Case{100, 20, 20}, Case{115, 24, 22}, Case{1156, 232, 230}, Case{9, 0, 0}}) {
        const SeamBandSizes sizes = seamBandSizes(c.m);
        EXPECT_EQ(sizes.band, c.band) << c.m;
        EXPECT_EQ(sizes.margin, c.margin) << c.m;
    }
}

TEST(StitchGeometry, PolarSeamRows) {
    const PolarSeamGeometry p = polarSeamGeometry(zenithCapRows(30, 8000), 30);
    EXPECT_EQ(p.band, 160);
    EXPECT_EQ(p.overlap, 160);
    EXPECT_EQ(p.depth, 320);
    EXPECT_EQ(p.top, 348);
}

TEST(StitchGeometry, LensPositionsPutLensThreeInTheMiddle) {
    // Strips of 2000 columns each: the scaled strips add up to 8000.
    const SeamPair seams[4] = {{3155, 1155}, {3155, 1155}, {3155, 1155}, {3155, 1155}};
    LensPositions out{};
    Get_EVERY90_pos_w9k(seams, 8000, 4311, out);
    // Lens 1's centre falls on column 0, which is clamped to 1.
    const int expected[4] = {6000, 1, 2000, 4000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i][0], expected[i]) << i;
        EXPECT_EQ(out[i][1], 2000);
    }
}

TEST(StitchGeometry, HorizontalAssemblyTurnsRightWithWrap) {
    cv::Mat strips[2], seams[2], out;
    for (int i = 0; i < 2; ++i) {
        strips[i] = cv::Mat(2, 3, CV_8UC3, cv::Scalar::all(10 + i));
        seams[i] = cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(20 + i));
    }
    GenerateHoriStitch(2, strips, seams, 3, &out);
    ASSERT_EQ(out.size(), cv::Size(10, 2));
    // Joined: 10 10 10 20 20 11 11 11 21 21, turned right by 3.
    const int expected[10] = {11, 21, 21, 10, 10, 10, 20, 20, 11, 11};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(out.at<cv::Vec3b>(1, x)[0], expected[x]) << x;
    EXPECT_TRUE(strips[0].empty() && seams[1].empty());
}

}  // namespace
