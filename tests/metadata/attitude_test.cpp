// Attitude, gyro-state and chip tags: choosing the lens, reading and
// rewriting a file's attitude, the chip type and the gyro-data checks.
#include "metadata/attitude.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

#include "metadata/pano_metadata.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;

TEST(UpdateEulerVectInfo, CopiesTheFlaggedLensOrClears) {
    tagMarkerNote record{};
    // Four lenses get distinct values, sequence 10 + lens, Euler angles {lens·10 + k, 10} and
    // attitude {lens·100 + k, 3}, so each copied field shows which lens it came from.
    for (int lens = 0; lens < 4; ++lens) {
        record.lensRotationSequence[lens] = uint16_t(10 + lens);
        for (int k = 0; k < 3; ++k) record.lensEulerAngles[lens][k] = {lens * 10 + k, 10};
        for (int k = 0; k < 4; ++k) record.lensAttitudeData[lens][k] = {lens * 100 + k, 3};
    }
    const uint16_t positions[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    record.lensFlags[2] = 1;  // 00 00 01 00
    record.lensFlags[3] = 1;  // a later flag does not count
    // Lens 2 is the first flagged lens and wins: rotationSequence 12, its angle and attitude
    // rationals, and logoPosition from positions[2] = {5, 6}.
    ASSERT_EQ(0, UpdateEulerVectInfo(&record, positions));
    EXPECT_EQ(12, record.rotationSequence);
    EXPECT_EQ(0, std::memcmp(record.lensEulerAngles[2], record.eulerAngles, sizeof record.eulerAngles));
    EXPECT_EQ(0, std::memcmp(record.lensAttitudeData[2], record.attitudeData, sizeof record.attitudeData));
    EXPECT_EQ(5, record.logoPosition[0]);
    EXPECT_EQ(6, record.logoPosition[1]);

    // A value-initialised record to compare the cleared fields against.
    const tagMarkerNote zero{};
    ASSERT_EQ(0, UpdateEulerVectInfo(&record, nullptr));  // no table: cleared
    EXPECT_EQ(0, std::memcmp(zero.eulerAngles, record.eulerAngles, sizeof zero.eulerAngles));
    EXPECT_EQ(0, record.rotationSequence);
    // A nonzero angle set here proves that the next call clears the fields rather than leaving
    // them alone.
    record.eulerAngles[0] = {5, 1};
    std::memset(record.lensFlags, 0, sizeof record.lensFlags);  // no lens flagged: cleared
    ASSERT_EQ(0, UpdateEulerVectInfo(&record, positions));
    EXPECT_EQ(0, std::memcmp(zero.eulerAngles, record.eulerAngles, sizeof zero.eulerAngles));
    EXPECT_EQ(0, std::memcmp(zero.attitudeData, record.attitudeData, sizeof zero.attitudeData));
    EXPECT_EQ(0, record.logoPosition[0]);
    // A null record gives 5518 instead of a result.
    EXPECT_EQ(5518, UpdateEulerVectInfo(nullptr, positions));
}

// Each angle is numerator over denominator: -450 / 10 = -45, 7 / 0 reads 0 rather than dividing by
// zero, and 0 / 5 = 0; prefilling with 9 shows every slot is written.
TEST(GetEulerInfoFromMarkerNote, DividesTheRationals) {
    tagMarkerNote record{};
    record.eulerAngles[0] = {-450, 10};
    record.eulerAngles[1] = {7, 0};
    record.eulerAngles[2] = {0, 5};
    double angles[3] = {9, 9, 9};
    ASSERT_EQ(0, GetEulerInfoFromMarkerNote(&record, angles));
    EXPECT_EQ(-45.0, angles[0]);
    EXPECT_EQ(0.0, angles[1]);
    EXPECT_EQ(0.0, angles[2]);
    EXPECT_EQ(5518, GetEulerInfoFromMarkerNote(nullptr, angles));
}

// A camera file whose maker note carries the given attitude and state (the
// camera file is a JPEG with EXIF like a finished panorama).
class AttitudeFile : public ::testing::Test {
protected:
    // Starts from the sample camera file, swaps in the given maker-note fields, drops each tag in
    // omitTags from the maker note and returns the written path.
    std::string Write(const std::string& name, pwtest::MakerNoteFields maker, std::vector<uint16_t> omitTags = {}) {
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
        spec.maker = maker;
        spec.damage.omitMakerTags = omitTags;
        pwtest::writeCameraFile(spec, dir_.file(name));
        return dir_.file(name);
    }
    // Only the angles and the gyro-correct state are set; the other maker-note fields keep their
    // defaults.
    static pwtest::MakerNoteFields Maker(std::array<pwtest::Rational, 3> angles, uint8_t state) {
        pwtest::MakerNoteFields maker;
        maker.eulerAngles = angles;
        maker.gyroCorrectState = state;
        return maker;
    }
    pwtest::TempDir dir_;
};

TEST_F(AttitudeFile, ReadsTheAttitudeOfAFile) {
    pwtest::MakerNoteFields maker = Maker({{{100, 10}, {-450, 10}, {3, 0}}}, 1);
    maker.rotationSequence = 4;
    maker.logoPosition = {6000, 2100};
    const std::string path = Write("a.jpg", maker);
    double angles[3], logo[2];
    int seq = -1, state = -1;
    // The rationals divide as in GetEulerInfoFromMarkerNote, 100/10 = 10, -450/10 = -45 and 3/0 =
    // 0, while sequence, logo position and state come back as stored.
    ASSERT_EQ(0, GetEulerInfoFromPano(path.c_str(), angles, &seq, logo, &state));
    EXPECT_EQ(10.0, angles[0]);
    EXPECT_EQ(-45.0, angles[1]);
    EXPECT_EQ(0.0, angles[2]);
    EXPECT_EQ(4, seq);
    EXPECT_EQ(6000.0, logo[0]);
    EXPECT_EQ(2100.0, logo[1]);
    EXPECT_EQ(1, state);

    // A maker note without tag 35 and a JPEG with no maker note both give 5512; a file that does
    // not exist gives 5500.
    EXPECT_EQ(5512, GetEulerInfoFromPano(Write("b.jpg", maker, {35}).c_str(), angles, &seq, logo, &state));
    const cv::Mat plain(8, 8, CV_8UC3, cv::Scalar::all(1));
    ASSERT_TRUE(cv::imwrite(dir_.file("plain.jpg"), plain));
    EXPECT_EQ(5512, GetEulerInfoFromPano(dir_.file("plain.jpg").c_str(), angles, &seq, logo, &state));
    EXPECT_EQ(5500, GetEulerInfoFromPano(dir_.file("none.jpg").c_str(), angles, &seq, logo, &state));
}

TEST_F(AttitudeFile, GyroCorrectStateOfAFile) {
    struct Case {
        uint8_t state;
        double limit;
        int expected;
    };
    // Every case stores angles 10, 2 and -3. With state 0 the result follows the limit (5 and -5
    // give 2, 3 gives 0), stored states 1 and 2 give 1 and -1, and a missing file gives -1.
    const Case cases[] = {{0, 5.0, 2}, {0, -5.0, 2}, {0, 3.0, 0}, {1, 5.0, 1}, {2, 5.0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " " << c.limit);
        // Each case writes s.jpg again with its own state.
        const std::string path = Write("s.jpg", Maker({{{10, 1}, {2, 1}, {-3, 1}}}, c.state));
        EXPECT_EQ(c.expected, GetImgGyroCorrectState(path.c_str(), c.limit));
    }
    EXPECT_EQ(-1, GetImgGyroCorrectState(dir_.file("none.jpg").c_str(), 1.0));
}

TEST_F(AttitudeFile, RewritesTheStateTag) {
    const std::string path = Write("a.jpg", Maker({{{10, 1}, {2, 1}, {-3, 1}}}, 0));
    unsigned char* exif = nullptr;
    unsigned exifLen = 0;
    // Reads the EXIF block, changes the state in memory and parses the maker note back from the
    // same buffer; the record goes back through vmFreeMakerNoteParam and the buffer through
    // std::free.
    ASSERT_EQ(0, GetExifInfoFromFile(path.c_str(), &exif, &exifLen));
    ASSERT_EQ(0, ModifyGyroCorrectTag(exif, exifLen, 1));
    tagMarkerNote* record = getMarkerInfoForApp(exif, exifLen);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1, record->gyroCorrectState);
    vmFreeMakerNoteParam(&record);
    std::free(exif);
    // Cleared so the next GetExifInfoFromFile starts from a null pointer.
    exif = nullptr;

    // Without maker tag 49 the state cannot be rewritten, and the call gives 5512.
    ASSERT_EQ(0, GetExifInfoFromFile(Write("b.jpg", Maker({}, 0), {49}).c_str(), &exif, &exifLen));
    EXPECT_EQ(5512, ModifyGyroCorrectTag(exif, exifLen, 1));
    std::free(exif);

    // The whole-file form: a destination JPEG gets the source's metadata.
    const cv::Mat plain(40, 80, CV_8UC3, cv::Scalar::all(90));
    ASSERT_TRUE(cv::imwrite(dir_.file("out.jpg"), plain));
    // Copies the source's metadata into out.jpg with state 1 and the destination size 80 × 40;
    // reading the state back with limit 0 then gives 1.
    ASSERT_EQ(0, GyroCorrectPostProcessExifInfo(dir_.file("out.jpg").c_str(), path.c_str(), 1, 80, 40));
    EXPECT_EQ(1, GetImgGyroCorrectState(dir_.file("out.jpg").c_str(), 0.0));
    // bare.jpg has no EXIF, so as a source it gives 5512.
    ASSERT_TRUE(cv::imwrite(dir_.file("bare.jpg"), plain));
    EXPECT_EQ(5512,
              GyroCorrectPostProcessExifInfo(dir_.file("out.jpg").c_str(), dir_.file("bare.jpg").c_str(), 1, 80, 40));
    // A source with EXIF but without trailer.
    exif = nullptr;
    ASSERT_EQ(0, GetExifInfoFromFile(path.c_str(), &exif, &exifLen));
    // Gives bare.jpg the source's EXIF with no thumbnail, which the post-process then rejects with
    // 5516.
    ASSERT_EQ(0, WriteExifThumbToFile(dir_.file("bare.jpg").c_str(), exif, exifLen, nullptr, 0, 80, 40));
    std::free(exif);
    EXPECT_EQ(5516,
              GyroCorrectPostProcessExifInfo(dir_.file("out.jpg").c_str(), dir_.file("bare.jpg").c_str(), 1, 80, 40));
}

