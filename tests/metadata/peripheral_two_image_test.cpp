// Two-image lens pictures of the earlier camera form: the tail, the split
// with the second picture's markers restored, and the position records.
#include "metadata/two_image_pictures.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/two_image_picture.h"

namespace {

using pwtest::Bytes;
using pwtest::TempDir;
using pwtest::TwoImagePicture;

// variant shifts both pattern numbers, so pictures written under different indices differ;
// shotType is the type the reading functions report back.
TwoImagePicture samplePicture(int32_t shotType = 2, int variant = 0) {
    return pwtest::makeTwoImagePicture(pwtest::patternPicture(1 + variant, 96, 64),
                                       pwtest::patternPicture(5 + variant, 80, 60), shotType);
}

// Decodes to a three-channel image; an undecodable buffer gives an empty Mat.
cv::Mat decoded(const Bytes& jpeg) { return cv::imdecode(jpeg, cv::IMREAD_COLOR); }

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    // The emptiness check keeps two failed decodes from counting as equal, and the size check
    // comes first because cv::norm needs equal sizes; an infinity-norm of 0 means no channel of
    // any pixel differs.
    return !a.empty() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class PeripheralTwoImage : public testing::Test {
protected:
    void writePicture(int index, const Bytes& file) const {
        // Files are named "<index>.jpg", the name the release functions use for an index in the
        // folder.
        pwtest::writeFileBytes(tmp_.file(std::to_string(index) + ".jpg"), file);
    }
    Bytes read(const std::string& name) const { return pwtest::readFileBytes(tmp_.file(name)); }

    TempDir tmp_;
};

TEST_F(PeripheralTwoImage, SplitGivesBothPicturesWithTheSecondsMarkersBack) {
    const TwoImagePicture picture = samplePicture();
    const Bytes file = pwtest::assembleTwoImageFile(picture.parts);
    writePicture(0, file);
    _st_VmWorkInfo info{};
    // Index 0 with the delete flag at 0, so the source must stay.
    ASSERT_EQ(release_2_img(tmp_.folder().c_str(), 0, &info, 0), 0);
    EXPECT_EQ(info.shotType, 2);
    EXPECT_STREQ(info.infoText, "two-image shot");
    // The second picture is written as 0_0.jpg and the first as 0_1.jpg.
    EXPECT_EQ(tmp_.fileNames(), (std::vector<std::string>{"0.jpg", "0_0.jpg", "0_1.jpg"}));
    EXPECT_EQ(read("0.jpg"), file) << "the source changed";

    // Note the suffixes: _1 holds the first picture and _0 the second.
    const Bytes first = read("0_1.jpg"), second = read("0_0.jpg");
    EXPECT_EQ(first, picture.parts.firstPicture);
    // The split second picture equals the helper's secondSplit form, not its original encoding.
    EXPECT_EQ(second, picture.secondSplit);
    ASSERT_GE(second.size(), 4u);
    // It opens with SOI followed straight away by an APP13 marker and closes with EOI.
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xED}));
    EXPECT_EQ(Bytes(second.end() - 2, second.end()), (Bytes{0xFF, 0xD9}));

    // Both decode to the pixels of the pictures they were made from.
    EXPECT_TRUE(samePixels(decoded(first), decoded(picture.parts.firstPicture)));
    // Putting the markers back must give exactly the pixels of the original second picture.
    EXPECT_TRUE(samePixels(decoded(second), decoded(picture.secondOriginal)));
    // The L1 difference over 80 * 60 * 3 channel values is a mean absolute error, which must stay
    // under 4 against the pattern that was encoded, to allow for JPEG loss.
    EXPECT_LT(cv::norm(decoded(second), pwtest::patternPicture(5, 80, 60), cv::NORM_L1) / (80 * 60 * 3), 4.0);
}

TEST_F(PeripheralTwoImage, SplitWithTheDeleteFlagRemovesTheSourceAfterwards) {
    writePicture(0, pwtest::assembleTwoImageFile(samplePicture().parts));
    _st_VmWorkInfo info{};
    // With the flag at 1 both outputs are kept and 0.jpg is removed.
    ASSERT_EQ(release_2_img(tmp_.path().c_str(), 0, &info, 1), 0);
    EXPECT_EQ(tmp_.fileNames(), (std::vector<std::string>{"0_0.jpg", "0_1.jpg"}));
}

