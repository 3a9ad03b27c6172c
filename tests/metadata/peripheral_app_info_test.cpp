// The EXIF summary record and the app-info text of a panorama.
#include "metadata/exif_summary.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "metadata/exif_parser.h"
#include "metadata/makernote.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::Ifd;
using pwtest::TiffEntry;

// TIFF field-type codes for the entries built below; the type codes 0, 7 and 11 to 13 are written
// as bare numbers where a case needs them.
enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSShort = 8 };

// The app-info text parsed back, freed when it goes.
struct AppInfo {
    int rc = -1;
    // Null when the call produced no text or the text did not parse, so every accessor below has
    // to cope with null.
    cJSON* json = nullptr;

    // Runs the app-info call, which hands back a heap text through the out-pointer; the text is
    // parsed, then released with std::free whether or not parsing worked. If the call leaves text
    // null, json stays null and std::free(nullptr) does nothing.
    AppInfo(const Bytes& bytes, int infoType) {
        char* text = nullptr;
        rc = getInfoFromMosicaImgByData(bytes.data(), unsigned(bytes.size()), infoType, &text);
        if (text) json = cJSON_Parse(text);
        std::free(text);
    }
    // cJSON_Delete does nothing on null, so a failed call needs no check here.
    ~AppInfo() { cJSON_Delete(json); }

    // Case-sensitive lookup; with a null json it finds nothing, so has gives false.
    bool has(const char* name) const { return cJSON_GetObjectItemCaseSensitive(json, name) != nullptr; }
    std::string text(const char* name) const {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(json, name);
        // A fixed "<missing>" marks an absent or non-string item, so a test can tell it apart from
        // an empty string value.
        return cJSON_IsString(item) ? item->valuestring : "<missing>";
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        // Walks the object's children in order, so comparing against a vector checks the order of
        // the keys as well as which ones appear.
        for (const cJSON* item = json ? json->child : nullptr; item; item = item->next) all.push_back(item->string);
        return all;
    }
};

// A summary record freed when it goes.
struct Summary {
    tagExifFileInfo* info;
    // Holds the record returned for the segment; a null result is kept so the tests can check for
    // it.
    explicit Summary(const Bytes& app1) : info(getExifInfoForApp(app1.data(), unsigned(app1.size()))) {}
    // Frees the record when the Summary goes out of scope, so an early ASSERT return still
    // releases it.
    ~Summary() { FreeExifParam(info); }
    // Lets a test read the record's fields as s->make and so on.
    const tagExifFileInfo* operator->() const { return info; }
};

// Returns the offset of the FF E1 marker of the first APP1 whose payload starts with "Exif", so
// the next two bytes are its big-endian length. The bound p + 10 < size keeps the compared bytes
// p+4..p+7 inside the buffer; a buffer of 10 bytes or fewer is never searched. With no match it
// throws, which gtest reports as a failure of the running test.
size_t exifStart(const Bytes& bytes) {
    // Only the first four characters are compared, not the terminator.
    static const char kHead[] = "Exif";
    for (size_t p = 0; p + 10 < bytes.size(); ++p)
        if (bytes[p] == 0xFF && bytes[p + 1] == 0xE1 && std::memcmp(&bytes[p + 4], kHead, 4) == 0) return p;
    throw std::runtime_error("no EXIF segment");
}

// The APP1 segment of a JPEG, from its FF E1 to its end.
Bytes app1Of(const Bytes& jpeg) {
    const size_t at = exifStart(jpeg);
    // The JPEG length counts its own two bytes but not the marker, so the segment spans 2 + length
    // bytes from at: a length of 0x0100 gives 258 bytes.
    const size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
    return Bytes(jpeg.begin() + at, jpeg.begin() + at + 2 + length);
}

// Each test gets a split camera file written into a fresh temporary folder, a finished panorama
// written beside it from that file's maker-note record, and the panorama's bytes read back.
class PeripheralAppInfo : public testing::Test {
protected:
    void SetUp() override {
        spec_ = pwtest::sampleCameraFileSpec(4, 64, 48);
        spec_.primaryExif = pwtest::completePrimaryExif();
        // The returned maker-note record stays with the fixture until TearDown frees it.
        record_ = pwtest::writeSplitCameraFile(tmp_.folder(), spec_);
        // A fatal assertion here skips the test body but TearDown still runs, which is why record_
        // starts as nullptr.
        ASSERT_NE(record_, nullptr);
        ASSERT_EQ(pwtest::writeFinishedPanorama(tmp_.folder(), "mosaic.jpg", pwtest::smoothPanorama(400, 200), record_),
                  0);
        panorama_ = pwtest::readFileBytes(tmp_.file("mosaic.jpg"));
    }
    void TearDown() override { vmFreeMakerNoteParam(&record_); }

