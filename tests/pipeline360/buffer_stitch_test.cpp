// The buffer-based stitches of the older SDK on the synthetic four-lens
// ring: refusals before anything is written, the buffer and file outputs,
// the withdrawn roads, the flow margins, the panoramas against the rig's
// known panorama, and the HDR 1.0 road on the fisheye rig.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "photometric/vignetting.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "metadata/two_image_pictures.h"
#include "pipeline360/buffer_stitch.h"
#include "pipeline8k/Parvex_w9k.h"
#include "photometric/tone_curves.h"
#include "stitchers/row_shifts.h"
#include "tests/pipeline360/hdr_merge_rig.h"
#include "tests/pipeline360/lens_row_record_fixture.h"
#include "tests/pipeline360/stitch360_fixtures.h"
#include "testsupport/synthetic_zenith.h"
#include "testsupport/two_image_picture.h"
#include "testsupport/progress_log.h"

namespace {

namespace fs = std::filesystem;

// The roads read lens i from the work folder as "i.jpg".
const std::vector<std::string> kNames = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};

using pwtest::progressLog;
using pwtest::recordProgress;

// The single-exposure roads called alike: low memory on, nothing corrected.
struct Road {
    const char* name;
    // Every single-exposure road reduced to one signature: progress callback, work folder, chart
    // folder and out buffer.
    int (*run)(void (*)(int), char*, char*, unsigned char**);
};

int runLdr(void (*p)(int), char* dir, char* cali, unsigned char** out) {
    // The 1 after the chart folder turns low memory on; the last argument stays 0 here, while the
    // contrast test passes 1 there for post-processing.
    return StitchAPic_ldr_NTSDK(p, dir, cali, 1, 0, 0, out, 0, 0);
}
int runSimple(void (*p)(int), char* dir, char* cali, unsigned char** out) {
    return Stitch_SimpleMosaic_NTSDK(p, dir, cali, 0, 0, out, 0, 0);
}
int runGong(void (*p)(int), char* dir, char* cali, unsigned char** out) {
    return fast_Stitch_gong_NTSDK(p, dir, cali, 0, 0, out, 0, 0);
}

const Road kRoads[] = {{"ldr", runLdr}, {"simple", runSimple}, {"gong", runGong}};

pwtest::Bytes pngBytes(const cv::Mat& picture) {
    std::vector<uint8_t> png;
    // PNG at compression level 1 is lossless, so the pictures keep their exact values.
    cv::imencode(".png", picture, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
    return pwtest::Bytes(png.begin(), png.end());
}

class BufferExportsRing : public ::testing::Test {
public:
    void SetUp() override {
        rig_.writeChartFolder(charts_.folder());
        pwtest::writeStoredLensPictures(rig_, work_.folder(), kNames);
        // The handle must open on the chart folder before any road runs; the log is cleared
        // afterwards, so each test sees only its own progress.
        ASSERT_EQ(InitStitch_NTSDK(charts_.folder().c_str()), 0);
        progressLog().clear();
    }
    void TearDown() override { ReleaseStitch_NTSDK(); }

    int run(const Road& road, unsigned char** out = nullptr) {
        std::string dir = work_.folder(), cali = charts_.folder();
        // std::string::data gives the writable char* the roads take; dir and cali outlive the
        // call.
        return road.run(recordProgress, dir.data(), cali.data(), out);
    }
    // The panorama a road leaves in its buffer.
    cv::Mat stitched(const Road& road) {
        unsigned char* out = nullptr;
        EXPECT_EQ(run(road, &out), 0) << road.name;
        if (out == nullptr) return cv::Mat();
        // The buffer holds width * height * 3 bytes; it is cloned before std::free, so the
        // returned Mat owns its own pixels.
        cv::Mat pano = cv::Mat(rig_.head.height, rig_.head.width, CV_8UC3, out).clone();
        std::free(out);
        return pano;
    }
    // The files of the work folder besides the four lens pictures.
    std::vector<std::string> writtenFiles() const {
        std::vector<std::string> files;
        for (const std::string& name : work_.fileNames())
            if (name != "0.jpg" && name != "1.jpg" && name != "2.jpg" && name != "3.jpg") files.push_back(name);
        return files;
    }

    pwtest::SyntheticRig rig_ = pwtest::makeSyntheticRig();
    pwtest::TempDir charts_, work_;
};

// Column q of a road's panorama shows the truth's column q + shift: the
// strips start at seam 3's seamB column; the roads that turn the front lens
// to the middle turn left by W/2 - (seamA[3] - chart width / 2).
int truthShift(const pwtest::SyntheticRig& rig, bool frontTurn) {
    const int w = rig.panorama.cols;
    const pwtest::TestSeam& last = rig.head.seams.back();
    const int turn = frontTurn ? w / 2 - (last.seamA - rig.chartWidth() / 2) : 0;
    // Worked shift with w = 1000, seamA 900, chart width 400 and seamB 50: turn = 500 - 700 =
    // -200, and (-200 + 50) % 1000 = -150, which the + w and second % turn into 850; the double
    // modulo keeps the result in 0..w-1.
    return ((turn + last.seamB) % w + w) % w;
}

cv::Mat movedLeft(const cv::Mat& picture, int k) {
    cv::Mat out = picture.clone();
    // Rotates a clone, so rig_.panorama itself is never moved.
    LeftMoveAImg(out.data, static_cast<int>(out.step), out.cols, out.rows, k);
    return out;
}

double meanAbsDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar m = cv::mean(d);
    // Mean absolute difference over all pixels, averaged across the three channels.
    return (m[0] + m[1] + m[2]) / 3;
}