TEST_F(PeripheralTwoImage, AnUnknownItemIsPassedOverWithItsPayload) {
    TwoImagePicture picture = samplePicture();
    // An item with an unrecognised tag and a 37-byte payload is put before all others; the reader
    // must step over it by its length and split exactly as before.
    picture.parts.items.insert(picture.parts.items.begin(), {0xAB7F, Bytes(37, 0xAB)});
    writePicture(0, pwtest::assembleTwoImageFile(picture.parts));
    _st_VmWorkInfo info{};
    ASSERT_EQ(release_2_img(tmp_.folder().c_str(), 0, &info, 0), 0);
    EXPECT_EQ(read("0_0.jpg"), picture.secondSplit);
}

// A hostile lens picture: how it is made and what reading it must give.
struct HostileTail {
    // file makes the bytes on demand, so each case builds its own copy; expected is the return
    // code of release_2_img.
    const char* name;
    std::function<Bytes()> file;
    int expected;
};

void PrintTo(const HostileTail& c, std::ostream* os) { *os << c.name; }

// Applies a change to a fresh sample picture's parts and assembles the tail file from them.
Bytes withParts(const std::function<void(TwoImagePicture&)>& change) {
    TwoImagePicture picture = samplePicture();
    change(picture);
    return pwtest::assembleTwoImageFile(picture.parts);
}

// Item 1 carries the second picture's position record, so a changed record is serialised back into
// that payload to reach the file.
Bytes withSecondRecord(const std::function<void(_st_stPhotoExifInfo&)>& change) {
    return withParts([&](TwoImagePicture& p) {
        change(p.secondRecord);
        p.parts.items[1].payload = pwtest::positionRecordBytes(p.secondRecord);
    });
}

// Items 1 and 2 are the position record and the work information; the record cases move positions
// past, before or onto the bounds of the second picture. Every case but the last must return 1052;
// version 2 returns 0, yet like all the others writes nothing and leaves the source as it was.
const HostileTail kHostileTails[] = {
    {"item of 200 bytes in an 80-byte record",
     [] { return withParts([](TwoImagePicture& p) { p.parts.items[1].payload.resize(200, 0); }); }, 1052},
    {"work information longer than 384 bytes",
     [] { return withParts([](TwoImagePicture& p) { p.parts.items[2].payload.resize(385, 0); }); }, 1052},
    {"a 7-byte file", [] { return Bytes{0xFF, 0xE2, 0, 0, 0, 0xFF, 0xD2}; }, 1052},
    {"ends FF D9", [] { return pwtest::encodeJpeg(pwtest::patternPicture(1, 16, 16)); }, 1052},
    {"second picture and block past the start",
     [] { return withSecondRecord([](_st_stPhotoExifInfo& r) { r.totalLength += 100000; }); }, 1052},
    {"second picture of no bytes",
     [] { return withSecondRecord([](_st_stPhotoExifInfo& r) { r.totalLength = r.app13Pos; }); }, 1052},
    {"no second picture record",
     [] { return withParts([](TwoImagePicture& p) { p.parts.items.erase(p.parts.items.begin() + 1); }); }, 1052},
    {"marker past the second picture",
     [] { return withSecondRecord([](_st_stPhotoExifInfo& r) { r.sosPos = r.totalLength; }); }, 1052},
    {"marker before the second picture",
     [] { return withSecondRecord([](_st_stPhotoExifInfo& r) { r.app0Pos = r.app13Pos - 1; }); }, 1052},
    {"JFIF past the second picture",
     [] { return withSecondRecord([](_st_stPhotoExifInfo& r) { r.app0Pos = r.totalLength - 6; }); }, 1052},
    {"unknown item running past the block",
     [] {
         // An unknown item with an 8-byte payload is appended last.
         Bytes file = withParts([](TwoImagePicture& p) { p.parts.items.push_back({0xAB7F, Bytes(8, 1)}); });
         // Counting back over the file's last 10 bytes and the 8-byte payload reaches the item's
         // two length bytes; FF FF makes a length of 65535, far beyond the block.
         file[file.size() - 10 - 8 - 2] = file[file.size() - 10 - 8 - 1] = 0xFF;  // its length field
         return file;
     },
     1052},
    {"check word A1 A1 1A 1A",
     [] {
         return withSecondRecord([](_st_stPhotoExifInfo& r) {
             // The check word is replaced by this four-byte pattern, which the reader must refuse.
             const uint8_t swapped[4] = {0xA1, 0xA1, 0x1A, 0x1A};
             std::memcpy(r.checkWord, swapped, 4);
         });
     },
     1052},
    {"more items than the block holds",
     [] { return withParts([](TwoImagePicture& p) { p.parts.itemCountDelta = 1; }); }, 1052},
    {"block size past the file", [] { return withParts([](TwoImagePicture& p) { p.parts.blockSizeDelta = 1 << 30; }); },
     1052},
    {"block not starting FF E2", [] { return withParts([](TwoImagePicture& p) { p.parts.blockSizeDelta = 1; }); },
     1052},
    {"version 2: no split form", [] { return withParts([](TwoImagePicture& p) { p.parts.version = 2; }); }, 0},
};