    pwtest::TempDir tmp_;
    pwtest::CameraFileSpec spec_;
    tagMarkerNote* record_ = nullptr;
    Bytes panorama_;
};

// Info type 2 is the one that yields all four keys, in this order.
TEST_F(PeripheralAppInfo, AFinishedPanoramaGivesItsDateWifiNameAndPhotoInfo) {
    const AppInfo info(panorama_, 2);
    ASSERT_EQ(info.rc, 0);
    ASSERT_NE(info.json, nullptr);
    EXPECT_EQ(info.names(), (std::vector<std::string>{"InfoType", "DateTime", "WifiName", "PhotoInfo"}));
    // InfoType echoes the requested type as a JSON number.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(info.json, "InfoType")->valuedouble, 2);

    easyexif::EXIFInfo exif;
    // easyexif's parseFrom returns 0 on success; its DateTime is an independent reading of the
    // same field.
    ASSERT_EQ(exif.parseFrom(panorama_.data(), unsigned(panorama_.size())), 0);
    EXPECT_EQ(info.text("DateTime"), exif.DateTime);
    EXPECT_EQ(info.text("DateTime"), spec_.primaryExif.dateTime);
    EXPECT_EQ(info.text("WifiName"), spec_.maker.wifiName);
    // photoInfo has to be present and NUL-terminated for the comparison below to read it as text.
    ASSERT_NE(record_->photoInfo.data, nullptr);
    EXPECT_EQ(info.text("PhotoInfo"), reinterpret_cast<const char*>(record_->photoInfo.data));
}

TEST_F(PeripheralAppInfo, OnlyInfoTypeTwoCarriesThePhotoInfo) {
    // Types 0, 1 and 3 give the same three keys; only type 2 adds PhotoInfo.
    for (int infoType : {0, 1, 3}) {
        const AppInfo info(panorama_, infoType);
        ASSERT_EQ(info.rc, 0);
        EXPECT_EQ(info.names(), (std::vector<std::string>{"InfoType", "DateTime", "WifiName"})) << infoType;
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(info.json, "InfoType")->valuedouble, infoType);
    }
}

// A camera file whose maker note fails its version check still gives an app-info text; the
// maker-note field WifiName drops out and only InfoType and DateTime remain.
TEST(PeripheralAppInfoDamage, AMakerNoteFailingItsVersionCheckStillGivesTypeAndDate) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    spec.damage.zeroVersionByte = true;
    const Bytes camera = pwtest::buildCameraFile(spec).bytes;
    // The maker-note reader is handed the bytes from the APP1 marker to the end of the file and
    // must refuse them.
    ASSERT_EQ(getMarkerInfoForApp(camera.data() + exifStart(camera), unsigned(camera.size() - exifStart(camera))),
              nullptr);
    const AppInfo info(camera, 2);
    EXPECT_EQ(info.rc, 0);
    EXPECT_EQ(info.names(), (std::vector<std::string>{"InfoType", "DateTime"}));
    EXPECT_EQ(info.text("DateTime"), spec.primaryExif.dateTime);
}

// The APP1 is moved to offset start behind an SOI and zero padding. At 65526 its first ten bytes
// end exactly at offset 65536 and the call succeeds; one byte later, or at 70000, it returns 5512
// and gives no text.
TEST(PeripheralAppInfoDamage, OnlyTheFirst65536BytesAreSearched) {
    const Bytes camera = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(4, 32, 24)).bytes;
    const size_t at = exifStart(camera);
    for (size_t start : {size_t(65526), size_t(65527), size_t(70000)}) {
        Bytes moved = {0xFF, 0xD8};
        // resize fills with zeros after the two SOI bytes, so the segment lands exactly at start.
        moved.resize(start, 0);
        moved.insert(moved.end(), camera.begin() + at, camera.end());
        testing::internal::CaptureStdout();  // the cut segment lacks its GPS pointer
        const AppInfo info(moved, 1);
        // The captured output is discarded; only the code and the text are checked.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(info.rc, start <= 65526 ? 0 : 5512) << start;
        EXPECT_EQ(info.json == nullptr, start > 65526) << start;
    }
}