TEST_F(BufferExportsRing, EachRoadReproducesTheKnownPanorama) {
    // ldr and gong turn the front lens to the middle; simple does not.
    const bool frontTurn[] = {true, false, true};
    for (size_t k = 0; k < std::size(kRoads); ++k) {
        const cv::Mat pano = stitched(kRoads[k]);
        ASSERT_EQ(pano.size(), rig_.panorama.size()) << kRoads[k].name;
        const cv::Mat truth = movedLeft(rig_.panorama, truthShift(rig_, frontTurn[k]));
        EXPECT_LT(meanAbsDifference(pano, truth), 2.0) << kRoads[k].name;
        // The last progress report must be 100, and with a buffer asked for no file is written.
        EXPECT_EQ(progressLog().back(), 100) << kRoads[k].name;
        EXPECT_TRUE(writtenFiles().empty()) << kRoads[k].name;
        progressLog().clear();
    }
}

TEST_F(BufferExportsRing, TheLowMemoryRoadEqualsTheInMemoryFlowRoad) {
    const cv::Mat pano = stitched(kRoads[0]);
    RigRecord memory(rig_);
    cv::Mat expected = memory.blankOutput();
    // The margins come from the widest fusion width, as the low-memory road takes them.
    const FlowMargins m = flowMargins(GetmaxFusionWidth_BiLinear(&g_native_ifa));
    Proc_A360_OpticalF_Bil(memory.record(), memory.pictures(), memory.strides(), expected.data,
                           static_cast<int>(expected.step), 0, m.inner, m.outer, nullptr, 0, 0, 1, nullptr);
    // The flow road's output is shifted right by both margins and then turned to put the front
    // lens in the middle; after that it must match the low-memory panorama within one level.
    RightMoveAImg(expected.data, static_cast<int>(expected.step), expected.cols, expected.rows, m.inner + m.outer);
    const pwtest::TestSeam& last = rig_.head.seams.back();
    LeftMoveAImg(expected.data, static_cast<int>(expected.step), expected.cols, expected.rows,
                 expected.cols / 2 - (last.seamA - rig_.chartWidth() / 2));
    EXPECT_LE(cv::norm(pano, expected, cv::NORM_INF), 1.0);
}

TEST_F(BufferExportsRing, LaterStitchesOfOneOpenStillHaveTheirCharts) {
    // The low-memory road frees only the chart tables it read itself and
    // keeps every chart's header, so the next stitch finds its margins and
    // the in-memory roads their charts.
    const cv::Mat first = stitched(kRoads[0]);
    // Two stitches of one open must agree exactly, and the strip road after them must still find
    // its charts.
    const cv::Mat second = stitched(kRoads[0]);
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0);
    const cv::Mat strips = stitched(kRoads[1]);
    EXPECT_LT(meanAbsDifference(strips, movedLeft(rig_.panorama, truthShift(rig_, false))), 2.0);
}

