// The program's photo-information reader: tag 42 of the maker note found
// through IFD0 and the Exif directory, bounded by the bytes read; and the
// shot identity (capture time and camera) that tells shots apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "photoinfo.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::MakerEntry;

// Four bytes with the most significant first, matching the "MM" big-endian TIFF header; e.g.
// be32(22) gives 0, 0, 0, 22.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Copies the characters only. Callers that need the terminating zero pass a std::string built with
// an explicit length, such as std::string("SN42", 5).
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// SOI, an APP1 head and "Exif" + two zero bytes, then a big-endian TIFF
// block whose IFD0 points to an Exif directory holding `exifEntries`.
Bytes exifBlock(std::vector<MakerEntry> exifEntries, bool withExifPointer = true) {
    // Twelve bytes come before the TIFF header: SOI, an APP1 marker with a zero length field, then
    // "Exif" and two zeros. Every offset in the directories counts from the TIFF header, not from
    // the start of out.
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 'E', 'x', 'i', 'f', 0, 0};
    const Bytes header = {'M', 'M', 0, 42, 0, 0, 0, 8};
    // Offset of the Exif directory in the TIFF block: 8 header bytes, plus IFD0's 2-byte entry
    // count, plus its single 12-byte entry, gives 22.
    const uint32_t exifAt = 8 + 2 + 12;
    const Bytes ifd0 = pwtest::encodeDirectory(
        {withExifPointer ? MakerEntry{0x8769, 4, 1, be32(exifAt)} : MakerEntry{0x0112, 3, 1, {0, 1}}}, 8);
    const Bytes exif = pwtest::encodeDirectory(exifEntries, exifAt);
    for (const Bytes* part : {&header, &ifd0, &exif}) out.insert(out.end(), part->begin(), part->end());
    return out;
}

// An EXIF block whose maker note holds `makerEntries`.
Bytes withMakerNote(const std::vector<MakerEntry>& makerEntries) {
    const Bytes note = pwtest::encodeMakerNote(makerEntries);
    // Tag 0x9003 is the capture time, ASCII "day" with its zero; tag 0x927C is the maker note, of
    // type UNDEFINED with a count equal to the note's size.
    return exifBlock({{0x9003, 2, 4, {'d', 'a', 'y', 0}}, {0x927C, 7, uint32_t(note.size()), note}});
}

// Runs the reader on bytes in memory; returns the photo information or
// "<none>" when the record has none, "<no record>" without a record.
std::string readInfo(const Bytes& bytes, int* result = nullptr) {
    parvex::ParsePhoto reader;
    // The return code and the presence of a record are separate results; several cases below
    // return 0 and still leave no record.
    const int rc = reader.getMarkerInfoFromPic(bytes.data(), unsigned(bytes.size()));
    if (result) *result = rc;
    if (!reader.record()) return "<no record>";
    if (reader.record()->photoInfo.empty()) return "<none>";
    return reader.record()->photoInfo.data();
}

struct TagCase {
    const char* name;
    std::vector<MakerEntry> entries;
    std::string expected;
};