TEST(PeripheralAppInfoDamage, ShortOrMissingInputsGiveTheirCodes) {
    // Set to a non-null value that is never dereferenced, so the check at the end shows that each
    // failing call left the out-pointer alone.
    char* text = reinterpret_cast<char*>(1);
    const Bytes eight(8, 0xFF);
    // Eight bytes are too few; null data with a nonzero length fails the same way, both with 5506.
    EXPECT_EQ(getInfoFromMosicaImgByData(eight.data(), 8, 2, &text), 5506);
    EXPECT_EQ(getInfoFromMosicaImgByData(nullptr, 100, 2, &text), 5506);
    const Bytes noExif = pwtest::encodeJpeg(pwtest::patternPicture(1, 16, 16));
    // A real JPEG with no EXIF segment gives 5512.
    EXPECT_EQ(getInfoFromMosicaImgByData(noExif.data(), unsigned(noExif.size()), 2, &text), 5512);
    EXPECT_EQ(text, reinterpret_cast<char*>(1)) << "a text was made on failure";
}

TEST(PeripheralExifSummary, ReadsEveryFieldOfTheCameraExif) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    spec.primaryExif = pwtest::completePrimaryExif("Parvex", "pell2");
    spec.primaryExif.imageDescription = "a shot";
    spec.primaryExif.orientation = 6;
    const pwtest::BuiltCameraFile built = pwtest::buildCameraFile(spec);
    const Summary s(app1Of(built.bytes));
    ASSERT_NE(s.info, nullptr);
    const pwtest::PrimaryExifFields& f = spec.primaryExif;
    EXPECT_STREQ(s->imageDescription, "a shot");
    EXPECT_STREQ(s->make, "Parvex");
    EXPECT_STREQ(s->model, "pell2");
    EXPECT_EQ(s->orientation, 6);
    EXPECT_STREQ(s->software, f.software.c_str());
    EXPECT_STREQ(s->dateTime, f.dateTime.c_str());
    EXPECT_EQ(s->ifd0Count, 8);  // five texts, orientation, Exif and GPS pointers
    EXPECT_EQ(std::memcmp(s->exifVersion, "0230", 4), 0);
    EXPECT_STREQ(s->dateTimeOriginal, f.dateTimeOriginal.c_str());
    EXPECT_EQ(s->makerNoteLength, built.makerNoteLen);
    EXPECT_EQ(s->gpsCount, 7);
    // The GPS version is four raw bytes, so it is compared with memcmp rather than as text.
    EXPECT_EQ(std::memcmp(s->gpsVersion, "\x02\x02\x00\x00", 4), 0);
    // Comparing two bytes also checks the terminator after the single letter.
    EXPECT_EQ(std::memcmp(s->latitudeRef, "N", 2), 0);
    EXPECT_EQ(std::memcmp(s->longitudeRef, "E", 2), 0);
    for (int i = 0; i < 3; ++i) {
        // Each of the three rationals (degrees, minutes, seconds) is compared part by part.
        EXPECT_EQ(s->latitude[i].numerator, uint32_t(f.latitude[i].numerator)) << i;
        EXPECT_EQ(s->latitude[i].denominator, uint32_t(f.latitude[i].denominator)) << i;
        EXPECT_EQ(s->longitude[i].numerator, uint32_t(f.longitude[i].numerator)) << i;
        EXPECT_EQ(s->longitude[i].denominator, uint32_t(f.longitude[i].denominator)) << i;
    }
    EXPECT_EQ(s->altitudeRef, 0);
    // 1205/10 is an altitude of 120.5, kept as the stored rational and not reduced.
    EXPECT_EQ(s->altitude.numerator, 1205u);
    EXPECT_EQ(s->altitude.denominator, 10u);
}

// A segment of the builder's layout with the given extra entries; the GPS
// directory holds one version entry unless gps says otherwise.
Bytes segmentWith(const Ifd& ifd0Extra, const Ifd& exifExtra, const Ifd& gps) {
    // Every segment starts IFD0 with a seven-byte ASCII make (six letters and the NUL) and the
    // Exif IFD with a type-7 ExifVersion of four bytes, so each case can check that these two
    // survive; the extra entries follow in the given order.
    Ifd ifd0 = {{0x010F, kAscii, 7, {'P', 'a', 'r', 'v', 'e', 'x', 0}}};
    ifd0.insert(ifd0.end(), ifd0Extra.begin(), ifd0Extra.end());
    Ifd exif = {{0x9000, 7, 4, {'0', '2', '3', '0'}}};
    exif.insert(exif.end(), exifExtra.begin(), exifExtra.end());
    // The GPS directory is passed exactly as given, and the last argument is left empty.
    return pwtest::exifSegment(ifd0, exif, gps, {});
}

// GPSVersionID (tag 0) as four BYTE values, giving the GPS directory one valid entry.
const Ifd kOneGpsEntry = {{0x0000, kByte, 4, {2, 3, 0, 0}}};

