// Extraction of the lens pictures: one-exposure shots without EXIF, the
// fusion of exposures 0 and 1 (all exposures in the older form), refused
// counts, failed writes and the progress values.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "metadata/pano_metadata.h"
#include "photometric/pc_fusion.h"
#include "pipeline8k/Parvex_w9k.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/progress_log.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::TempDir;

using pwtest::progressLog;
using pwtest::recordProgress;

// The spec is 160 x 120 with the given picture count. It is written as HE.jpg in the folder that
// extract() is given.
void writeShot(const TempDir& dir, int pictures, bool withMakerNote = true) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(pictures, 160, 120);
    spec.damage.omitMakerNote = !withMakerNote;
    pwtest::writeCameraFile(spec, dir.file("HE.jpg"));
}

// The progress log is cleared first, so it holds only this run's values. folder.data() supplies
// the mutable char* that the call takes.
int extract(const TempDir& dir) {
    progressLog().clear();
    std::string folder = dir.folder();
    return Parvex_FutionForPCTool_base(folder.data(), recordProgress);
}

// A result of 0 means EXIF was found. The buffer is freed in every case, and free on a null
// pointer does nothing.
bool hasExif(const std::string& path) {
    unsigned char* exif = nullptr;
    unsigned int len = 0;
    const int result = GetExifInfoFromFile(path.c_str(), &exif, &len);
    std::free(exif);
    return result == 0;
}

// Lens numbers start at 0, names at 1: lens 0 is IMG_1.jpg.
std::string outputName(int lens) { return "IMG_" + std::to_string(lens + 1) + ".jpg"; }

// The fusion of the given exposures of one lens of dir's split pictures.
cv::Mat fusedExposures(const TempDir& dir, const TempDir& scratch, int lens, int exposures) {
    // The paths are a fixed 3 x 512 array, so exposures must be at most 3. The split pictures are
    // named lens_exposure.jpg, for example 2_1.jpg.
    char paths[3][512];
    for (int e = 0; e < exposures; ++e)
        std::snprintf(paths[e], sizeof(paths[e]), "%s",
                      dir.file(std::to_string(lens) + "_" + std::to_string(e) + ".jpg").c_str());
    // The reference fusion is written to scratch, so dir holds only the extraction's own files.
    const std::string out = scratch.file("expected_" + std::to_string(lens) + ".jpg");
    EXPECT_EQ(ImageFusion_PC(paths, exposures, out.c_str()), 0);
    return cv::imread(out);
}

TEST(Extraction, FourPicturesWithoutExif) {
    TempDir dir;
    writeShot(dir, 4);
    ASSERT_EQ(extract(dir), PARVEX_OK);
    // A four-picture shot reports 0, 80 and 100.
    EXPECT_EQ(progressLog(), (std::vector<int>{0, 80, 100}));
    for (int lens = 0; lens < 4; ++lens) {
        const std::string output = dir.file(outputName(lens));
        EXPECT_FALSE(hasExif(output)) << output;
        // The split lens picture keeps its EXIF and the output drops it, while their pixels must
        // match exactly.
        EXPECT_TRUE(hasExif(dir.file(std::to_string(lens) + ".jpg")));
        EXPECT_EQ(cv::norm(cv::imread(output), cv::imread(dir.file(std::to_string(lens) + ".jpg")), cv::NORM_INF), 0);
    }
}

TEST(Extraction, TwelvePicturesFuseExposuresZeroAndOneOnly) {
    TempDir dir, scratch;
    writeShot(dir, 12);
    ASSERT_EQ(extract(dir), PARVEX_OK);
    // 40 + 20 x lens after each lens, then 100 at the end.
    EXPECT_EQ(progressLog(), (std::vector<int>{0, 20, 40, 60, 80, 100, 100}));
    for (int lens = 0; lens < 4; ++lens) {
        const cv::Mat output = cv::imread(dir.file(outputName(lens)));
        // Equal to the fusion of exposures 0 and 1 and different from the fusion of all three,
        // which shows the third exposure is left out.
        EXPECT_EQ(cv::norm(output, fusedExposures(dir, scratch, lens, 2), cv::NORM_INF), 0) << lens;
        EXPECT_GT(cv::norm(output, fusedExposures(dir, scratch, lens, 3), cv::NORM_INF), 0) << lens;
    }
}