TEST(PhotoInfoReader, TakesTheFirstUsableTag42Entry) {
    const std::string json = pwtest::makePhotoInfoJson("Trip", "IMG_0001");
    const MakerEntry valid{42, 1, uint32_t(json.size()), textBytes(json)};
    // Entries are listed in order, and that order decides which tag 42 wins. A 3-byte value fits
    // the 4-byte offset field, so it is read from the entry itself. With 16-bit units on a
    // little-endian host, the byte pairs 61 62 and 63 64 come out as 62 61 and 64 63, "badc".
    const std::vector<TagCase> cases = {
        {"plain text", {{1, 1, 2, {'x', 0}}, valid}, json},
        {"count 0 skipped, later entry used", {{42, 1, 0, {}}, valid}, json},
        {"type 0 skipped size, later entry used", {{42, 0, 0, {}}, valid}, json},
        {"type 10 first ends the search", {{42, 10, 4, {'a', 'b', 'c', 0}}, valid}, "<none>"},
        {"3-byte type-0 value in the entry itself", {{42, 0, 3, {'a', 'b', 'c'}}}, "abc"},
        {"text cut at its first zero", {{42, 1, 8, {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'}}}, "ab"},
        {"16-bit units turned into host order", {{42, 2, 2, {0x61, 0x62, 0x63, 0x64}}}, "badc"},
        {"no tag 42", {{41, 1, 2, {'x', 0}}}, "<none>"},
    };
    for (const TagCase& c : cases) {
        int rc = -2;
        EXPECT_EQ(readInfo(withMakerNote(c.entries), &rc), c.expected) << c.name;
        EXPECT_EQ(rc, 0) << c.name;
    }
}

TEST(PhotoInfoReader, ValuesOutsideTheBytesReadGiveNoPhotoInfo) {
    Bytes note = pwtest::encodeMakerNote({{42, 1, 6, {'h', 'e', 'l', 'l', 'o', 0}}});
    // The tag 42 entry follows the maker note's 2-byte entry count. Within the 12-byte entry the
    // type sits at +2, the count at +4 and the value offset at +8, so the offset field is at byte
    // 10 of the note.
    const size_t offsetField = 2 + 8;
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t count;
        uint32_t offset;
    };
    // Each case keeps the maker note's structure but points the value past the bytes: an offset
    // near 2 GiB, a huge count of 4-byte units, or a 64-byte text starting at offset 14.
    for (const Case& c : {Case{"offset past the end", 1, 6, 0x7FFFFFF0},
                          Case{"count times unit size wraps 32 bits", 4, 0x20000001u, 14},
                          Case{"value runs past the end", 1, 64, 14}}) {
        Bytes damaged = note;
        // Writes only the low byte of the 16-bit big-endian type; the count and the offset are
        // overwritten whole.
        damaged[2 + 3] = c.type;
        std::memcpy(&damaged[2 + 4], be32(c.count).data(), 4);
        std::memcpy(&damaged[offsetField], be32(c.offset).data(), 4);
        const Bytes block = exifBlock({{0x927C, 7, uint32_t(damaged.size()), damaged}});
        // The maker note itself is readable, so a record exists and only its photo information
        // stays empty.
        EXPECT_EQ(readInfo(block), "<none>") << c.name;
    }
}

TEST(PhotoInfoReader, MissingOrDamagedStructureGivesNoRecord) {
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        const char* message;
    };
    // The maker note entry's offset 0xFFFFFFF0 lies far beyond the block; the reader returns -1
    // here without printing anything.
    Bytes makerPastEnd = exifBlock({{0x927C, 7, 4, be32(0xFFFFFFF0)}});
    // Both return codes occur without a record. A missing EXIF header, a maker note with no
    // entries or one outside the bytes gives -1; a short TIFF block, a missing Exif pointer or a
    // missing maker note gives 0. A block that starts with "Exif" and two zeros is found even
    // without an SOI before it.
    const std::vector<Case> cases = {
        {"six bytes", {'E', 'x', 'i', 'f', 0, 0}, -1, "Error: find exif header failed...\n"},
        {"no EXIF header", Bytes(1000, 0xAB), -1, "Error: find exif header failed...\n"},
        {"TIFF block too short", {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0}, 0, ""},
        {"IFD0 without Exif pointer", exifBlock({}, false), 0, "Error: find exif nExifIFDPointer failed !!!\n"},
        {"Exif directory without maker note", exifBlock({{0x9003, 2, 4, {'d', 'a', 'y', 0}}}), 0, ""},
        {"empty Exif directory", exifBlock({}), 0, ""},
        {"maker note with no entries", exifBlock({{0x927C, 7, 6, {0, 0, 0, 0, 0, 0}}}), -1,
         "Error: marker note count(0) invalid...\n"},
        {"maker note outside the bytes", makerPastEnd, -1, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        int rc = -2;
        const std::string info = readInfo(c.bytes, &rc);
        // Flushed before the capture is read, so buffered stdout text is included in the
        // comparison.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        EXPECT_EQ(info, "<no record>") << c.name;
        EXPECT_EQ(rc, c.result) << c.name;
    }
}

TEST(PhotoInfoReader, Type10MessageNamesTheType) {
    testing::internal::CaptureStdout();
    // Type 12 is not a known type. The message prints the type number read from the entry, and the
    // photo information stays empty while a record still exists.
    EXPECT_EQ(readInfo(withMakerNote({{42, 12, 1, {'a'}}})), "<none>");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: marker note nType(12) invalid...\n");
}

// Every head of a camera file is read without a fault: either the whole
// photo information or none of it.
TEST(PhotoInfoReader, TruncatedCameraFilesNeverReadPastTheirBytes) {
    const pwtest::BuiltCameraFile built = pwtest::buildCameraFile(pwtest::sampleCameraFileSpec(4, 32, 24));
    const std::string json = pwtest::makePhotoInfoJson("Trip", "IMG_0001");
    // Tries every prefix length up to 64 bytes past the end of the maker note, so cuts fall inside
    // each header, directory, entry and value; ASSERT stops at the first bad length and reports
    // it.
    const size_t end = built.makerNotePos + built.makerNoteLen + 64;
    // Messages from the many failing prefixes are swallowed here and never checked.
    testing::internal::CaptureStdout();
    for (size_t len = 0; len < end; ++len) {
        const Bytes head(built.bytes.begin(), built.bytes.begin() + std::ptrdiff_t(len));
        const std::string info = readInfo(head);
        ASSERT_TRUE(info == json || info == "<none>" || info == "<no record>") << len;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readInfo(Bytes(built.bytes.begin(), built.bytes.begin() + std::ptrdiff_t(end))), json);
}

// Captures and discards any messages the identity reader prints.
parvex::ShotIdentity identityOf(const Bytes& bytes) {
    testing::internal::CaptureStdout();
    const parvex::ShotIdentity id = parvex::readShotIdentity(bytes.data(), unsigned(bytes.size()));
    testing::internal::GetCapturedStdout();
    return id;
}

// Joins the three fields with "|", so an empty field shows as nothing between bars, e.g. "day||PV"
// when the serial is missing.
std::string text(const parvex::ShotIdentity& id) { return id.captureTime + "|" + id.cameraSerial + "|" + id.wifiName; }

// The capture time of the EXIF block and the serial number (tag 3) and
// Wi-Fi name (tag 39) of the maker note, as the camera file holds them.
TEST(ShotIdentity, ReadsCaptureTimeSerialAndWifiName) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    spec.primaryExif = pwtest::completePrimaryExif();
    spec.primaryExif.dateTimeOriginal = "2026:01:02 03:04:05";
    spec.maker.keptTag3 = "SN42";
    spec.maker.wifiName = "PV_4L_FFEE";
    EXPECT_EQ(text(identityOf(pwtest::buildCameraFile(spec).bytes)), "2026:01:02 03:04:05|SN42|PV_4L_FFEE");
}

TEST(ShotIdentity, MissingOrDamagedValuesStayEmpty) {
    // A count of 5 includes the zero after "SN42".
    const MakerEntry serial{3, 1, 5, textBytes(std::string("SN42", 5))};
    const MakerEntry wifi{39, 1, 3, {'P', 'V', 0}};
    // A count of 64 places the Wi-Fi value outside its entry. The next line overwrites that
    // entry's offset field, at 2 + 12 (the first entry) + 8, with a value near 2 GiB.
    Bytes wifiPastTheEnd = pwtest::encodeMakerNote({serial, {39, 1, 64, {}}});
    std::memcpy(&wifiPastTheEnd[2 + 12 + 8], be32(0x7FFFFFF0).data(), 4);
    // An unreadable or unknown value empties only its own field: the Wi-Fi case keeps "day" and
    // "SN42". A capture time beyond the bytes in a block with no maker note leaves all three
    // fields empty.
    const struct {
        const char* name;
        Bytes bytes;
        std::string expected;
    } cases[] = {
        {"both tags and a capture time", withMakerNote({serial, wifi}), "day|SN42|PV"},
        {"no serial", withMakerNote({wifi}), "day||PV"},
        {"serial of an unknown type", withMakerNote({{3, 10, 4, {'a', 'b', 'c', 0}}, wifi}), "day||PV"},
        {"Wi-Fi name outside the bytes",
         exifBlock({{0x9003, 2, 4, {'d', 'a', 'y', 0}}, {0x927C, 7, uint32_t(wifiPastTheEnd.size()), wifiPastTheEnd}}),
         "day|SN42|"},
        {"no maker note", exifBlock({{0x9003, 2, 4, {'d', 'a', 'y', 0}}}), "day||"},
        {"capture time outside the bytes", exifBlock({{0x9003, 2, 20, be32(0x7FFFFFF0)}}), "||"},
        {"no Exif pointer", exifBlock({}, false), "||"},
        {"TIFF block too short", {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0}, "||"},
        {"no EXIF at all", Bytes(100, 0xAB), "||"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(identityOf(c.bytes)), c.expected) << c.name;
}

// Every head of a camera file is read without a fault, each value whole or
// empty.
TEST(ShotIdentity, TruncatedCameraFilesNeverReadPastTheirBytes) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    spec.primaryExif = pwtest::completePrimaryExif();
    const pwtest::BuiltCameraFile built = pwtest::buildCameraFile(spec);
    const std::string whole = text(identityOf(built.bytes));
    const size_t end = built.makerNotePos + built.makerNoteLen + 64;
    for (size_t len = 0; len < end; ++len) {
        const parvex::ShotIdentity id =
            identityOf(Bytes(built.bytes.begin(), built.bytes.begin() + std::ptrdiff_t(len)));
        // Each field is compared with the spec on its own, so a prefix may yield the capture time
        // but not yet the serial; any partial or wrong value fails.
        ASSERT_TRUE(id.captureTime.empty() || id.captureTime == spec.primaryExif.dateTimeOriginal) << len;
        ASSERT_TRUE(id.cameraSerial.empty() || id.cameraSerial == spec.maker.keptTag3) << len;
        ASSERT_TRUE(id.wifiName.empty() || id.wifiName == spec.maker.wifiName) << len;
    }
    EXPECT_EQ(text(identityOf(Bytes(built.bytes.begin(), built.bytes.begin() + std::ptrdiff_t(end)))), whole);
}

// One shot needs a capture time and a camera, both equal; files that lack
// them are never taken for the same shot.
TEST(ShotIdentity, SameShotNeedsCaptureTimeAndCamera) {
    // Equal values match only when the capture time and at least one camera field (serial or Wi-Fi
    // name) are present. A serial present on one side only counts as different, and two empty
    // capture times or two empty camera fields never match.
    const parvex::ShotIdentity shot{"2026:12:12 08:00:00", "SN1", "PV_1"};
    const struct {
        const char* name;
        parvex::ShotIdentity a, b;
        bool same;
    } cases[] = {
        {"equal", shot, shot, true},
        {"equal, serial only", {"t", "SN1", ""}, {"t", "SN1", ""}, true},
        {"equal, Wi-Fi name only", {"t", "", "PV_1"}, {"t", "", "PV_1"}, true},
        {"other capture time", shot, {"2026:12:12 08:00:01", "SN1", "PV_1"}, false},
        {"other serial", shot, {"2026:12:12 08:00:00", "SN2", "PV_1"}, false},
        {"other Wi-Fi name", shot, {"2026:12:12 08:00:00", "SN1", "PV_2"}, false},
        {"serial on one side only", shot, {"2026:12:12 08:00:00", "", "PV_1"}, false},
        {"no capture time", {"", "SN1", "PV_1"}, {"", "SN1", "PV_1"}, false},
        {"no camera", {"t", "", ""}, {"t", "", ""}, false},
        {"nothing known", {}, {}, false},
    };
    // Both argument orders are checked, so isSameShot must give the same answer either way.
    for (const auto& c : cases) {
        EXPECT_EQ(parvex::isSameShot(c.a, c.b), c.same) << c.name;
        EXPECT_EQ(parvex::isSameShot(c.b, c.a), c.same) << c.name;
    }
}

// Gives each test its own temporary directory; write stores bytes under a name there and returns
// the full path.
class PhotoInfoFile : public testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.file(name);
        pwtest::writeFileBytes(path, bytes);
        return path;
    }
    pwtest::TempDir dir;
};