class PeripheralTwoImageHostile : public testing::TestWithParam<HostileTail> {};

// Each case runs in its own folder with the delete flag on, so anything but refusal or a whole
// source shows up as a missing 0.jpg or an extra file.
TEST_P(PeripheralTwoImageHostile, IsRefusedOrLeftWholeAndNothingIsWritten) {
    const HostileTail& c = GetParam();
    TempDir tmp;
    const Bytes file = c.file();
    pwtest::writeFileBytes(tmp.file("0.jpg"), file);
    _st_VmWorkInfo info{};
    EXPECT_EQ(release_2_img(tmp.folder().c_str(), 0, &info, 1), c.expected);
    EXPECT_EQ(tmp.fileNames(), std::vector<std::string>{"0.jpg"});
    // The source bytes must be unchanged, not merely present.
    EXPECT_EQ(pwtest::readFileBytes(tmp.file("0.jpg")), file);
}

INSTANTIATE_TEST_SUITE_P(PeripheralTails, PeripheralTwoImageHostile, testing::ValuesIn(kHostileTails),
                         [](const testing::TestParamInfo<HostileTail>& info) {
                             // Same naming scheme as the EXIF message cases: each non-alphanumeric
                             // character becomes '_'.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST_F(PeripheralTwoImage, WorkInformationOfASinglePictureShot) {
    writePicture(0, pwtest::assembleTwoImageFile(samplePicture(1).parts));
    _st_VmWorkInfo info{};
    // A type-1 shot still has its work information read: the type and the info number 7 come back.
    EXPECT_EQ(release_1_img(tmp_.folder().c_str(), 0, &info), 0);
    EXPECT_EQ(info.shotType, 1);
    EXPECT_EQ(info.infoNumber, 7);
    _st_VmWorkInfo untouched{};
    untouched.shotType = 99;
    // Only 0.jpg exists, so index 3 gives 1001 and the info is left untouched, as the preset 99
    // shows.
    EXPECT_EQ(release_1_img(tmp_.folder().c_str(), 3, &untouched), 1001);
    EXPECT_EQ(untouched.shotType, 99);
    // release_2_img reports the same missing file as -1.
    EXPECT_EQ(release_2_img(tmp_.folder().c_str(), 3, &untouched, 0), -1);
}

TEST_F(PeripheralTwoImage, ProcessingAFolderSplitsTwoPictureShotsOnly) {
    for (int i = 0; i < 4; ++i) writePicture(i, pwtest::assembleTwoImageFile(samplePicture(2, i).parts));
    // The folder is recognised as holding two-picture shots.
    EXPECT_TRUE(IsAhdrpic_marvost(tmp_.folder().c_str()));
    _st_VmWorkInfo infos[4] = {};
    // infos gets one entry per index; with the flag at 1 every source is removed after its split.
    ASSERT_EQ(vm_img_process(tmp_.folder().c_str(), infos, 1), 0);
    EXPECT_EQ(tmp_.fileNames(), (std::vector<std::string>{"0_0.jpg", "0_1.jpg", "1_0.jpg", "1_1.jpg", "2_0.jpg",
                                                          "2_1.jpg", "3_0.jpg", "3_1.jpg"}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(infos[i].shotType, 2);
        // Each index's second picture matches the split made from its own variant.
        EXPECT_EQ(read(std::to_string(i) + "_0.jpg"), samplePicture(2, i).secondSplit) << i;
    }
}

TEST_F(PeripheralTwoImage, ProcessingASinglePictureFolderOnlyReadsTheWorkInformation) {
    for (int i = 0; i < 4; ++i) writePicture(i, pwtest::assembleTwoImageFile(samplePicture(1, i).parts));
    // Type-1 shots are not counted as two-picture shots.
    EXPECT_FALSE(IsAhdrpic_marvost(tmp_.folder().c_str()));
    _st_VmWorkInfo infos[4] = {};
    // The call still succeeds, leaves every file in place and only fills infos.
    ASSERT_EQ(vm_img_process(tmp_.folder().c_str(), infos, 1), 0);
    EXPECT_EQ(tmp_.fileNames(), (std::vector<std::string>{"0.jpg", "1.jpg", "2.jpg", "3.jpg"}));
    for (const _st_VmWorkInfo& info : infos) EXPECT_EQ(info.shotType, 1);
}

TEST_F(PeripheralTwoImage, ProcessingStopsAtTheFirstFailure) {
    writePicture(0, pwtest::assembleTwoImageFile(samplePicture(2).parts));
    writePicture(1, pwtest::assembleTwoImageFile(samplePicture(2, 1).parts));
    writePicture(2, pwtest::encodeJpeg(pwtest::patternPicture(3, 16, 16)));
    // A null infos with flag 0 is accepted; the plain JPEG at index 2 stops the run with 1052.
    EXPECT_EQ(vm_img_process(tmp_.folder().c_str(), nullptr, 0), 1052);
    // Indices 0 and 1 were split, sources kept, before the failure; nothing is written for index
    // 2.
    EXPECT_EQ(tmp_.fileNames(),
              (std::vector<std::string>{"0.jpg", "0_0.jpg", "0_1.jpg", "1.jpg", "1_0.jpg", "1_1.jpg", "2.jpg"}));
}

TEST_F(PeripheralTwoImage, AFolderWithoutATailIsNoTwoPictureShot) {
    // An empty folder, and then one holding a plain JPEG, are both rejected.
    EXPECT_FALSE(IsAhdrpic_marvost(tmp_.folder().c_str()));
    writePicture(0, pwtest::encodeJpeg(pwtest::patternPicture(3, 16, 16)));
    EXPECT_FALSE(IsAhdrpic_marvost(tmp_.folder().c_str()));
    // With no tail at index 0, processing fails at once with 1052.
    EXPECT_EQ(vm_img_process(tmp_.folder().c_str(), nullptr, 0), 1052);
}

TEST(PeripheralTwoImageRestore, ARecordWithoutLengthChangesNothing) {
    std::vector<unsigned char> picture = {0xFF, 0xD8, 1, 2, 3};
    const _st_stPhotoExifInfo none{};
    // A zeroed record has no length to restore, so the call reports success and the bytes stay as
    // they were.
    EXPECT_TRUE(recover_remove_info(picture, none));
    EXPECT_EQ(picture, (std::vector<unsigned char>{0xFF, 0xD8, 1, 2, 3}));
}

// --- Position records ---------------------------------------------------

uint16_t be16At(const Bytes& b, size_t pos) { return uint16_t((b[pos] << 8) | b[pos + 1]); }

TEST(PeripheralPhotoPositions, RecordsTheExposureEntriesOfABigEndianExif) {
    // The builder's lens picture carries a big-endian EXIF.
    const Bytes picture = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(1, 32, 24)).lensPictures[0];
    _st_stPhotoExifInfo record{};
    // Preset to 7 so the check below shows parseFrom overwrote it; 0 marks big-endian.
    record.byteOrder = 7;
    ASSERT_EQ(parseFrom(nullptr, picture.data(), unsigned(picture.size()), &record), 0);
    EXPECT_EQ(record.byteOrder, 0);
    // Each recorded position is an absolute offset into the picture where the entry's tag begins,
    // followed by its type: RATIONAL 5 for ExposureTime, SHORT 3 for ISO and SRATIONAL 10 for
    // ExposureBiasValue.
    struct {
        int32_t pos;
        uint16_t tag, type;
    } entries[] = {{record.exposureTimeEntryPos, 0x829A, 5},
                   {record.isoEntryPos, 0x8827, 3},
                   {record.exposureBiasEntryPos, 0x9204, 10}};
    for (const auto& e : entries) {
        // A position of 0 stands for an entry that was not found.
        ASSERT_GT(e.pos, 0) << e.tag;
        EXPECT_EQ(be16At(picture, size_t(e.pos)), e.tag);
        EXPECT_EQ(be16At(picture, size_t(e.pos) + 2), e.type);
    }
}

// A JPEG head with a little-endian EXIF: IFD0 with the Exif pointer, an
// Exif IFD with an ISO entry.
Bytes intelExifPicture() {
    // IFD0 at offset 8 sits just past the header; the Exif IFD lands at 26 = 8 + 2-byte count +
    // 12-byte entry + 4-byte next pointer. Values are little-endian, so tag 0x8769 is stored as 69
    // 87.
    Bytes tiff = {'I',  'I',  42, 0, 8, 0, 0, 0,                // header, IFD0 at 8
                  1,    0,                                      // IFD0: one entry
                  0x69, 0x87, 4,  0, 1, 0, 0, 0, 26,  0, 0, 0,  // Exif IFD at 26
                  0,    0,    0,  0,                            // no next IFD
                  1,    0,                                      // Exif IFD: one entry
                  0x27, 0x88, 3,  0, 1, 0, 0, 0, 200, 0, 0, 0,  // ISO 200
                  0,    0,    0,  0};
    Bytes picture = {0xFF, 0xD8, 0xFF, 0xE1};
    // The length counts its own 2 bytes, the six-byte Exif header and the 44 TIFF bytes: 52.
    const size_t length = 2 + 6 + tiff.size();
    picture.push_back(uint8_t(length >> 8));
    picture.push_back(uint8_t(length));
    picture.insert(picture.end(), {'E', 'x', 'i', 'f', 0, 0});
    picture.insert(picture.end(), tiff.begin(), tiff.end());
    // EOI follows the segment directly; the position walk needs no image data.
    picture.insert(picture.end(), {0xFF, 0xD9});
    return picture;
}

TEST(PeripheralPhotoPositions, RecordsTheIsoEntryOfALittleEndianExif) {
    const Bytes picture = intelExifPicture();
    _st_stPhotoExifInfo record{};
    ASSERT_EQ(parseFrom(nullptr, picture.data(), unsigned(picture.size()), &record), 0);
    EXPECT_EQ(record.byteOrder, 1);
    // 4 bytes of SOI and APP1 marker, 2 of length, 6 of Exif header, then 28 for the ISO entry
    // inside the TIFF data (26 plus the 2-byte count): offset 40.
    EXPECT_EQ(record.isoEntryPos, 4 + 2 + 6 + 28);
    EXPECT_EQ(picture[size_t(record.isoEntryPos)], 0x27);
    // There is no ExposureTime entry, so its position stays 0.
    EXPECT_EQ(record.exposureTimeEntryPos, 0);
}

struct ParseCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    int expected;
};

