// Keeping a folder's lens-distortion set in step with a source record: the
// work done once per record, a changed or incomplete set rebuilt, a failed
// unpack leaving the old set as it was, the mask against the charts it
// comes from, and the removal of the set's files.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imagecore/cylinder_distortion.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/calibration_r.h"
#include "tables/lens_distortion_files.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pwtest::Bytes;
using pwtest::TempDir;

const std::vector<std::string> kSetFiles = {"little_remove_DISTORTION.xq", "mask_removeDistor.jpg", "YSChartDistor.hdr",
                                            "YSChartDistorFloat.raw"};

/* A 48 x 36 lens centred in a map twice its size, mild fisheye
 * coefficients, the chart rectangle inside the map. */
_little_remove_DISTORTION lensRecord(double k1 = 0.05) {
    // Value-initialised with braces, so every field not set below stays zero.
    _little_remove_DISTORTION r{};
    r.srcWidth = 48;
    r.srcHeight = 36;
    r.mapColumns = 96;
    r.mapRows = 72;
    // A row-major 3 x 3 camera matrix with focal length 20 and principal point (48, 36), the
    // middle of the 96 x 72 map.
    const double K[9] = {20, 0, 48, 0, 20, 36, 0, 0, 1};
    std::memcpy(r.K, K, sizeof K);
    // Four fisheye coefficients; only k1 varies, and the tests pass 0.05 or 0.12 so that a changed
    // record gives different chart bytes.
    const double D[4] = {k1, -0.01, 0.002, 0};
    std::memcpy(r.D, D, sizeof D);
    // Rows 4 to 67 and columns 6 to 89 sit inside the 72 rows and 96 columns of the map; the
    // refusal cases break this by pushing lastRow to 500 or below firstRow.
    r.firstRow = 4;
    r.lastRow = 67;
    r.firstColumn = 6;
    r.lastColumn = 89;
    return r;
}

void writeRecord(const TempDir& dir, const _little_remove_DISTORTION& r) {
    // Writes the struct's raw bytes, so the file is exactly sizeof the record; the short-record
    // test writes 100 bytes instead.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    pwtest::writeFileBytes(dir.file(kSetFiles[0]), Bytes(bytes, bytes + sizeof r));
}

// Each file of the folder with its bytes and its modification time.
struct FileState {
    Bytes bytes;
    fs::file_time_type time;
    // Comparing the times as well as the bytes means a file rewritten with identical content still
    // counts as changed, once ageFiles has moved the old times back.
    bool operator==(const FileState& o) const { return bytes == o.bytes && time == o.time; }
};

std::map<std::string, FileState> folderState(const TempDir& dir) {
    // Keyed by file name, so a folder that gained or lost a file compares unequal even if the
    // common files match.
    std::map<std::string, FileState> state;
    for (const std::string& name : dir.fileNames())
        state[name] = {pwtest::readFileBytes(dir.file(name)), fs::last_write_time(dir.file(name))};
    return state;
}

// Moves every file's time back a day, so work that rewrites a file shows.
void ageFiles(const TempDir& dir) {
    for (const std::string& name : dir.fileNames())
        fs::last_write_time(dir.file(name), fs::last_write_time(dir.file(name)) - std::chrono::hours(24));
}

class FisheyePreviewDistortionUnpack : public ::testing::Test {
protected:
    // Returns 0 on success or an error code; the tests below expect 445, 6612, 6613 or 6614 for
    // the failures.
    int unpack() { return LensDistortionChartJieYa(source_.folder().c_str(), destination_.folder().c_str()); }

    TempDir source_, destination_;
};

// With no record in the source, the unpack fails before writing anything to the destination.
TEST_F(FisheyePreviewDistortionUnpack, NoSourceRecordGives445) {
    EXPECT_EQ(unpack(), 445);
    EXPECT_TRUE(destination_.fileNames().empty());
}