TEST_F(BufferExportsRing, NamedPicturesWithSavedAndReusedFlows) {
    const std::vector<std::string> named = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    pwtest::writeStoredLensPictures(rig_, work_.folder(), named);
    char* names[4] = {const_cast<char*>(named[0].c_str()), const_cast<char*>(named[1].c_str()),
                      const_cast<char*>(named[2].c_str()), const_cast<char*>(named[3].c_str())};
    std::string dir = work_.folder(), cali = charts_.folder();
    const auto stitchWith = [&](int flowOption) {
        unsigned char* out = nullptr;
        EXPECT_EQ(slow_StitchAPic_ldr_NTSDK(nullptr, dir.data(), cali.data(), 0, 0, &out, 0, 0, flowOption, names), 0)
            << flowOption;
        cv::Mat pano = out ? cv::Mat(rig_.head.height, rig_.head.width, CV_8UC3, out).clone() : cv::Mat();
        std::free(out);
        return pano;
    };
    // Flow option 0 computes the flows, 2 saves them and 1 reuses the saved ones, so the reuse
    // must come after the save; the saved run must equal the computed one exactly and the reused
    // one within a level.
    const cv::Mat computed = stitchWith(0), saved = stitchWith(2), reused = stitchWith(1);
    ASSERT_FALSE(computed.empty());
    EXPECT_LT(meanAbsDifference(computed, movedLeft(rig_.panorama, truthShift(rig_, true))), 2.0);
    EXPECT_EQ(cv::norm(saved, computed, cv::NORM_INF), 0);
    EXPECT_LE(cv::norm(reused, computed, cv::NORM_INF), 1.0);
    // A null entry among the names, or no names array at all, is refused with PARVEX_LENS_PICTURE.
    names[2] = nullptr;
    EXPECT_EQ(slow_StitchAPic_ldr_NTSDK(nullptr, dir.data(), cali.data(), 0, 0, nullptr, 0, 0, 0, names),
              PARVEX_LENS_PICTURE);
    EXPECT_EQ(slow_StitchAPic_ldr_NTSDK(nullptr, dir.data(), cali.data(), 0, 0, nullptr, 0, 0, 0, nullptr),
              PARVEX_LENS_PICTURE);
}

TEST_F(BufferExportsRing, AFullSizePictureOneRowShortOfTheSourceGives13) {
    for (pwtest::TestChart& chart : rig_.charts) {
        chart.srcWidth = 2880;
        // The charts now claim a 2880 x 2881 source while the pictures are 2880 x 2880, one row
        // short.
        chart.srcHeight = 2881;
    }
    rig_.writeChartFolder(charts_.folder());
    ASSERT_EQ(InitStitch_NTSDK(charts_.folder().c_str()), 0);
    const pwtest::Bytes picture = pngBytes(cv::Mat(2880, 2880, CV_8UC3, cv::Scalar::all(60)));
    for (const std::string& name : kNames) pwtest::ChartFolderBuilder(work_.folder()).file(name, picture);
    // Every road refuses with kLensPictureWrongSize and leaves the work folder without new files.
    for (const Road& road : kRoads) EXPECT_EQ(run(road), kLensPictureWrongSize) << road.name;
    EXPECT_TRUE(writtenFiles().empty());
}

TEST_F(BufferExportsRing, OutBufferHoldsThePanoramaAndNoFileIsWritten) {
    unsigned char* out = nullptr;
    ASSERT_EQ(run(kRoads[1], &out), 0);
    ASSERT_NE(out, nullptr);
    // The whole W x H x 3 bytes are the panorama (the sanitizer run checks the reads).
    const cv::Mat pano(rig_.head.height, rig_.head.width, CV_8UC3, out);
    EXPECT_LT(meanAbsDifference(pano, movedLeft(rig_.panorama, truthShift(rig_, false))), 2.0);
    std::free(out);
    // With a buffer asked for, no "mosaic.jpg" may appear.
    EXPECT_FALSE(fs::exists(work_.file("mosaic.jpg")));
    // Without a buffer the panorama is "mosaic.jpg".
    ASSERT_EQ(run(kRoads[1]), 0);
    const cv::Mat written = cv::imread(work_.file("mosaic.jpg"));
    EXPECT_EQ(written.size(), rig_.panorama.size());
    // The mosaic must be the only file written besides the lens pictures.
    EXPECT_EQ(writtenFiles(), std::vector<std::string>{"mosaic.jpg"});
}