TEST(PeripheralPhotoPositions, BrokenPicturesGiveTheSegmentWalksCode) {
    // Byte indices: 0-1 SOI, 2-3 APP1 marker, 4-5 length, 6-11 Exif header, 12-13 byte order, 14
    // the mark 42, 16-19 the IFD0 offset, TIFF data from 12. A length of 15 leaves 7 TIFF bytes,
    // less than the 8-byte header; 0x40 at 4 makes the length 0x4034; 0xF0 at 16 moves IFD0 to
    // offset 240; 0xFF at 12 + 26 sets the Exif IFD count to 255.
    const ParseCase cases[] = {
        {"not a JPEG", [](Bytes& b) { b[1] = 0xD9; }, 1052},
        {"three bytes", [](Bytes& b) { b.resize(3); }, 1052},
        {"no APP1", [](Bytes& b) { b[3] = 0xE2; }, 1053},
        {"APP1 without Exif", [](Bytes& b) { b[6] = 'X'; }, 1053},
        {"byte order MI", [](Bytes& b) { b[13] = 'M'; }, 1054},
        {"TIFF mark 43", [](Bytes& b) { b[14] = 43; }, 1055},
        {"segment length 15", [](Bytes& b) { b[4] = 0, b[5] = 15; }, 1055},
        {"segment past the data", [](Bytes& b) { b[4] = 0x40; }, 1055},
        {"IFD0 outside the segment", [](Bytes& b) { b[16] = 0xF0; }, 1055},
        {"Exif IFD entries outside the segment", [](Bytes& b) { b[12 + 26] = 0xFF; }, 1055},
    };
    // Each case damages a fresh copy; the codes are 1052 for the JPEG start, 1053 for the APP1 and
    // Exif header, 1054 for the byte order and 1055 for everything after.
    for (const ParseCase& c : cases) {
        Bytes picture = intelExifPicture();
        c.damage(picture);
        _st_stPhotoExifInfo record{};
        EXPECT_EQ(parseFrom(nullptr, picture.data(), unsigned(picture.size()), &record), c.expected) << c.name;
    }
}