TEST_F(FisheyePreviewDistortionUnpack, BuildsTheWholeSetWithTheSourcesRecord) {
    writeRecord(source_, lensRecord());
    ASSERT_EQ(unpack(), 0);
    EXPECT_EQ(destination_.fileNames(),
              (std::vector<std::string>{"YSChartDistor.hdr", "YSChartDistorFloat.raw", "little_remove_DISTORTION.xq",
                                        "mask_removeDistor.jpg"}));
    EXPECT_EQ(pwtest::readFileBytes(destination_.file(kSetFiles[0])),
              pwtest::readFileBytes(source_.file(kSetFiles[0])));
    // The source folder keeps only its record: nothing is generated next to it.
    EXPECT_EQ(source_.fileNames(), std::vector<std::string>{kSetFiles[0]});
}

TEST_F(FisheyePreviewDistortionUnpack, TheSameRecordTwiceDoesTheWorkOnce) {
    writeRecord(source_, lensRecord());
    ASSERT_EQ(unpack(), 0);
    // Ageing before the snapshot makes any rewrite during the second unpack show as a newer time,
    // even within the same clock tick.
    ageFiles(destination_);
    const auto before = folderState(destination_);
    ASSERT_EQ(unpack(), 0);
    EXPECT_TRUE(folderState(destination_) == before);
}

TEST_F(FisheyePreviewDistortionUnpack, AChangedRecordRebuildsTheSet) {
    writeRecord(source_, lensRecord(0.05));
    ASSERT_EQ(unpack(), 0);
    const Bytes oldChart = pwtest::readFileBytes(destination_.file("YSChartDistorFloat.raw"));
    writeRecord(source_, lensRecord(0.12));
    ASSERT_EQ(unpack(), 0);
    EXPECT_EQ(pwtest::readFileBytes(destination_.file(kSetFiles[0])),
              pwtest::readFileBytes(source_.file(kSetFiles[0])));
    EXPECT_NE(pwtest::readFileBytes(destination_.file("YSChartDistorFloat.raw")), oldChart);
}

TEST_F(FisheyePreviewDistortionUnpack, AnIncompleteSetIsRebuilt) {
    writeRecord(source_, lensRecord());
    ASSERT_EQ(unpack(), 0);
    fs::remove(destination_.file("mask_removeDistor.jpg"));
    // A stray file outside the four-file set; rebuilding the incomplete set is expected to remove
    // it.
    pwtest::writeFileBytes(destination_.file("YSChartDistorInt16.raw"), Bytes(16, 1));
    ASSERT_EQ(unpack(), 0);
    EXPECT_TRUE(fs::exists(destination_.file("mask_removeDistor.jpg")));
    EXPECT_FALSE(fs::exists(destination_.file("YSChartDistorInt16.raw")));
}

struct Refusal {
    const char* name;
    // Spoils a copy of a good record in one way; code is the return the unpack must give for it.
    void (*damage)(_little_remove_DISTORTION&);
    int code;
};

class FisheyePreviewDistortionRefusal : public FisheyePreviewDistortionUnpack,
                                        public ::testing::WithParamInterface<Refusal> {};

TEST_P(FisheyePreviewDistortionRefusal, AFailedUnpackLeavesTheOldSetAsItWas) {
    writeRecord(source_, lensRecord());
    ASSERT_EQ(unpack(), 0);
    const auto before = folderState(destination_);
    _little_remove_DISTORTION damaged = lensRecord();
    GetParam().damage(damaged);
    writeRecord(source_, damaged);
    // The new record is refused, yet the destination must match the snapshot of the earlier good
    // set exactly.
    EXPECT_EQ(unpack(), GetParam().code);
    EXPECT_TRUE(folderState(destination_) == before);  // no staging folder left either
}

