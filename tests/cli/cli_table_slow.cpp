// Every photo count through the command-line driver, with the work folder
// kept: the result, the panorama's size and metadata, and exactly the files
// the job leaves in the work folder.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <set>
#include <string>

#include "cli_run.h"
#include "testsupport/job_folder.h"
#include "testsupport/shot_camera_file.h"
#include "testsupport/temp_dir.h"

namespace {

// One row per shot: the picture count and HDR mode given to the generated camera file, the
// driver's expected exit status, and a text its output must contain.
struct CliCase {
    const char* name;
    int pictures;
    uint32_t hdrMode;
    int status;
    const char* resultLine;
};

class CliStitchTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliStitchTable, ResultPanoramaAndWorkFolder) {
    const CliCase& c = GetParam();
    pwtest::TempDir dir, work;
    pwtest::ShotFileOptions options;
    options.pictures = c.pictures;
    options.hdrMode = c.hdrMode;
    pwtest::writeCameraFile(pwtest::makeShotFile(options).spec, dir.file("shot.jpg"));
    const pwtest::CommandRun run =
        pwtest::runCli({"stitch", "--work", work.path(), dir.file("shot.jpg"), dir.file("out")});
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.resultLine), std::string::npos) << run.output;
    std::set<std::string> expected = pwtest::workFilesWith({});
    // On failure the work folder holds the base files plus the lens pictures, pictures / 4 of them
    // (16 gives 4), and no panorama is written.
    if (c.status != 0) {
        for (const std::string& name : pwtest::lensPictureNames(c.pictures / 4)) expected.insert(name);
        EXPECT_EQ(pwtest::filesIn(work), expected);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/shot_panorama.jpg")));
        return;
    }
    // A success adds only the mosaic to the same base set, so any extra or missing work file fails
    // the test.
    expected.insert("mosaic.jpg");
    EXPECT_EQ(pwtest::filesIn(work), expected);
    const std::string panorama = dir.file("out/shot_panorama.jpg");
    // Every accepted count yields an 8000 by 4000 panorama.
    EXPECT_EQ(cv::imread(panorama).size(), cv::Size(8000, 4000));
    // The size checks above still run when exiftool is missing; only the metadata checks are
    // skipped.
    if (!pwtest::exiftoolFound()) GTEST_SKIP() << "exiftool not installed";
    EXPECT_EQ(pwtest::exifValue(panorama, "ProjectionType"), "equirectangular");
    EXPECT_EQ(pwtest::exifValue(panorama, "Make"), "Parvex");
    EXPECT_EQ(pwtest::exifValue(panorama, "Model"), "pell2");
}

// The trailing space in "result: 0 " keeps the match from accepting a longer code that only begins
// with 0. Sixteen pictures is the only row that expects status 1 and code -5.
INSTANTIATE_TEST_SUITE_P(PhotoCounts, CliStitchTable,
                         ::testing::Values(CliCase{"Four", 4, 0, 0, "result: 0 "},
                                           CliCase{"EightHdr", 8, 3, 0, "result: 0 "},
                                           CliCase{"EightOneSet", 8, 0, 0, "result: 0 "},
                                           CliCase{"Twelve", 12, 4, 0, "result: 0 "},
                                           CliCase{"Sixteen", 16, 4, 1, "result: -5 "}),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

}  // namespace