TEST(PeripheralPhotoPositions, MarkerPositionsOfAPicture) {
    const TwoImagePicture picture = samplePicture();
    const Bytes& jpeg = picture.secondOriginal;
    _st_stPhotoExifInfo record{};
    // The positions must match those the helper recorded when it built the second picture.
    ASSERT_EQ(parse_Encode_info(jpeg.data(), unsigned(jpeg.size()), &record), 0);
    const _st_stPhotoExifInfo& expected = picture.secondRecord;
    EXPECT_EQ(record.app1Pos, expected.app1Pos);
    EXPECT_EQ(record.app1Size, expected.app1Size);
    EXPECT_EQ(record.app13Pos, expected.app13Pos);
    EXPECT_EQ(record.app0Pos, expected.app0Pos);
    EXPECT_EQ(record.dqtPos, expected.dqtPos);
    EXPECT_EQ(record.sof0Pos, expected.sof0Pos);
    EXPECT_EQ(record.dhtPos, expected.dhtPos);
    // The picture has no DRI segment, so that position stays 0.
    EXPECT_EQ(record.driPos, 0);
    EXPECT_EQ(record.sosPos, expected.sosPos);
    EXPECT_EQ(record.sosLength, expected.sosLength);
    EXPECT_EQ(record.entropyStart, expected.entropyStart);
    EXPECT_EQ(record.entropyLength, expected.entropyLength);
    EXPECT_EQ(record.entropyStartAfterApp1, expected.entropyStartAfterApp1);
}