// Post-processing asked for: the road's panorama through the 200 contrast
// curve; not asked for: the panorama as stitched.
TEST_F(BufferExportsRing, PostProcessingPutsThePanoramaThroughTheContrastCurve) {
    // The same three roads with the last argument 1, which asks for post-processing.
    const Road curvedRoads[] = {
        {"ldr", [](void (*p)(int), char* dir, char* cali,
                   unsigned char** out) { return StitchAPic_ldr_NTSDK(p, dir, cali, 1, 0, 0, out, 0, 1); }},
        {"simple", [](void (*p)(int), char* dir, char* cali,
                      unsigned char** out) { return Stitch_SimpleMosaic_NTSDK(p, dir, cali, 0, 0, out, 0, 1); }},
        {"gong", [](void (*p)(int), char* dir, char* cali,
                    unsigned char** out) { return fast_Stitch_gong_NTSDK(p, dir, cali, 0, 0, out, 0, 1); }},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kRoads[i].name);
        cv::Mat expected = stitched(kRoads[i]);
        const cv::Mat curved = stitched(curvedRoads[i]);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(curved.size(), expected.size());
        // The curved panorama must differ from the plain one, yet match it exactly once
        // HouQiProcess_LC200 is applied to the plain one, so that curve is the only difference.
        EXPECT_GT(cv::norm(curved, expected, cv::NORM_INF), 0.0);
        HouQiProcess_LC200(expected.data, static_cast<int>(expected.step), expected.cols, expected.rows);
        EXPECT_EQ(cv::norm(curved, expected, cv::NORM_INF), 0.0);
    }
}

TEST_F(BufferExportsRing, RefusedPicturesWriteNothing) {
    struct Damage {
        const char* name;
        std::function<void(BufferExportsRing&)> apply;
        int code;
    };
    const std::vector<Damage> damages = {
        {"missing", [](BufferExportsRing& t) { fs::remove(t.work_.file("2.jpg")); }, PARVEX_LENS_PICTURE},
        {"unreadable",
         [](BufferExportsRing& t) {
             // Two bytes that no decoder reads as a picture.
             pwtest::ChartFolderBuilder(t.work_.folder()).file("1.jpg", {7, 7});
         },
         PARVEX_LENS_PICTURE},
        {"oneRowShort",
         [](BufferExportsRing& t) {
             const cv::Mat& lens = t.rig_.lensPictures[3];
             // Stored turned: one row short after the turn is one column short.
             pwtest::ChartFolderBuilder(t.work_.folder())
                 .file("3.jpg", pngBytes(cv::Mat(lens.cols, lens.rows - 1, CV_8UC3, cv::Scalar::all(50))));
         },
         kLensPictureWrongSize},
    };
    for (const Damage& d : damages)
        for (const Road& road : kRoads) {
            // The lens pictures are rewritten for every damage and road, so one pair's damage does
            // not carry into the next.
            pwtest::writeStoredLensPictures(rig_, work_.folder(), kNames);
            d.apply(*this);
            unsigned char* out = nullptr;
            EXPECT_EQ(run(road, &out), d.code) << d.name << " " << road.name;
            // A refused road leaves out null and writes no file.
            EXPECT_EQ(out, nullptr) << d.name << " " << road.name;
            EXPECT_TRUE(writtenFiles().empty()) << d.name << " " << road.name;
        }
}