INSTANTIATE_TEST_SUITE_P(
    FisheyePreview, FisheyePreviewDistortionRefusal,
    ::testing::Values(Refusal{"SizeOutsideTheRange", [](_little_remove_DISTORTION& r) { r.srcWidth = 0; }, 6612},
                      Refusal{"RectangleOutsideTheMap", [](_little_remove_DISTORTION& r) { r.lastRow = 500; }, 6613},
                      // A chart of no rows has no mask picture to write.
                      Refusal{"EmptyRectangle", [](_little_remove_DISTORTION& r) { r.lastRow = r.firstRow - 1; },
                              6614}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(FisheyePreviewDistortionUnpack, AShortSourceRecordLeavesTheOldSet) {
    writeRecord(source_, lensRecord());
    ASSERT_EQ(unpack(), 0);
    const auto before = folderState(destination_);
    // 100 bytes is shorter than the record struct, so it cannot be read as a record.
    pwtest::writeFileBytes(source_.file(kSetFiles[0]), Bytes(100, 7));
    EXPECT_EQ(unpack(), 6612);
    EXPECT_TRUE(folderState(destination_) == before);
}

TEST_F(FisheyePreviewDistortionUnpack, TheMaskIsTheMaskOfTheNewCharts) {
    writeRecord(source_, lensRecord());
    ASSERT_EQ(unpack(), 0);
    Distortion_Trans charts{};
    ASSERT_EQ(readCahrt_distorByPath_SameCali(&charts, destination_.folder().c_str()), 0);
    // The mask is rebuilt from the charts just read back, then JPEG-encoded with OpenCV's default
    // settings; byte equality with the stored mask needs the same encoder and settings.
    const cv::Mat mask = CCalibration_r::DistortionMaskQM(0, &charts);
    closeDistronTrans(&charts);
    ASSERT_FALSE(mask.empty());
    std::vector<unsigned char> encoded;
    ASSERT_TRUE(cv::imencode(".jpg", mask, encoded));
    EXPECT_EQ(pwtest::readFileBytes(destination_.file("mask_removeDistor.jpg")), Bytes(encoded.begin(), encoded.end()));
}

TEST_F(FisheyePreviewDistortionUnpack, AFolderUnpackedIntoItselfKeepsItsRecord) {
    writeRecord(source_, lensRecord());
    const Bytes record = pwtest::readFileBytes(source_.file(kSetFiles[0]));
    // Source and destination are one folder, so the record is both read and part of the set
    // written; it must survive byte for byte, and the folder must end with exactly the four set
    // files.
    ASSERT_EQ(LensDistortionChartJieYa(source_.folder().c_str(), source_.folder().c_str()), 0);
    EXPECT_EQ(pwtest::readFileBytes(source_.file(kSetFiles[0])), record);
    EXPECT_EQ(source_.fileNames().size(), kSetFiles.size());
}

TEST_F(FisheyePreviewDistortionUnpack, UnpackInPlaceWritesTheMaskAndDropsTheInt16Chart) {
    // The in-place unpack reads its record from the folder it writes into; with no record there it
    // returns 6612.
    EXPECT_EQ(on_JieYa_littlechart_LenDistor(destination_.folder().c_str()), 6612);
    writeRecord(destination_, lensRecord());
    // An Int16 chart placed beside the record, which must be gone afterwards, since the file count
    // has to equal the four-file set.
    pwtest::writeFileBytes(destination_.file("YSChartDistorInt16.raw"), Bytes(16, 1));
    ASSERT_EQ(on_JieYa_littlechart_LenDistor(destination_.folder().c_str()), 0);
    EXPECT_EQ(destination_.fileNames().size(), kSetFiles.size());
    EXPECT_FALSE(cv::imread(destination_.file("mask_removeDistor.jpg"), cv::IMREAD_GRAYSCALE).empty());
}

TEST_F(FisheyePreviewDistortionUnpack, DeleteRemovesTheSetAndNothingElse) {
    writeRecord(source_, lensRecord());
    ASSERT_EQ(unpack(), 0);
    pwtest::writeFileBytes(destination_.file("keep.txt"), Bytes(3, 1));
    // One set file is already missing before the delete, so the delete must cope with an absent
    // file.
    fs::remove(destination_.file("YSChartDistor.hdr"));  // a missing one is ignored
    delete_LenDistor_files(destination_.folder().c_str());
    EXPECT_EQ(destination_.fileNames(), std::vector<std::string>{"keep.txt"});
    // Called with no folder; the test only requires that the call returns.
    delete_LenDistor_files(nullptr);
}

}  // namespace