TEST(PeripheralPhotoPositions, MarkerBytesInsideTheExifAreNotTakenForMarkers) {
    // An APP1 whose payload holds FF DB and FF C4 before the real tables.
    const Bytes plain = pwtest::encodeJpeg(pwtest::patternPicture(2, 24, 16));
    // A fake APP1 of length 10 covers bytes 4 to 13 and holds FF DB 00 04 FF C4; the plain JPEG
    // follows without its SOI. app1Size 12 is that length plus the two marker bytes.
    Bytes picture = {0xFF, 0xD8, 0xFF, 0xE1, 0, 10, 'E', 'x', 0xFF, 0xDB, 0, 4, 0xFF, 0xC4};
    picture.insert(picture.end(), plain.begin() + 2, plain.end());
    _st_stPhotoExifInfo record{};
    ASSERT_EQ(parse_Encode_info(picture.data(), unsigned(picture.size()), &record), 0);
    EXPECT_EQ(record.app1Pos, 2);
    EXPECT_EQ(record.app1Size, 12);
    // The tables must be found after the APP1, at 14 or later, not inside it.
    EXPECT_GE(record.dqtPos, 14);
    EXPECT_GE(record.dhtPos, 14);
    EXPECT_EQ(be16At(picture, size_t(record.dqtPos)), 0xFFDB);
    EXPECT_EQ(be16At(picture, size_t(record.dhtPos)), 0xFFC4);
    EXPECT_EQ(be16At(picture, size_t(record.sosPos)), 0xFFDA);

    // The first 20 bytes of the plain JPEG hold no start of scan, so the walk returns -1; the
    // record is reused without a reset.
    const Bytes noScan(plain.begin(), plain.begin() + 20);
    EXPECT_EQ(parse_Encode_info(noScan.data(), unsigned(noScan.size()), &record), -1);
}

// --- EXIF values and entries in either byte order -----------------------

TEST(PeripheralExifValues, ValuesAreWrittenAndReadInTheGivenByteOrder) {
    unsigned char out[4] = {};
    // With byte order 1 the value is laid out little-endian, and the return value is those two
    // bytes read in native order.
    uint16_t laidOut = combine_value_16(0xFFE2, 1, out);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0xE2, 0xFF}));
    uint16_t expected;
    std::memcpy(&expected, out, 2);
    EXPECT_EQ(laidOut, expected);
    combine_value_16(0xFFE2, 0, out);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0xFF, 0xE2}));
    // Byte order 0 is big-endian both ways.
    EXPECT_EQ(parse_value_16(out, 0), 0xFFE2);
    combine_value_32(0x01020304, 1, out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(parse_value_32(out, 1), 0x01020304u);
    combine_value_32(0x01020304, 0, out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 4}));
    // A single byte reads the same in either order: out[3] is 4.
    EXPECT_EQ(parse_value_8(out + 3, 1), 4);

    const unsigned char rational[8] = {0, 0, 0, 3, 0, 0, 0, 4};
    // 3/4 read big-endian gives 0.75.
    EXPECT_DOUBLE_EQ(parse_value_double(rational, 0), 0.75);
    const unsigned char zero[8] = {3, 0, 0, 0, 0, 0, 0, 0};
    // A zero denominator gives 0.0.
    EXPECT_EQ(parse_value_double(zero, 1), 0.0);
}

