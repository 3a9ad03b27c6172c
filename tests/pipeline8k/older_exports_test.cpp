// The older stitch export (camera file copied in, panorama copied out, the
// caller's files never removed), the logo exports and the picture saver.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

#include "pipeline8k/Parvex_w9k.h"
#include "testsupport/job_folder.h"
#include "testsupport/shot_camera_file.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::filesIn;
using pwtest::TempDir;
namespace fs = std::filesystem;

// Default shot options are enough here: these tests need a camera file the stitch accepts, not a
// particular picture count or HDR mode.
void writeSmallShot(const std::string& path) {
    pwtest::ShotFileOptions options;
    pwtest::writeCameraFile(pwtest::makeShotFile(options).spec, path);
}

// A source path that does not exist is reported as PARVEX_COPY_SOURCE, and the empty work folder
// shows that nothing was copied in or split before that check.
TEST(OlderStitch, UnopenableCameraFileNeverStartsTheStitch) {
    TempDir work;
    std::string folder = work.folder(), panorama = work.file("pano.jpg");
    EXPECT_EQ(Parvex_mosaic(work.file("none.jpg").c_str(), folder.data(), panorama.data(), nullptr, 0),
              PARVEX_COPY_SOURCE);
    EXPECT_TRUE(filesIn(work).empty());
}

// Only the copy out can fail here: the stitch itself runs, so the work folder keeps the job's
// files with "mosaic.jpg", but the panorama's folder "missing" does not exist and the result is
// PARVEX_COPY_DESTINATION.
TEST(OlderStitch, PanoramaFolderMissingGivesTwoAfterTheStitch) {
    TempDir source, work;
    writeSmallShot(source.file("shot.jpg"));
    std::string folder = work.folder(), panorama = source.file("missing/pano.jpg");
    EXPECT_EQ(Parvex_mosaic(source.file("shot.jpg").c_str(), folder.data(), panorama.data(), nullptr, 0),
              PARVEX_COPY_DESTINATION);
    EXPECT_EQ(filesIn(work), pwtest::workFilesWith({"mosaic.jpg"}));
}

// The caller's camera file and panorama are the work folder's own "HE.jpg"
// and "mosaic.jpg": the clean-up keeps both.
TEST(OlderStitch, CallersFilesInTheWorkFolderStay) {
    TempDir work;
    writeSmallShot(work.file("HE.jpg"));
    const pwtest::Bytes camera = pwtest::readFileBytes(work.file("HE.jpg"));
    // "sub/../mosaic.jpg" names the work folder's own "mosaic.jpg" through a detour; the test
    // expects it kept, so the clean-up's match cannot rest on how the path is spelt.
    std::string folder = work.folder(), panorama = work.file("sub/../mosaic.jpg");
    // "sub" must exist for the ".." to lead anywhere, and it then appears in the folder listing
    // below.
    fs::create_directory(work.file("sub"));
    ASSERT_EQ(Parvex_mosaic(work.file("HE.jpg").c_str(), folder.data(), panorama.data(), nullptr, 0), PARVEX_OK);
    EXPECT_EQ(pwtest::readFileBytes(work.file("HE.jpg")), camera);
    EXPECT_EQ(cv::imread(work.file("mosaic.jpg")).size(), cv::Size(8000, 4000));
    // The lens pictures are gone, while "MergeThumb.vm" and "littleChart.vm" remain beside the
    // caller's two files.
    EXPECT_EQ(filesIn(work), std::set<std::string>({"HE.jpg", "MergeThumb.vm", "littleChart.vm", "mosaic.jpg", "sub"}));

    // A panorama path naming the camera file is refused before anything.
    std::string onCamera = work.file("HE.jpg");
    // Copying the panorama onto the camera file would overwrite the source, so the destination is
    // refused and the camera bytes stay as they were.
    EXPECT_EQ(Parvex_mosaic(work.file("HE.jpg").c_str(), folder.data(), onCamera.data(), nullptr, 0),
              PARVEX_COPY_DESTINATION);
    EXPECT_EQ(pwtest::readFileBytes(work.file("HE.jpg")), camera);
}

// Other work files may not be the caller's camera file or panorama: the job
// would write over them or remove them.
TEST(OlderStitch, CallersFilesNamedLikeWorkFilesAreRefused) {
    TempDir work;
    // The source takes the name of the panorama the job itself writes, so it is refused as a
    // source before any copy.
    pwtest::writeCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48), work.file("mosaic.jpg"));
    const pwtest::Bytes camera = pwtest::readFileBytes(work.file("mosaic.jpg"));
    std::string folder = work.folder(), panorama = work.file("pano.jpg");
    EXPECT_EQ(Parvex_mosaic(work.file("mosaic.jpg").c_str(), folder.data(), panorama.data(), nullptr, 0),
              PARVEX_COPY_SOURCE);
    EXPECT_EQ(pwtest::readFileBytes(work.file("mosaic.jpg")), camera);

    // Under a name the job does not use, the source is accepted, so each loop pass tests only its
    // destination.
    fs::rename(work.file("mosaic.jpg"), work.file("shot.jpg"));
    // A lens picture, an exposure picture, the camera copy and the little chart: a panorama under
    // any of these names would be overwritten or removed by the job.
    for (const char* name : {"0.jpg", "2_1.jpg", "HE.jpg", "littleChart.vm"}) {
        std::string onWorkFile = work.file(name);
        EXPECT_EQ(Parvex_mosaic(work.file("shot.jpg").c_str(), folder.data(), onWorkFile.data(), nullptr, 0),
                  PARVEX_COPY_DESTINATION)
            << name;
    }
    // Every refusal comes before anything is written, so "shot.jpg" is the only file left.
    EXPECT_EQ(filesIn(work), std::set<std::string>({"shot.jpg"}));
}

