// Lens pictures damaged in their coded data: the strict decoder refuses
// every damage djpeg warns about and decodes clean pictures exactly as
// OpenCV does; the stitch gives 12 and the extraction 5517 (5000 for an
// exposure it fuses), both without writing anything, so an earlier result
// in their folder stays byte for byte.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "imagecore/strict_decode.h"
#include "metadata/camera_codes.h"
#include "photometric/pc_fusion.h"
#include "pipeline8k/Parvex_w9k.h"
#include "testsupport/damaged_jpeg.h"
#include "testsupport/job_folder.h"

namespace {

using pwtest::Bytes;
using pwtest::CodedDataDamage;
using pwtest::TempDir;

constexpr int kDamagedLens = 2;

std::string damageCaseName(const ::testing::TestParamInfo<CodedDataDamage>& info) {
    return pwtest::damageName(info.param);
}

std::string numberedOutputName(int number) { return "IMG_" + std::to_string(number) + ".jpg"; }

// The extraction's outputs in the folder, by name.
std::vector<Bytes> extractedOutputs(const TempDir& dir) {
    std::vector<Bytes> outputs;
    for (int number = 1; number <= 4; ++number)
        outputs.push_back(pwtest::readFileBytes(dir.file(numberedOutputName(number))));
    return outputs;
}

// A camera file of pattern pictures with lens picture kDamagedLens (its
// first exposure) damaged.
pwtest::CameraFileSpec damagedSpec(int pictures, CodedDataDamage damage) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(pictures, 640, 480);
    pwtest::damageLensPicture(spec, kDamagedLens * (pictures / 4), damage);
    return spec;
}

int extractLensPictures(const TempDir& dir) {
    std::string folder = dir.folder();
    return Parvex_FutionForPCTool_base(folder.data(), nullptr);
}

class DamagedLensPicturesDecode : public ::testing::TestWithParam<CodedDataDamage> {};

TEST_P(DamagedLensPicturesDecode, RefusedAsDjpegRefusesIt) {
    ASSERT_TRUE(pwtest::djpegFound()) << "djpeg missing: install libjpeg-turbo-progs";
    TempDir dir;
    const Bytes damaged = pwtest::damageJpeg(pwtest::encodeJpeg(pwtest::patternPicture(1, 1008, 756)), GetParam());
    pwtest::writeFileBytes(dir.file("damaged.jpg"), damaged);
    EXPECT_FALSE(pwtest::djpegDecodesCleanly(dir.file("damaged.jpg")));
    EXPECT_TRUE(decodeColourPicture(damaged.data(), damaged.size()).empty());
    EXPECT_FALSE(jpegDecodesCleanly(damaged.data(), damaged.size()));
    EXPECT_FALSE(jpegFileDecodesCleanly(dir.file("damaged.jpg").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedLensPicturesDecode, ::testing::ValuesIn(pwtest::allCodedDataDamages()),
                         damageCaseName);

TEST(DamagedLensPicturesCleanDecode, SamePixelsAsOpenCvAndOtherFormatsThroughOpenCv) {
    const cv::Mat pattern = pwtest::patternPicture(3, 1008, 756);
    for (const std::string extension : {".jpg", ".png"}) {
        std::vector<uchar> encoded;
        ASSERT_TRUE(cv::imencode(extension, pattern, encoded));
        const cv::Mat strict = decodeColourPicture(encoded.data(), encoded.size());
        const cv::Mat reference = cv::imdecode(encoded, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
        ASSERT_EQ(strict.size(), reference.size()) << extension;
        EXPECT_EQ(cv::norm(strict, reference, cv::NORM_INF), 0) << extension;
        EXPECT_EQ(jpegDecodesCleanly(encoded.data(), encoded.size()), extension == ".jpg");
    }
    const unsigned char notAPicture[] = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_TRUE(decodeColourPicture(notAPicture, sizeof notAPicture).empty());
    EXPECT_TRUE(decodeColourPicture(nullptr, 0).empty());
}

class DamagedLensPicturesExtraction : public ::testing::TestWithParam<CodedDataDamage> {};

// An extraction of the same shot, good first and then damaged, in one
// folder: the second fails and leaves the first one's outputs as they were.
TEST_P(DamagedLensPicturesExtraction, GivesItsCodeAndKeepsTheEarlierResult) {
    ASSERT_TRUE(pwtest::djpegFound()) << "djpeg missing: install libjpeg-turbo-progs";
    TempDir dir;
    pwtest::writeCameraFile(pwtest::sampleCameraFileSpec(4, 640, 480), dir.file("HE.jpg"));
    ASSERT_EQ(extractLensPictures(dir), PARVEX_OK);
    for (int number = 1; number <= 4; ++number) {
        EXPECT_TRUE(jpegFileDecodesCleanly(dir.file(numberedOutputName(number)).c_str())) << number;
        EXPECT_TRUE(pwtest::djpegDecodesCleanly(dir.file(numberedOutputName(number)))) << number;
    }
    const std::vector<Bytes> good = extractedOutputs(dir);
    const std::set<std::string> goodFiles = pwtest::filesIn(dir);

    pwtest::writeCameraFile(damagedSpec(4, GetParam()), dir.file("HE.jpg"));
    EXPECT_EQ(extractLensPictures(dir), kCameraBadPicture);
    EXPECT_EQ(extractedOutputs(dir), good);
    EXPECT_EQ(pwtest::filesIn(dir), goodFiles);  // no staged picture left
}

TEST_P(DamagedLensPicturesExtraction, FusedExposureGivesTheFusionCodeAndNoOutput) {
    TempDir dir;
    pwtest::writeCameraFile(damagedSpec(8, GetParam()), dir.file("HE.jpg"));
    EXPECT_EQ(extractLensPictures(dir), PC_FUSION_ERR_INPUT);
    for (int number = 1; number <= 4; ++number)
        EXPECT_FALSE(std::filesystem::exists(dir.file(numberedOutputName(number))));
    for (const std::string& name : pwtest::filesIn(dir)) EXPECT_EQ(name.find(".IMG_"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedLensPicturesExtraction, ::testing::ValuesIn(pwtest::allCodedDataDamages()),
                         damageCaseName);

// The stitch fails on the damaged lens picture with 12; a panorama already
// in the folder is left alone.
class DamagedLensPicturesStitch : public ::testing::TestWithParam<CodedDataDamage> {};

TEST_P(DamagedLensPicturesStitch, GivesTwelveAndWritesNothing) {
    static const pwtest::ShotFile shot = pwtest::makeShotFile(pwtest::ShotFileOptions());
    pwtest::CameraFileSpec spec = shot.spec;
    pwtest::damageLensPicture(spec, kDamagedLens, GetParam());
    TempDir dir;
    pwtest::writeCameraFile(spec, dir.file("HE.jpg"));
    const Bytes earlier = pwtest::encodeJpeg(pwtest::patternPicture(0, 400, 200));
    pwtest::writeFileBytes(dir.file("mosaic.jpg"), earlier);
    EXPECT_EQ(pwtest::runStitch(dir), PARVEX_LENS_PICTURE);
    EXPECT_EQ(pwtest::readFileBytes(dir.file("mosaic.jpg")), earlier);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedLensPicturesStitch, ::testing::ValuesIn(pwtest::allCodedDataDamages()),
                         damageCaseName);

}  // namespace