TEST_F(PhotoInfoFile, ReadsTheCameraFilesPhotoInfo) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    // The album name holds a space and the photo name a slash, so the JSON text must come back
    // exactly as written.
    spec.maker.photoInfo = pwtest::makePhotoInfoJson("Holiday 2026", "Beach/1");
    const std::string path = dir.file("HE.jpg");
    pwtest::writeCameraFile(spec, path);
    parvex::ParsePhoto reader;
    char* info = nullptr;
    reader.getPhotoInfo(path.c_str(), &info);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info), spec.maker.photoInfo);
}

TEST_F(PhotoInfoFile, LeavesTheTextPointerWhenNoRecordResults) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    spec.damage.omitMakerNote = true;
    const std::string noNote = dir.file("no_note.jpg");
    pwtest::writeCameraFile(spec, noNote);
    const std::string shortFile = write("short.jpg", {0xFF, 0xD8, 'E', 'x', 'i', 'f'});
    // The address of a local char marks the pointer: if getPhotoInfo wrote to it in any of the
    // three cases (no maker note, a 6-byte file, a missing file), the check would see another
    // value.
    char sentinel = 0;
    for (const std::string& path : {noNote, shortFile, dir.file("missing.jpg")}) {
        parvex::ParsePhoto reader;
        char* info = &sentinel;
        testing::internal::CaptureStdout();
        reader.getPhotoInfo(path.c_str(), &info);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(info, &sentinel) << path;
        EXPECT_EQ(reader.record(), nullptr) << path;
    }
}