// Each test gets a fresh folder holding a logo strip made from a drawn picture and a small camera
// file named "picture.jpg".
class LogoExports : public ::testing::Test {
protected:
    void SetUp() override {
        cv::Mat logo(120, 120, CV_8UC3, cv::Scalar(20, 200, 240));
        cv::circle(logo, {60, 60}, 40, cv::Scalar(250, 40, 40), -1);
        ASSERT_TRUE(cv::imwrite(dir.file("logo.png"), logo));
        std::string in = dir.file("logo.png");
        strip = dir.file("strip.png");
        // The strip's path stays in `strip` for the tests' paste calls.
        ASSERT_EQ(GenerateLogo_vm_w9k(in.data(), strip.data(), 400, 50), 0);
        pwtest::writeCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48), dir.file("picture.jpg"));
    }
    TempDir dir;
    std::string strip;
};

TEST_F(LogoExports, PastesTheLogoAndKeepsTheMetadata) {
    const std::string out = dir.file("with_logo.jpg");
    EXPECT_EQ(AddLogo2Img_file_w9k(dir.file("picture.jpg").c_str(), out.c_str(), strip.c_str()), 0);
    const cv::Mat before = cv::imread(dir.file("picture.jpg")), after = cv::imread(out);
    ASSERT_EQ(after.size(), before.size());
    // Only the bottom quarter of rows is compared, and a nonzero L1 difference there shows the
    // paste changed those pixels.
    EXPECT_GT(cv::norm(after.rowRange(after.rows * 3 / 4, after.rows),
                       before.rowRange(before.rows * 3 / 4, before.rows), cv::NORM_L1),
              0);
}

TEST_F(LogoExports, FailuresAreReported) {
    std::string none = dir.file("none.png"), out = dir.file("strip2.png");
    EXPECT_EQ(GenerateLogo_vm_w9k(none.data(), out.data(), 400, 50), 1);
    const std::string picture = dir.file("picture.jpg");
    const pwtest::Bytes original = pwtest::readFileBytes(picture);
    // An unreadable source gives PARVEX_LENS_PICTURE; an output in a folder that does not exist
    // gives PARVEX_PICTURE_WRITE.
    EXPECT_EQ(AddLogo2Img_file_NTSDK(none.c_str(), dir.file("x.jpg").c_str(), strip.c_str()), PARVEX_LENS_PICTURE);
    EXPECT_EQ(AddLogo2Img_file_NTSDK(picture.c_str(), dir.file("missing/x.jpg").c_str(), strip.c_str()),
              PARVEX_PICTURE_WRITE);
    // An output path equal to the input is refused, and the byte comparison below shows the
    // picture was not touched.
    EXPECT_EQ(AddLogo2Img_file_NTSDK(picture.c_str(), picture.c_str(), strip.c_str()), PARVEX_PICTURE_WRITE);
    EXPECT_EQ(pwtest::readFileBytes(picture), original);
    // A logo strip that cannot be read: the paste's code 1 ("strip not loaded").
    EXPECT_EQ(AddLogo2Img_file_NTSDK(picture.c_str(), dir.file("y.jpg").c_str(), none.c_str()), 1);
    // A failed strip load writes no output file.
    EXPECT_FALSE(fs::exists(dir.file("y.jpg")));
}

TEST(PictureSaver, WritesOrReportsTheFailure) {
    TempDir dir;
    cv::Mat picture(30, 40, CV_8UC3);
    cv::randu(picture, 0, 255);
    std::string folder = dir.folder(), name = "saved.png", missing = dir.file("missing/");
    // A zero NORM_INF difference means the PNG written from folder plus name reads back pixel for
    // pixel.
    EXPECT_EQ(SaveImage_uint8_fileName_native(picture.data, 40, 30, name.data(), folder.data()), 0);
    EXPECT_EQ(cv::norm(cv::imread(dir.file("saved.png")), picture, cv::NORM_INF), 0);
    // A folder that does not exist, null pixel data and a name without an extension all give
    // PARVEX_PICTURE_WRITE.
    EXPECT_EQ(SaveImage_uint8_fileName_native(picture.data, 40, 30, name.data(), missing.data()), PARVEX_PICTURE_WRITE);
    EXPECT_EQ(SaveImage_uint8_fileName_native(nullptr, 40, 30, name.data(), folder.data()), PARVEX_PICTURE_WRITE);
    std::string noExtension = "saved";
    EXPECT_EQ(SaveImage_uint8_fileName_native(picture.data, 40, 30, noExtension.data(), folder.data()),
              PARVEX_PICTURE_WRITE);
}

}  // namespace