// Lens pictures with a given Software text, written into a folder.
class LensPictures : public ::testing::Test {
protected:
    // Only the first lens picture is written, carrying the given Software text; the other three
    // lens EXIF records keep their defaults.
    void WritePicture(const std::string& name, const std::string& software) {
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
        spec.lensExif.assign(4, pwtest::LensExif{});
        spec.lensExif[0].software = software;
        pwtest::writeFileBytes(dir_.file(name), pwtest::buildCameraFile(spec).lensPictures[0]);
    }
    pwtest::TempDir dir_;
};

TEST_F(LensPictures, ChipTypeFromTheChipField) {
    struct Case {
        std::string software;
        int chip;
        int tool;
    };
    // Each case lists the chip type GetChipType returns and the calibration tool version it
    // reports through tool and through Get_caliToolVersion.
    const Case cases[] = {
        {"1A5005FF00A1B2C105210", 1, 1},      // 21 characters: no chip field
        {"1A5005FF00A1B2C105210003", 2, 3},   // chip field 2100
        {"1A5005FF00A1B2C105500007", 2, 7},   // 5000: any other digit
        {"1A5005FF00A1B2C105300011", 3, 17},  // 3000
        {"1A5005FF00A1B2C105100000", 1, 0},   // 1000
        {"1A5005FF00A1B2C1054ABC", 4, 1},     // 22 characters, 4ABC
        {"1A5005FF00A1B2C105F000", 2, 1},     // F000
    };
    std::string labels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.software);
        WritePicture("0.jpg", c.software);
        // The chip name and tool version persist between calls, so both are reset before each
        // case.
        InitChipName();
        Init_caliToolVersion();
        int tool = -1;
        EXPECT_EQ(c.chip, GetChipType(dir_.folder().c_str(), "0.jpg", &tool));
        EXPECT_EQ(c.tool, tool);
        EXPECT_EQ(std::to_string(c.tool), Get_caliToolVersion());
        const std::string label = GetChipName();
        EXPECT_EQ('(', label.front());
        EXPECT_EQ(')', label.back());
        labels += label;
        // A null tool pointer is accepted and does not change the chip type.
        EXPECT_EQ(c.chip, GetChipType(dir_.folder().c_str(), "0.jpg", nullptr));
    }
    // A missing picture gives chip type 1 and sets the tool version to "0"; InitChipName then
    // empties the name.
    EXPECT_EQ(1, GetChipType(dir_.folder().c_str(), "missing.jpg", nullptr));
    EXPECT_STREQ("0", Get_caliToolVersion());
    InitChipName();
    EXPECT_STREQ("", GetChipName());
}