TEST_F(BufferExportsRing, TheVignettingTablesAreReleasedOnRefusalsToo) {
    const cv::Mat& lens = rig_.lensPictures[0];
    // Nine native ints: width, height, four zeros, then centre at the picture middle and radius
    // half the width, landing at byte offsets 24, 28 and 32.
    int32_t record[9] = {lens.cols, lens.rows, 0, 0, 0, 0, lens.cols / 2, lens.rows / 2, lens.cols / 2};
    pwtest::ChartFolderBuilder(charts_.folder())
        .file("fc_yh_0.fc", pwtest::Bytes(reinterpret_cast<uint8_t*>(record), reinterpret_cast<uint8_t*>(record + 9)));
    std::string dir = work_.folder(), cali = charts_.folder();
    // With the tables loaded a stitch differs from one without them.
    unsigned char* corrected = nullptr;
    // The 1 after the out buffer turns vignetting correction on; the corrected panorama must
    // differ from the plain one.
    ASSERT_EQ(Stitch_SimpleMosaic_NTSDK(nullptr, dir.data(), cali.data(), 0, 0, &corrected, 1, 0), 0);
    const cv::Mat plain = stitched(kRoads[1]);
    EXPECT_GT(cv::norm(cv::Mat(plain.size(), CV_8UC3, corrected), plain, cv::NORM_INF), 0);
    std::free(corrected);
    // Removing 3.jpg makes the next stitch refuse with correction on; afterwards correcting lens 0
    // changes nothing, so its tables were released.
    fs::remove(work_.file("3.jpg"));
    EXPECT_EQ(StitchAPic_ldr_NTSDK(nullptr, dir.data(), cali.data(), 1, 0, 0, nullptr, 1, 0), PARVEX_LENS_PICTURE);
    cv::Mat picture = lens.clone();
    IplImage header = cvIplImage(picture);
    anjiao_correct_fast_Ipl_3Way(&header, 0);
    EXPECT_EQ(cv::norm(picture, lens, cv::NORM_INF), 0) << "no tables left loaded";
}

TEST_F(BufferExportsRing, AFolderWithoutRoomForTheMosaicGives5521) {
    // "mosaic.jpg" is a folder with a file in it: nothing can replace it.
    fs::create_directories(work_.file("mosaic.jpg"));
    pwtest::ChartFolderBuilder(work_.file("mosaic.jpg")).file("keep", {1});
    // Every road fails with PARVEX_PICTURE_WRITE, and the folder and its file survive.
    for (const Road& road : kRoads) EXPECT_EQ(run(road), PARVEX_PICTURE_WRITE) << road.name;
    EXPECT_TRUE(fs::exists(work_.file("mosaic.jpg/keep")));
}

TEST_F(BufferExportsRing, WithdrawnRoadsPrintTheirMessageAfterProgressZero) {
    std::string dir = work_.folder(), cali = charts_.folder();
    unsigned char* out = nullptr;
    testing::internal::CaptureStdout();
    // Low memory 0 selects the withdrawn road: it returns 7341, prints its message, reports
    // progress 0 only, and leaves out null with no file written.
    EXPECT_EQ(StitchAPic_ldr_NTSDK(recordProgress, dir.data(), cali.data(), 0, 0, 0, &out, 0, 0), 7341);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "大内存LDR已经弃用!!!\n");
    EXPECT_EQ(progressLog(), std::vector<int>{0});
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(writtenFiles().empty());
}

TEST_F(BufferExportsRing, AHandleThatIsNotAFourCameraCylinderGives7342BeforeAnyPicture) {
    std::string dir = work_.folder(), cali = charts_.folder();
    pwtest::TempDir threeCameras;
    smallRig(3).writeChartFolder(threeCameras.folder());
    ASSERT_EQ(InitStitch_NTSDK(threeCameras.folder().c_str()), 0);
    // Without 0.jpg a picture read would give 12, so kStitchHandleUnfit shows the handle is
    // checked before any picture.
    fs::remove(work_.file("0.jpg"));  // would be 12 if pictures were read first
    for (const Road& road : kRoads) EXPECT_EQ(run(road), kStitchHandleUnfit) << road.name;
    ReleaseStitch_NTSDK();
    // With no handle open at all, every road and the three HDR 1.0 roads give the same code.
    for (const Road& road : kRoads) EXPECT_EQ(run(road), kStitchHandleUnfit) << road.name;
    EXPECT_EQ(slow_StitchAPic_hdr10_NTSDK(nullptr, dir.data(), cali.data(), 0, 0, nullptr, 0, 0), kStitchHandleUnfit);
    EXPECT_EQ(StitchAPic_hdr10_8IMGS(nullptr, dir.data(), cali.data(), 1, 0, 0, nullptr, 0, 0), kStitchHandleUnfit);
    EXPECT_EQ(StitchAPic_hdr10_NTSDK(nullptr, dir.data(), cali.data(), 1, 0, 0, nullptr, 0, 0), kStitchHandleUnfit);
}

TEST(BufferExportsMargins, FromTheWidestFusion) {
    struct Case {
        int maxFusionWidth, inner, outer;
    };
    // Worked margins: a widest fusion of 87 gives inner 8 and outer 16, while 9 gives none.
    for (const Case& c : {Case{87, 8, 16}, Case{95, 10, 18}, Case{32, 4, 6}, Case{9, 0, 0}}) {
        const FlowMargins m = flowMargins(c.maxFusionWidth);
        EXPECT_EQ(m.inner, c.inner) << c.maxFusionWidth;
        EXPECT_EQ(m.outer, c.outer) << c.maxFusionWidth;
    }
}