struct RefusedCase {
    const char* name;
    int pictures;
    bool makerNote;
    int expected;
};

class RefusedExtraction : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedExtraction, WritesNothing) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    writeShot(dir, c.pictures, c.makerNote);
    EXPECT_EQ(extract(dir), c.expected);
    // No IMG_ output may exist after a refused count.
    for (int lens = 0; lens < 4; ++lens) EXPECT_FALSE(std::filesystem::exists(dir.file(outputName(lens))));
}

// Six pictures give the count code. Eight pictures without a maker note give the
// nothing-to-extract code.
INSTANTIATE_TEST_SUITE_P(Counts, RefusedExtraction,
                         ::testing::Values(RefusedCase{"SixPictures", 6, true, PARVEX_EXTRACT_COUNT},
                                           RefusedCase{"EightWithoutMakerNote", 8, false, PARVEX_NOTHING_TO_EXTRACT}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Extraction, FailedWriteStopsWithACode) {
    TempDir dir;
    writeShot(dir, 4);
    // A folder named IMG_1.jpg makes the first write fail. IMG_2.jpg being absent shows the run
    // stops at that failure.
    std::filesystem::create_directory(dir.file("IMG_1.jpg"));  // the output name is taken by a folder
    EXPECT_EQ(extract(dir), PARVEX_PICTURE_WRITE);
    EXPECT_FALSE(std::filesystem::exists(dir.file("IMG_2.jpg")));
}

TEST(OlderExtraction, CopiesOrFusesAllExposuresIntoTheOutputFolder) {
    TempDir source, work, output, scratch;
    pwtest::writeCameraFile(pwtest::sampleCameraFileSpec(4, 160, 120), source.file("shot.jpg"));
    std::string workFolder = work.folder(), outputFolder = output.folder();
    progressLog().clear();
    ASSERT_EQ(
        Parvex_FutionForPCTool(source.file("shot.jpg").c_str(), workFolder.data(), outputFolder.data(), recordProgress),
        PARVEX_OK);
    // The older form's progress is only checked to rise, stay within 0..100 and end at 100.
    EXPECT_TRUE(std::is_sorted(progressLog().begin(), progressLog().end()));
    EXPECT_TRUE(std::all_of(progressLog().begin(), progressLog().end(), [](int p) { return p >= 0 && p <= 100; }));
    EXPECT_EQ(progressLog().back(), 100);
    for (int lens = 0; lens < 4; ++lens)
        EXPECT_EQ(pwtest::readFileBytes(output.file(outputName(lens))),
                  pwtest::readFileBytes(work.file(std::to_string(lens) + ".jpg")));

    TempDir work12, output12;
    pwtest::writeCameraFile(pwtest::sampleCameraFileSpec(12, 160, 120), source.file("shot12.jpg"));
    std::string work12Folder = work12.folder(), output12Folder = output12.folder();
    ASSERT_EQ(
        Parvex_FutionForPCTool(source.file("shot12.jpg").c_str(), work12Folder.data(), output12Folder.data(), nullptr),
        PARVEX_OK);
    for (int lens = 0; lens < 4; ++lens)
        EXPECT_EQ(cv::norm(cv::imread(output12.file(outputName(lens))), fusedExposures(work12, scratch, lens, 3),
                           cv::NORM_INF),
                  0);

    // A destination folder that does not exist gives the copy-destination code.
    std::string missing = source.file("missing/");
    EXPECT_EQ(Parvex_FutionForPCTool(source.file("shot.jpg").c_str(), workFolder.data(), missing.data(), nullptr),
              PARVEX_COPY_DESTINATION);
}

}  // namespace