TEST_F(LensPictures, ReadsTheCameraFieldsOfALargePicture) {
    // A lens picture larger than 128 KiB: no FF D9 in its first 128 KiB.
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
    spec.lensExif.assign(4, pwtest::LensExif{});
    spec.lensExif[0].software = "1A5005FF00A1B2C105210003";
    Bytes picture = pwtest::buildCameraFile(spec).lensPictures[0];
    const cv::Mat noise = [] {
        cv::Mat m(600, 600, CV_8UC3);
        cv::randu(m, 0, 256);
        return m;
    }();
    std::vector<uchar> big;
    cv::imencode(".jpg", noise, big, {cv::IMWRITE_JPEG_QUALITY, 100});
    // 131072 bytes is 128 KiB; 600 × 600 noise at quality 100 encodes to more than that, as
    // asserted.
    ASSERT_GT(big.size(), 131072u);
    // The picture's EXIF followed by the big picture's segments and scan.
    size_t exifEnd = 2 + 2 + ((picture[4] << 8) | picture[5]);
    // The APP1 length at bytes 4 and 5 is big-endian and counts its own two bytes but not the
    // marker, so SOI (2) + marker (2) + length ends the segment; a length of 0x0100 gives exifEnd
    // 260. The big picture follows without its own SOI.
    Bytes file(picture.begin(), picture.begin() + long(exifEnd));
    file.insert(file.end(), big.begin() + 2, big.end());
    pwtest::writeFileBytes(dir_.file("big.jpg"), file);

    short attitude[3];
    int extra = 0, servo = 0, chip = 0, length = 0, tool = 0;
    ASSERT_EQ(0, ReadGryoDuojiRotateErrorBaseExif(dir_.file("big.jpg").c_str(), attitude, &extra, &servo, &chip,
                                                  &length, &tool));
    // The same camera fields that the EXIF parser test expects from this Software text.
    EXPECT_EQ(-165, attitude[0]);
    EXPECT_EQ(5, attitude[1]);
    EXPECT_EQ(240, attitude[2]);
    EXPECT_EQ(662316, extra);
    EXPECT_EQ(-5, servo);
    EXPECT_EQ(8448, chip);
    EXPECT_EQ(24, length);
    EXPECT_EQ(3, tool);
    EXPECT_EQ(2, GetChipType(dir_.folder().c_str(), "big.jpg", nullptr));
    // Every output pointer may be null.
    EXPECT_EQ(0, ReadGryoDuojiRotateErrorBaseExif(dir_.file("big.jpg").c_str(), nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr));

    EXPECT_EQ(kGyroDataCannotOpen, ReadGryoDuojiRotateErrorBaseExif(dir_.file("none.jpg").c_str(), attitude, nullptr,
                                                                    nullptr, nullptr, nullptr, nullptr));
    pwtest::writeFileBytes(dir_.file("text.jpg"), Bytes(300, 'x'));
    // A file of 300 text bytes is refused with 1982.
    EXPECT_EQ(1982, ReadGryoDuojiRotateErrorBaseExif(dir_.file("text.jpg").c_str(), attitude, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr));
}