TEST_F(PhotoInfoFile, ReadsOnlyTheFirst64KiB) {
    const Bytes block = withMakerNote({{42, 1, 3, {'a', 'b', 0}}});
    // The block starts 8 bytes before the 64 KiB mark: bytes 65528 to 65535 hold FF D8 FF E1 00 00
    // 'E' 'x', and "if" with its two zeros falls after byte 65536. A reader limited to the first
    // 65536 bytes therefore never sees a whole EXIF header.
    Bytes late(65536 - 8 + block.size(), 0);
    std::copy(block.begin(), block.end(), late.end() - std::ptrdiff_t(block.size()));
    char* info = nullptr;
    parvex::ParsePhoto reader;
    testing::internal::CaptureStdout();
    reader.getPhotoInfo(write("late.jpg", late).c_str(), &info);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: find exif header failed...\n");
    EXPECT_EQ(info, nullptr);
}

TEST_F(PhotoInfoFile, ShotIdentityOfAFileAndOfNone) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 32, 24);
    spec.primaryExif = pwtest::completePrimaryExif();
    const std::string path = dir.file("HE.jpg");
    const pwtest::BuiltCameraFile built = pwtest::writeCameraFile(spec, path);
    // Reading from a path must give the same identity as reading the same bytes in memory; a
    // missing file gives three empty fields.
    EXPECT_EQ(text(parvex::readShotIdentity(path.c_str())), text(identityOf(built.bytes)));
    EXPECT_EQ(text(parvex::readShotIdentity(dir.file("missing.jpg").c_str())), "||");
}

TEST_F(PhotoInfoFile, ASecondCallReleasesTheFirstRecord) {
    // Both texts are written with their terminating zero, hence counts of 6 and 7.
    const std::string first = write("first.jpg", withMakerNote({{42, 1, 6, textBytes(std::string("first", 6))}}));
    const std::string second = write("second.jpg", withMakerNote({{42, 1, 7, textBytes(std::string("second", 7))}}));
    parvex::ParsePhoto reader;
    char* info = nullptr;
    reader.getPhotoInfo(first.c_str(), &info);
    EXPECT_STREQ(info, "first");
    reader.getPhotoInfo(second.c_str(), &info);
    EXPECT_STREQ(info, "second");
    // A third call on a missing file drops the second record as well, so record() is null
    // afterwards.
    reader.getPhotoInfo(dir.file("missing.jpg").c_str(), &info);
    EXPECT_EQ(reader.record(), nullptr);
}

}  // namespace