TEST(PeripheralExifValues, EntriesCarryTheValueOfTheirFormat) {
    // combine_info writes the 8-byte tag, type and count in the given order, plus a 4-byte value
    // field for BYTE, SHORT and LONG; ASCII and RATIONAL get the header only. The BYTE case keeps
    // only the low byte AB of 0x1AB, and a big-endian SHORT puts BE EF first in its field.
    struct Case {
        _st_stIFEntry entry;
        int intel;
        Bytes bytes;
    } cases[] = {
        {{0x0102, 1, 1, 0x1AB, {}}, 1, {2, 1, 1, 0, 1, 0, 0, 0, 0xAB, 0, 0, 0}},
        {{0x0102, 3, 1, 0xBEEF, {}}, 0, {1, 2, 0, 3, 0, 0, 0, 1, 0xBE, 0xEF, 0, 0}},
        {{0xA101, 4, 1, 0x01020304, {}}, 1, {1, 0xA1, 4, 0, 1, 0, 0, 0, 4, 3, 2, 1}},
        {{0x0132, 2, 20, 99, {}}, 0, {1, 0x32, 0, 2, 0, 0, 0, 20}},
        {{0x829A, 5, 1, 99, {}}, 0, {0x82, 0x9A, 0, 5, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        unsigned char out[48];
        // The 0xCC fill is a marker: the byte after the written ones must still hold it.
        std::memset(out, 0xCC, sizeof out);
        unsigned int written = 0;
        combine_info(out, c.intel, &c.entry, &written);
        EXPECT_EQ(written, c.bytes.size()) << c.entry.format;
        EXPECT_EQ(Bytes(out, out + written), c.bytes) << c.entry.format;
        EXPECT_EQ(out[written], 0xCC) << c.entry.format;
        _st_stIFEntry back{};
        // Reading the header back must give the same tag, format and count.
        parseIFEntryHeader(&back, out, c.intel);
        EXPECT_EQ(back.tag, c.entry.tag);
        EXPECT_EQ(back.format, c.entry.format);
        EXPECT_EQ(back.count, c.entry.count);
    }
    _st_stIFEntry outside{};
    const unsigned char twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    parseIFEntry(&outside, twelve, 1, 1, 0, 12);
    EXPECT_EQ(outside.tag, 255);
    parseIFEntry(&outside, twelve, 0, 1, 0, 12);
    EXPECT_EQ(outside.tag, 0x0201);
}

TEST(PeripheralExifValues, WholeInfoBlockHoldsTheWorkNumberAndText) {
    _st_stPhotoExifInfo record{};
    // byteOrder 1 makes the entries below little-endian.
    record.byteOrder = 1;
    _st_VmWorkInfo work{};
    work.infoNumber = 0x0A0B0C0D;
    std::strcpy(work.infoText, "shot text");
    unsigned char block[kWholeInfoBytes + 4];
    std::memset(block, 0xCC, sizeof block);
    // The same record is passed for both record arguments.
    combine_whole_info(&record, &record, &work, block);
    EXPECT_EQ(Bytes(block, block + 2), (Bytes{0xFF, 0xE2}));
    EXPECT_EQ(Bytes(block + 2, block + 12), Bytes(10, 0xCC)) << "the length field is the caller's";
    // A LONG entry of tag 0xA101 carries infoNumber; at 24 comes the header of tag 0xA102 with
    // type 6 and count 1, and from 32 the NUL-terminated text.
    EXPECT_EQ(Bytes(block + 12, block + 24), (Bytes{0x01, 0xA1, 4, 0, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(Bytes(block + 24, block + 32), (Bytes{0x02, 0xA1, 6, 0, 1, 0, 0, 0}));
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 32), "shot text");
    // Nothing is written past kWholeInfoBytes.
    EXPECT_EQ(Bytes(block + kWholeInfoBytes, block + sizeof block), Bytes(4, 0xCC));
}

}  // namespace