TEST_F(LensPictures, ServoErrorsOfTheFourPictures) {
    int errors[4] = {}, extra = 0;
    // An empty folder holds none of IMG_1 to IMG_4 and gives false.
    EXPECT_FALSE(Read_4_DuojiRptateError(dir_.folder().c_str(), errors, &extra));
    const char* servo[4] = {"101", "002", "10F", "0FF"};
    // Each Software text is 22 characters: 14 zeros, the extra value i, a three-character servo
    // field and chip field 2100.
    for (int i = 0; i < 4; ++i)
        WritePicture("IMG_" + std::to_string(i + 1) + ".jpg",
                     std::string("000000000") + "00000" + std::to_string(i) + servo[i] + "2100");
    ASSERT_TRUE(Read_4_DuojiRptateError(dir_.folder().c_str(), errors, &extra));
    const int expected[4] = {-1, 2, -15, 255};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], errors[i]) << i;
    EXPECT_EQ(3, extra);  // the last picture's
    // One unreadable picture makes the whole read of four fail.
    pwtest::writeFileBytes(dir_.file("IMG_3.jpg"), Bytes(10, 'x'));
    EXPECT_FALSE(Read_4_DuojiRptateError(dir_.folder().c_str(), errors, &extra));
}

TEST_F(LensPictures, GyroDataOfFourPictures) {
    // Second values close, third values apart; the last picture has chip 2.
    const char* attitude[4] = {"000014001", "000010002", "000018003", "000012004"};
    for (int i = 0; i < 4; ++i)
        WritePicture(std::to_string(i) + ".jpg", std::string(attitude[i]) + "000000000" + "2100");
    float a[4], b[4];
    EXPECT_TRUE(IsTuoLuoDataFrom3559OK_v200(dir_.folder().c_str(), 1, a, b));
    EXPECT_EQ(20.0f, a[0]);
    EXPECT_EQ(4.0f, b[3]);
    // Changing only the last picture's chip field to 3100 makes both mode 1 and mode 2 reject the
    // set.
    WritePicture("3.jpg", std::string(attitude[3]) + "000000000" + "3100");
    EXPECT_FALSE(IsTuoLuoDataFrom3559OK_v200(dir_.folder().c_str(), 1, nullptr, nullptr));
    EXPECT_FALSE(IsTuoLuoDataFrom3559OK_v200(dir_.folder().c_str(), 2, nullptr, nullptr));
}