// One change to the directories and the exact text it must print; name only labels the case.
struct MessageCase {
    const char* name;
    Ifd ifd0;
    Ifd exif;
    Ifd gps;
    std::string expected;
};

// Makes gtest print a case by its name instead of a byte dump of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class PeripheralExifSummaryMessages : public testing::TestWithParam<MessageCase> {};

// Only the Summary's construction is captured, and the output must match exactly, spaces and
// newline included; the make and version checks afterward show that a bad entry is passed over and
// the rest of the segment is still read.
TEST_P(PeripheralExifSummaryMessages, SkippedEntriesAreToldOnStandardOutput) {
    const MessageCase& c = GetParam();
    const Bytes app1 = segmentWith(c.ifd0, c.exif, c.gps);
    testing::internal::CaptureStdout();
    const Summary s(app1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    ASSERT_NE(s.info, nullptr);
    EXPECT_STREQ(s->make, "Parvex");
    EXPECT_EQ(std::memcmp(s->exifVersion, "0230", 4), 0);
}

// The expected texts differ between directories in colons and spacing, one GPS text has a leading
// "33 ", and the last has no newline, so each is copied exactly. A zero-count entry prints in IFD0
// and GPS but not in the Exif IFD, and IFD0 type 0 with count 3 prints the same text as count 0.
INSTANTIATE_TEST_SUITE_P(
    PeripheralCases, PeripheralExifSummaryMessages,
    testing::Values(MessageCase{"signed short read silently", {{0x0112, kSShort, 1, {0, 3}}}, {}, kOneGpsEntry, ""},
                    MessageCase{"IFD0 count 0", {{0x010E, kAscii, 0, {}}}, {}, kOneGpsEntry, "Error:   nLen is 0\n"},
                    MessageCase{
                        "IFD0 type 12", {{0x010E, 12, 1, {1, 2, 3, 4}}}, {}, kOneGpsEntry, "Error:   nType = 12\n"},
                    MessageCase{"IFD0 type 0", {{0x010E, 0, 3, {}}}, {}, kOneGpsEntry, "Error:   nLen is 0\n"},
                    MessageCase{"Exif type 11", {}, {{0x9003, 11, 1, {}}}, kOneGpsEntry, "Error   nType = 11\n"},
                    MessageCase{"Exif count 0 silent", {}, {{0x9003, kAscii, 0, {}}}, kOneGpsEntry, ""},
                    MessageCase{"GPS count 0", {}, {}, {{0x0001, kAscii, 0, {}}}, "33 Error:   nLen is 0\n"},
                    MessageCase{"GPS type 13", {}, {}, {{0x0001, 13, 2, {}}}, "Error   nType = 13\n"},
                    MessageCase{"no GPS directory", {}, {}, {}, "Error: read exif ifd pointer failed !!! "}),
    [](const testing::TestParamInfo<MessageCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_', as in "IFD0_count_0"; the cast to unsigned char keeps isalnum defined for
        // bytes above 127.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '_');
        return name;
    });

// A model of count 1 holding only its NUL counts as empty and is replaced by "W9", with an info
// line on standard output.
TEST(PeripheralExifSummary, AnEmptyModelBecomesW9) {
    const Bytes app1 = segmentWith({{0x0110, kAscii, 1, {0}}}, {}, kOneGpsEntry);
    testing::internal::CaptureStdout();
    const Summary s(app1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Info:   Model is null\n");
    EXPECT_STREQ(s->model, "W9");
}

// Each value is longer or wider than the field it goes to, so the checks show what is kept and
// that texts end in a NUL.
TEST(PeripheralExifSummary, FieldsTakeNoMoreThanTheyHoldAndTextsAreTerminated) {
    // Nineteen characters with no NUL, sent with a count of 19, yet dateTime reads back as a
    // terminated string.
    const Bytes date = {'2', '0', '2', '6', ':', '0', '1', ':', '0', '2', ' ', '0', '3', ':', '0', '4', ':', '0', '5'};
    Bytes fiveRationals;
    // Ten big-endian 32-bit values 1 to 10 form five rationals: 1/2, 3/4, 5/6, 7/8 and 9/10.
    for (uint8_t v = 1; v <= 10; ++v) fiveRationals.insert(fiveRationals.end(), {0, 0, 0, v});
    // Orientation is sent as a LONG, the version as eight bytes, the latitude ref as the six bytes
    // of "North", the latitude as five rationals and the altitude ref as a SHORT.
    const Bytes app1 = segmentWith({{0x0132, kAscii, uint32_t(date.size()), date}, {0x0112, kLong, 1, {0, 0, 0, 6}}},
                                   {{0x9000, 7, 8, {'0', '2', '3', '0', 'x', 'y', 'z', 'w'}}},
                                   {{0x0001, kAscii, 6, {'N', 'o', 'r', 't', 'h', 0}},
                                    {0x0002, kRational, 5, fiveRationals},
                                    {0x0005, kShort, 1, {0, 1}}});
    const Summary s(app1);
    EXPECT_STREQ(s->dateTime, "2026:01:02 03:04:05");
    EXPECT_EQ(s->orientation, 0) << "a LONG does not fit the 16-bit field";
    EXPECT_EQ(std::memcmp(s->exifVersion, "0230", 4), 0) << "an 8-byte version keeps its first 4 bytes";
    EXPECT_EQ(std::memcmp(s->latitudeRef, "No", 2), 0);
    for (int i = 0; i < 3; ++i) {
        // Only the first three rationals are kept: i = 0, 1, 2 give 1/2, 3/4 and 5/6.
        EXPECT_EQ(s->latitude[i].numerator, uint32_t(2 * i + 1));
        EXPECT_EQ(s->latitude[i].denominator, uint32_t(2 * i + 2));
    }
    EXPECT_EQ(s->longitudeRef[0], 0) << "the latitude ran over";
    EXPECT_EQ(s->altitudeRef, 0) << "a SHORT does not fit the 8-bit field";
}

// Writes a big-endian 32-bit value at pos.
void putBe32(Bytes& bytes, size_t pos, uint32_t v) {
    // Most significant byte first: 0x01020304 becomes 01 02 03 04 at pos..pos+3.
    for (int i = 0; i < 4; ++i) bytes[pos + i] = uint8_t(v >> (24 - 8 * i));
}

// Position of the value field of the first IFD0 entry with the tag.
size_t ifd0ValueOf(const Bytes& app1, uint16_t tag) {
    // The builder puts IFD0 right after the 8-byte TIFF header, which follows the 2-byte marker,
    // 2-byte length and 6-byte Exif header, so the big-endian entry count sits at bytes 18 and 19
    // and the entries start at 20.
    const unsigned count = (app1[18] << 8) | app1[19];
    for (unsigned k = 0; k < count; ++k) {
        // Each entry is 12 bytes (tag 2, type 2, count 4, value 4), so entry 1 starts at 32 and
        // its value field is at 40.
        const size_t e = 20 + 12 * k;
        if (((app1[e] << 8) | app1[e + 1]) == tag) return e + 8;
    }
    throw std::runtime_error("no such entry");
}

// The Exif (0x8769) and GPS (0x8825) pointers are rewritten together to offsets at or past the end
// of the segment.
TEST(PeripheralExifSummary, DirectoryPointersOutsideTheSegmentReadNothing) {
    const Bytes base = segmentWith({}, {}, kOneGpsEntry);
    const uint32_t size = uint32_t(base.size());
    // Offsets count from the TIFF header, 10 bytes into the segment, so size - 10 points at the
    // segment's end and size - 11 at its last byte; the two large values would wrap a 32-bit sum
    // or sit at the largest signed value.
    const uint32_t pastEnd[] = {size - 10, size - 11, size, 0xFFFFFFF0u, 0x7FFFFFFFu};
    for (uint32_t offset : pastEnd) {
        Bytes app1 = base;
        putBe32(app1, ifd0ValueOf(app1, 0x8769), offset);
        putBe32(app1, ifd0ValueOf(app1, 0x8825), offset);
        testing::internal::CaptureStdout();
        const Summary s(app1);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(s.info, nullptr);
        // Neither directory is read, but IFD0's make still is.
        EXPECT_EQ(s->exifCount, 0) << offset;
        EXPECT_EQ(s->gpsCount, 0) << offset;
        EXPECT_STREQ(s->make, "Parvex");
    }
    // A directory count that runs far past the segment reads the entries
    // that are there.
    Bytes app1 = base;
    // An entry count of 0xFFFF, 65535, far more than the segment holds.
    app1[18] = app1[19] = 0xFF;
    testing::internal::CaptureStdout();
    const Summary s(app1);
    testing::internal::GetCapturedStdout();
    // The count is reported as stored, while the make entry at the front is still read.
    EXPECT_EQ(s->ifd0Count, 0xFFFF);
    EXPECT_STREQ(s->make, "Parvex");
    // Segments cut short at every length.
    for (size_t cut = 0; cut < base.size(); cut += 3) {
        // Every third length from 0 up, the empty segment included, must still yield a record.
        const Bytes shortened(base.begin(), base.begin() + cut);
        testing::internal::CaptureStdout();
        const Summary piece(shortened);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(piece.info, nullptr);
    }
}

}  // namespace
