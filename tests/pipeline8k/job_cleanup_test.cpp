// The files a stitch export leaves after the outcomes its other tests do not
// reach: a lens picture that cannot be read in a one-set and in a two-set
// stitch, a little chart of an earlier shot, a little chart that cannot be
// written, a work folder given without its separator; and which names in a
// work folder belong to the stitch job.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/work_files.h"
#include "tables/calibration_r.h"
#include "testsupport/job_folder.h"

namespace {

using pwtest::filesIn;
using pwtest::lensPictureNames;
using pwtest::TempDir;
using pwtest::workFilesWith;
namespace fs = std::filesystem;

// A shot whose lens picture `index` (lens-major, exposure-minor) holds no
// picture a decoder can read.
void writeShotWithUnreadablePicture(const TempDir& dir, int pictures, uint32_t hdrMode, int index) {
    pwtest::ShotFileOptions options;
    options.pictures = pictures;
    options.hdrMode = hdrMode;
    pwtest::ShotFile file = pwtest::makeShotFile(options);
    // Thumbnails of their own: the builder would make them from the pictures.
    file.spec.thumbnails.assign(file.spec.lensPictures.size(),
                                pwtest::encodeJpeg(pwtest::patternPicture(0, 16, 16), 60));
    file.spec.lensPictures[index] = pwtest::Bytes{0xFF, 0xD8, 0xFF, 0xD9};
    pwtest::writeCameraFile(file.spec, dir.file("HE.jpg"));
}

// A small camera file that carries no little chart.
void writeShotWithoutChart(const std::string& path) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
    spec.damage.omitMakerTags.push_back(41);
    pwtest::writeCameraFile(spec, path);
}

int stitch(const std::string& folder) {
    std::string path = folder;
    return Parvex_mosaic_base(path.data(), nullptr, 0);
}

using pwtest::withNames;

TEST(StitchCleanup, OneSetStitchRemovesItsPicturesWhateverTheResult) {
    TempDir dir;
    writeShotWithUnreadablePicture(dir, 4, 0, 2);
    EXPECT_EQ(stitch(dir.folder()), PARVEX_LENS_PICTURE);
    EXPECT_EQ(filesIn(dir), workFilesWith({}));
}

// A failed exposure set of a two-set stitch leaves the shot's lens pictures;
// the unpacked calibration goes.
TEST(StitchCleanup, FailedSetOfAnHdrShotKeepsItsPictures) {
    TempDir dir;
    writeShotWithUnreadablePicture(dir, 8, 3, 2 * 2 + 1);  // lens 2, exposure 1: the first set stitched
    EXPECT_EQ(stitch(dir.folder()), PARVEX_LENS_PICTURE);
    EXPECT_EQ(filesIn(dir), withNames(workFilesWith({}), lensPictureNames(2)));
}

// A camera file without a little chart is never stitched with the chart an
// earlier shot left in the folder: the unpack finds none.
TEST(StitchCleanup, LittleChartOfAnEarlierShotIsNotUsed) {
    TempDir dir;
    const pwtest::Bytes earlierChart = pwtest::sampleCameraFileSpec(4, 64, 48).maker.littleChart;
    ASSERT_FALSE(earlierChart.empty());
    pwtest::writeFileBytes(dir.file("littleChart.vm"), earlierChart);
    writeShotWithoutChart(dir.file("HE.jpg"));
    EXPECT_EQ(stitch(dir.folder()), kUnpackChartMissing);
    EXPECT_EQ(filesIn(dir), withNames({"HE.jpg", "MergeThumb.vm"}, lensPictureNames(1)));
}

// The split's little chart is checked: one that cannot be written fails the
// split instead of leaving the unpack a file that is not there.
TEST(StitchCleanup, LittleChartThatCannotBeWrittenFailsTheSplit) {
    TempDir dir;
    pwtest::writeCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48), dir.file("HE.jpg"));
    fs::create_directories(dir.file("littleChart.vm/taken"));  // the name is taken by a folder
    EXPECT_EQ(stitch(dir.folder()), PARVEX_SPLIT_FAILED);
    EXPECT_EQ(filesIn(dir), withNames({"HE.jpg", "MergeThumb.vm", "littleChart.vm"}, lensPictureNames(1)));
    EXPECT_TRUE(fs::is_directory(dir.file("littleChart.vm/taken")));
}

// "dir" and "dir/" name the same work folder.
TEST(StitchCleanup, FolderWithoutItsSeparator) {
    TempDir dir;
    writeShotWithoutChart(dir.file("HE.jpg"));
    EXPECT_EQ(stitch(dir.path()), kUnpackChartMissing);
    EXPECT_EQ(filesIn(dir), withNames({"HE.jpg", "MergeThumb.vm"}, lensPictureNames(1)));
}

TEST(StitchJobFiles, NamesTheJobWritesOrRemoves) {
    TempDir dir;
    const WorkFolder work(dir.folder().c_str());
    const WorkPath allowed = work.mergedCamera();
    const struct {
        const char* name;
        bool jobFile;
    } cases[] = {
        {"mosaic.jpg", true},      {"0.jpg", true},
        {"11.jpg", true},          {"3_2.jpg", true},
        {"littleChart.vm", true},  {"MergeThumb.vm", true},
        {"fc_yh_3.fc", true},      {"Match.pa", true},
        {"LenPara.para", true},    {"FLOWTEMP_31.datatemp", true},
        {"HE.jpg", false},  // the allowed one
        {"fc_3.fc", false},        {"00.jpg", false},
        {"0_1_2.jpg", false},      {"x.jpg", false},
        {"mosaic.png", false},     {"Match1.pa", false},
        {"9999999999.jpg", false}, {"IMG_1.jpg", false},
        {"0.jpg.partial", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isJobFileOtherThan(work, dir.file(c.name).c_str(), allowed), c.jobFile) << c.name;
        EXPECT_FALSE(isJobFileOtherThan(work, (dir.path() + "/sub/" + c.name).c_str(), allowed)) << c.name;
    }
}

}  // namespace