TEST(GyroCheck, VemoGyroCorrect) {
    struct Case {
        float a[3], b[3];
        bool expected;
    };
    const Case cases[] = {
        {{10, 39.9f, 20}, {1, 2, 3}, true},
        {{10, 40, 20}, {1, 2, 3}, false},
        {{10, 39.9f, 20}, {1, 1, 3}, false},
        {{-10, 10, 0}, {3, 2, 1}, true},
    };
    // A second a-value of 39.9 passes where 40 fails, and two equal b-values fail even when a
    // passes.
    for (const Case& c : cases) EXPECT_EQ(c.expected, vemoGyroCorrect(c.a, c.b));
}

TEST(GyroCheck, OlderPicturesKeepTheirAttitudeAtAFixedOffset) {
    short out[3];
    // The same nine characters from which the parser takes attitude -165, 5 and 240.
    MarvOst_string2short("1A5005FF0", out);
    EXPECT_EQ(-165, out[0]);
    EXPECT_EQ(5, out[1]);
    EXPECT_EQ(240, out[2]);

    pwtest::TempDir dir;
    const std::string texts[3] = {"000014001", "000010002", "000018003"};
    for (int i = 0; i < 3; ++i) {
        // The older form keeps the nine characters at byte 870, so each file is 870 zero bytes
        // followed by the text.
        Bytes file(870 + texts[i].size(), 0);
        std::copy(texts[i].begin(), texts[i].end(), file.begin() + 870);
        pwtest::writeFileBytes(dir.file(std::to_string(i + 1) + ".jpg"), file);
    }
    ASSERT_EQ(0, ReadGyroDataFromIMGMarvost(dir.file("2.jpg").c_str(), out));
    // 2.jpg's text gives 16 and 2 as its second and third values.
    EXPECT_EQ(16, out[1]);
    EXPECT_EQ(2, out[2]);
    float a[3], b[3];
    EXPECT_TRUE(IsTuoLuoDataFrom3559OK_v100(dir.folder().c_str(), 1, a, b));
    EXPECT_EQ(24.0f, a[2]);
    EXPECT_EQ(3.0f, b[2]);
    // Missing pictures read as zeros: the third values are then equal.
    EXPECT_FALSE(IsTuoLuoDataFrom3559OK_v100(dir.folder().c_str(), 2, a, b));

    // 878 bytes is one short of the 879 (870 + 9) the read needs, so it gives 1, as a missing file
    // does.
    pwtest::writeFileBytes(dir.file("short.jpg"), Bytes(878, '1'));
    EXPECT_EQ(1, ReadGyroDataFromIMGMarvost(dir.file("short.jpg").c_str(), out));
    EXPECT_EQ(1, ReadGyroDataFromIMGMarvost(dir.file("none.jpg").c_str(), out));
    EXPECT_EQ(1, GIsXiuDingMosaic());
}

}  // namespace