// ---- HDR 1.0 on the fisheye rig ------------------------------------------------

TEST(BufferExportsHdr10Run, MergesStitchesAndRemovesTheSplitPictures) {
    HdrMergeRig rig;
    rig.writePictures(kSecondSetNames, rig.work.folder());
    // The HDR rig's charts sit in the HDRUSE subfolder, which the handle is opened on.
    ASSERT_EQ(InitStitch_NTSDK((rig.charts.folder() + "HDRUSE/").c_str()), 0);
    std::string dir = rig.work.folder(), cali = rig.charts.folder();
    progressLog().clear();
    unsigned char* out = nullptr;
    ASSERT_EQ(StitchAPic_hdr10_8IMGS(recordProgress, dir.data(), cali.data(), 0, 0, 0, &out, 0, 0), 0);
    ReleaseStitch_NTSDK();
    ASSERT_NE(out, nullptr);
    std::free(out);
    const std::vector<int>& p = progressLog();
    ASSERT_GE(p.size(), 12u);
    // The first twelve progress reports are fixed, and the last must be 100.
    EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 12),
              (std::vector<int>{0, 0, 0, 1, 4, 7, 15, 16, 18, 20, 22, 24}));
    EXPECT_EQ(p.back(), 100);
    // Afterwards the work folder must be empty: the split pictures and temporary files are
    // removed.
    EXPECT_TRUE(rig.work.fileNames().empty()) << "split pictures and temp files removed";
}

TEST(BufferExportsHdr10Run, SplitsTheTwoPictureLensFilesThenMergesAndStitches) {
    HdrMergeRig rig;
    for (int i = 0; i < kRigLenses; ++i) {
        // Each lens file holds both exposures, turned to the stored orientation, as one two-image
        // picture with shot type 2.
        const pwtest::TwoImagePicture two =
            pwtest::makeTwoImagePicture(pwtest::stitchToStoredOrientation(rig.pictures[0][i]),
                                        pwtest::stitchToStoredOrientation(rig.pictures[1][i]), 2);
        pwtest::ChartFolderBuilder(rig.work.folder())
            .file(std::to_string(i) + ".jpg", pwtest::assembleTwoImageFile(two.parts));
    }
    ASSERT_EQ(InitStitch_NTSDK((rig.charts.folder() + "HDRUSE/").c_str()), 0);
    std::string dir = rig.work.folder(), cali = rig.charts.folder();
    const std::vector<std::string> lensFiles = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};

    progressLog().clear();
    testing::internal::CaptureStdout();
    // Low memory 0 is the withdrawn road: it prints its message, reports only progress 0 and
    // splits nothing.
    EXPECT_EQ(StitchAPic_hdr10_NTSDK(recordProgress, dir.data(), cali.data(), 0, 0, 0, nullptr, 0, 0),
              kStitchRoadWithdrawn);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "大内存HDR1.0已经弃用!!!\n");
    EXPECT_EQ(progressLog(), std::vector<int>{0});
    EXPECT_EQ(rig.work.fileNames(), lensFiles) << "a withdrawn road splits nothing";

    // Low memory 1 with post-processing on stitches and returns 0.
    ASSERT_EQ(StitchAPic_hdr10_NTSDK(nullptr, dir.data(), cali.data(), 1, 0, 0, nullptr, 0, 1), 0);
    ReleaseStitch_NTSDK();
    // Every lens's record must carry the shot type 2 written into its two-image file.
    for (int i = 0; i < kRigLenses; ++i) EXPECT_EQ(g_stVMAddInfo[i].shotType, 2) << i;
    std::vector<std::string> left = lensFiles;
    left.push_back("mosaic.jpg");
    // The lens files stay and "mosaic.jpg" is added, at the rig's panorama size.
    EXPECT_EQ(rig.work.fileNames(), left) << "split pictures and temp files removed, the lens files kept";
    EXPECT_EQ(cv::imread(rig.work.file("mosaic.jpg")).size(), cv::Size(kRigPanoW, kRigPanoH));
}

}  // namespace
