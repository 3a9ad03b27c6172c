// EXIF parser of lens pictures: both byte orders, the camera fields of the
// Software text, GPS, and the result codes of malformed data.
#include "metadata/exif_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a TIFF structure (IFD0, Exif IFD, GPS IFD) in either byte order and
// wraps it as a minimal JPEG: SOI, APP1 "Exif", EOI.
class ExifFixture {
public:
    // intel selects little-endian output marked "II", false big-endian marked "MM", for every
    // number the fixture writes.
    explicit ExifFixture(bool intel) : intel_(intel) {}

    // One IFD entry; data of up to four bytes sits in the value field, longer data goes out of
    // line with its offset in that field.
    struct Entry {
        uint16_t tag;
        uint16_t format;
        uint32_t count;
        Bytes data;  // in the fixture's byte order
    };

    // 0x1234 becomes 34 12 in Intel order and 12 34 in Motorola order.
    Bytes u16(uint16_t v) const {
        return intel_ ? Bytes{uint8_t(v), uint8_t(v >> 8)} : Bytes{uint8_t(v >> 8), uint8_t(v)};
    }
    // Splits into 16-bit halves and puts the low half first only in Intel order: 0x00010002
    // becomes 02 00 01 00 or 00 01 00 02.
    Bytes u32(uint32_t v) const {
        const Bytes lo = u16(uint16_t(v)), hi = u16(uint16_t(v >> 16));
        Bytes out = intel_ ? lo : hi;
        const Bytes& second = intel_ ? hi : lo;
        out.insert(out.end(), second.begin(), second.end());
        return out;
    }
    // Format 2 text; the count includes the appended NUL, so "S" has count 2.
    Entry ascii(uint16_t tag, const std::string& text) const {
        Bytes data(text.begin(), text.end());
        data.push_back(0);
        return {tag, 2, uint32_t(data.size()), data};
    }
    // Formats 3, 4, 5 and 1 are short, long, rational and byte; a rational's count is its number
    // of pairs, eight bytes each.
    Entry shortValue(uint16_t tag, uint16_t v) const { return {tag, 3, 1, u16(v)}; }
    Entry longValue(uint16_t tag, uint32_t v) const { return {tag, 4, 1, u32(v)}; }
    Entry rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values) const {
        Bytes data;
        for (const auto& v : values) {
            const Bytes n = u32(v.first), d = u32(v.second);
            data.insert(data.end(), n.begin(), n.end());
            data.insert(data.end(), d.begin(), d.end());
        }
        return {tag, 5, uint32_t(values.size()), data};
    }
    Entry byteValue(uint16_t tag, uint8_t v) const { return {tag, 1, 1, Bytes{v}}; }

    // An empty exif or gps list leaves out both its pointer tag and its directory.
    std::vector<Entry> ifd0, exif, gps;
    std::string byteOrderMark;  // overrides "II" / "MM" when set
    // 42 is the TIFF mark; a damage case writes 43 instead.
    uint16_t tiffMark = 42;

    // Bytes from "Exif" on (the APP1 payload).
    Bytes exifPayload() const {
        // Header is byte order mark, TIFF mark and IFD0 offset 8, right after those eight bytes;
        // offsets count from the byte order mark because tiff starts there. Pointer tags 34665 and
        // 34853 go in as 0 and are patched once their directories are appended; pointerFields
        // keeps push order, Exif first, which next++ follows.
        Bytes tiff;
        append(tiff, byteOrderMark.empty() ? Bytes{uint8_t(intel_ ? 'I' : 'M'), uint8_t(intel_ ? 'I' : 'M')}
                                           : Bytes(byteOrderMark.begin(), byteOrderMark.end()));
        append(tiff, u16(tiffMark));
        append(tiff, u32(8));
        std::vector<Entry> first = ifd0;
        if (!exif.empty()) first.push_back(longValue(34665, 0));
        if (!gps.empty()) first.push_back(longValue(34853, 0));
        std::vector<size_t> pointerFields;
        writeIfd(tiff, first, &pointerFields);
        size_t next = 0;
        if (!exif.empty()) patch(tiff, pointerFields[next++], writeIfd(tiff, exif, nullptr));
        if (!gps.empty()) patch(tiff, pointerFields[next++], writeIfd(tiff, gps, nullptr));
        Bytes payload{'E', 'x', 'i', 'f', 0, 0};
        append(payload, tiff);
        return payload;
    }

    Bytes jpeg() const {
        // Only SOI, one APP1 segment and EOI, with no image data. The segment length is big-endian
        // whatever the TIFF order and counts its own two bytes: a 1000-byte payload gives 03 EA.
        const Bytes payload = exifPayload();
        Bytes out{0xFF, 0xD8, 0xFF, 0xE1};
        const size_t length = payload.size() + 2;
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
        append(out, payload);
        append(out, Bytes{0xFF, 0xD9});
        return out;
    }

private:
    static void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

    // Overwrites the four bytes at at with value in the fixture's byte order.
    void patch(Bytes& tiff, size_t at, uint32_t value) const {
        const Bytes v = u32(value);
        std::copy(v.begin(), v.end(), tiff.begin() + long(at));
    }

    // Writes a directory at the end of tiff with its out-of-line data after
    // it; gives its offset. Records the value-field positions of the
    // sub-directory pointers (tags 34665 and 34853) when asked.
    uint32_t writeIfd(Bytes& tiff, const std::vector<Entry>& entries, std::vector<size_t>* pointerFields) const {
        // Layout is count (2), 12 bytes per entry and the next-directory offset (4), then the
        // out-of-line data; with start 8 and three entries dataPos is 8 + 2 + 36 + 4 = 50, and
        // each offset is dataPos plus what data already holds.
        const uint32_t start = uint32_t(tiff.size());
        uint32_t dataPos = start + 2 + 12 * uint32_t(entries.size()) + 4;
        Bytes data;
        append(tiff, u16(uint16_t(entries.size())));
        for (const Entry& e : entries) {
            append(tiff, u16(e.tag));
            append(tiff, u16(e.format));
            append(tiff, u32(e.count));
            // Recorded before the value field is appended, so the position is that of the four
            // bytes patch later overwrites.
            if (pointerFields && (e.tag == 34665 || e.tag == 34853)) pointerFields->push_back(tiff.size());
            if (e.data.size() <= 4) {
                Bytes field = e.data;
                field.resize(4, 0);
                append(tiff, field);
            } else {
                append(tiff, u32(dataPos + uint32_t(data.size())));
                append(data, e.data);
            }
        }
        // A next-directory offset of 0 ends the chain.
        append(tiff, u32(0));
        append(tiff, data);
        (void)dataPos;
        return start;
    }

    bool intel_;
};

// A 24-character text from which the tests expect attitude -165 and chip code 8448.
const char* kCameraSoftware = "1A5005FF00A1B2C105210003";

ExifFixture FullFixture(bool intel) {
    ExifFixture f(intel);
    f.ifd0 = {f.ascii(270, "lens picture"),
              f.ascii(271, "Parvex"),
              f.ascii(272, "pell2"),
              f.shortValue(274, 6),
              f.shortValue(258, 8),
              f.ascii(305, kCameraSoftware),
              f.ascii(306, "2026:12:12 06:00:00"),
              f.ascii(33432, "(c) Parvex")};
    // 19 entries; the Exif IFD damage case searches for this count.
    f.exif = {f.rationals(33434, {{1, 120}}),
              f.rationals(33437, {{28, 10}}),
              f.shortValue(34850, 2),
              f.shortValue(34855, 400),
              f.ascii(36867, "2026:12:12 05:59:58"),
              f.ascii(36868, "2026:12:12 05:59:59"),
              f.ascii(37521, "042"),
              f.rationals(37377, {{7, 1}}),
              f.rationals(37386, {{18, 10}}),
              f.shortValue(41989, 12),
              f.shortValue(37385, 0x19),
              f.shortValue(37383, 5),
              f.longValue(40962, 4032),
              f.shortValue(40963, 3024),
              f.rationals(42034, {{18, 10}, {20, 10}, {28, 10}, {40, 10}}),
              f.rationals(41486, {{3000, 1}}),
              f.shortValue(41488, 3),
              f.ascii(42035, "Parvex"),
              f.ascii(42036, "fisheye 200")};
    f.gps = {f.ascii(1, "S"),          f.rationals(2, {{48, 1}, {30, 1}, {0, 1}}),
             f.ascii(3, "W"),          f.rationals(4, {{2, 1}, {15, 1}, {36, 1}}),
             f.byteValue(5, 1),        f.rationals(6, {{120, 2}}),
             f.rationals(11, {{3, 2}})};
    return f;
}

class ExifByteOrderTest : public ::testing::TestWithParam<bool> {};

TEST_P(ExifByteOrderTest, ReadsEveryFieldOfBothByteOrders) {
    const bool intel = GetParam();
    const Bytes jpeg = FullFixture(intel).jpeg();
    easyexif::EXIFInfo info;
    ASSERT_EQ(easyexif::PARSE_EXIF_SUCCESS, info.parseFrom(jpeg.data(), unsigned(jpeg.size())));
    // ByteAlign reports 1 for Intel order and 0 for Motorola.
    EXPECT_EQ(intel ? 1 : 0, info.ByteAlign);
    EXPECT_EQ("lens picture", info.ImageDescription);
    EXPECT_EQ("Parvex", info.Make);
    EXPECT_EQ("pell2", info.Model);
    EXPECT_EQ(6, info.Orientation);
    EXPECT_EQ(8, info.BitsPerSample);
    EXPECT_EQ(kCameraSoftware, info.Software);
    EXPECT_EQ("2026:12:12 06:00:00", info.DateTime);
    EXPECT_EQ("(c) Parvex", info.Copyright);
    EXPECT_DOUBLE_EQ(1.0 / 120, info.ExposureTime);
    EXPECT_DOUBLE_EQ(2.8, info.FNumber);
    EXPECT_EQ(2, info.ExposureProgram);
    EXPECT_EQ(400, info.ISOSpeedRatings);
    EXPECT_EQ("2026:12:12 05:59:58", info.DateTimeOriginal);
    EXPECT_EQ("2026:12:12 05:59:59", info.DateTimeDigitized);
    EXPECT_EQ("042", info.SubSecTimeOriginal);
    EXPECT_DOUBLE_EQ(7.0, info.ShutterSpeedValue);
    EXPECT_DOUBLE_EQ(1.8, info.FocalLength);
    EXPECT_EQ(12, info.FocalLengthIn35mm);
    EXPECT_EQ(1, info.Flash);               // 0x19: fired,
    EXPECT_EQ(0, info.FlashReturnedLight);  // no return detection,
    EXPECT_EQ(3, info.FlashMode);           // auto mode
    EXPECT_EQ(5, info.MeteringMode);
    EXPECT_EQ(4032u, info.ImageWidth);
    EXPECT_EQ(3024u, info.ImageHeight);
    EXPECT_DOUBLE_EQ(1.8, info.LensInfo.FocalLengthMin);
    EXPECT_DOUBLE_EQ(2.0, info.LensInfo.FocalLengthMax);
    EXPECT_DOUBLE_EQ(2.8, info.LensInfo.FStopMin);
    EXPECT_DOUBLE_EQ(4.0, info.LensInfo.FStopMax);
    EXPECT_DOUBLE_EQ(3000.0, info.LensInfo.FocalPlaneXResolution);
    EXPECT_EQ(3, info.LensInfo.FocalPlaneResolutionUnit);
    EXPECT_EQ("Parvex", info.LensInfo.Make);
    EXPECT_EQ("fisheye 200", info.LensInfo.Model);
    // GPS: 48/1, 30/1, 0/1 south; 2 15' 36" west; 60 m below sea level.
    EXPECT_DOUBLE_EQ(-48.5, info.GeoLocation.Latitude);
    EXPECT_EQ('S', info.GeoLocation.LatComponents.direction);
    EXPECT_DOUBLE_EQ(30.0, info.GeoLocation.LatComponents.minutes);
    // 2 + 15/60 + 36/3600 = 2.26 degrees, negative for west; altitude 120/2 = 60 turns to -60
    // under reference 1, and DOP is 3/2 = 1.5.
    EXPECT_DOUBLE_EQ(-2.26, info.GeoLocation.Longitude);
    EXPECT_EQ('W', info.GeoLocation.LonComponents.direction);
    EXPECT_EQ(1, info.GeoLocation.AltitudeRef);
    EXPECT_DOUBLE_EQ(-60.0, info.GeoLocation.Altitude);
    EXPECT_DOUBLE_EQ(1.5, info.GeoLocation.DOP);
    // Camera fields decoded from the Software text.
    EXPECT_EQ(-165, info.Attitude[0]);
    EXPECT_EQ(8448, info.ChipCode);
}

INSTANTIATE_TEST_SUITE_P(IntelAndMotorola, ExifByteOrderTest, ::testing::Values(true, false),
                         [](const auto& p) { return std::string(p.param ? "Intel" : "Motorola"); });

TEST(ExifCameraFields, DecodesTheSoftwareText) {
    struct Case {
        const char* text;
        short attitude[3];
        int extra, servo, chip, tool;
    };
    // The defaults are 0 for attitude, extra value and chip code, 8888 for the servo error and 1
    // for the tool version.
    const Case cases[] = {
        // the full example: attitude, extra value, servo error, chip code, tool version
        {"1A5005FF00A1B2C105210003", {-165, 5, 240}, 662316, -5, 8448, 3},
        // 30 characters: only the first 24 count
        {"1A5005FF00A1B2C105210003FFFFFF", {-165, 5, 240}, 662316, -5, 8448, 3},
        // 8 characters: every field takes its default
        {"1A5005FF", {0, 0, 0}, 0, 8888, 0, 1},
        {"", {0, 0, 0}, 0, 8888, 0, 1},
        // 21 characters: no chip code, no tool version
        {"010020030"
         "000000"
         "00F"
         "210",
         {16, 32, 48},
         0,
         15,
         0,
         1},
        // lower-case digits; characters that are no digit count as 0
        {"1ff0zz1x0000001105500a", {-255, 0, 0}, 1, -5, 0x500a, 1},
    };
    // parseQZBInfo returns 0 for every text here, even an empty one, and falls back to defaults
    // for the fields a short text lacks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        easyexif::EXIFInfo info;
        EXPECT_EQ(0, info.parseQZBInfo(c.text));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.attitude[k], info.Attitude[k]);
        EXPECT_EQ(c.extra, info.ExtraValue);
        EXPECT_EQ(c.servo, info.ServoRotationError);
        EXPECT_EQ(c.chip, info.ChipCode);
        EXPECT_EQ(c.tool, info.CaliToolVersion);
    }
}

Bytes WithTrailingZeros(Bytes jpeg, size_t count) {
    jpeg.insert(jpeg.end(), count, 0);
    return jpeg;
}

TEST(ExifParse, IgnoresBytesAfterTheLastEndMarker) {
    // 100 zero bytes after EOI must not stop the parse; the std::string overload reads the same
    // bytes.
    const Bytes jpeg = WithTrailingZeros(FullFixture(false).jpeg(), 100);
    easyexif::EXIFInfo info;
    ASSERT_EQ(0, info.parseFrom(jpeg.data(), unsigned(jpeg.size())));
    EXPECT_EQ("pell2", info.Model);
    const std::string asText(jpeg.begin(), jpeg.end());
    easyexif::EXIFInfo fromText;
    ASSERT_EQ(0, fromText.parseFrom(asText));
    EXPECT_EQ("Parvex", fromText.Make);
}

TEST(ExifParse, RationalWithZeroDenominatorReadsZero) {
    ExifFixture f(true);
    // 5/0 reads 0 instead of dividing by zero.
    f.exif = {f.rationals(33434, {{5, 0}})};
    const Bytes jpeg = f.jpeg();
    easyexif::EXIFInfo info;
    ASSERT_EQ(0, info.parseFrom(jpeg.data(), unsigned(jpeg.size())));
    EXPECT_EQ(0.0, info.ExposureTime);
}

TEST(ExifParse, EntryWhoseValuesRunPastTheDataIsIgnored) {
    ExifFixture f(false);
    ExifFixture::Entry model = f.ascii(272, "a model name");
    // Text of 0x7FFFFFFF bytes cannot fit in the segment, so only that entry is dropped: Make
    // still reads and Model stays empty.
    model.count = 0x7FFFFFFF;  // announces far more text than exists
    f.ifd0 = {f.ascii(271, "Parvex"), model};
    const Bytes jpeg = f.jpeg();
    easyexif::EXIFInfo info;
    ASSERT_EQ(0, info.parseFrom(jpeg.data(), unsigned(jpeg.size())));
    EXPECT_EQ("Parvex", info.Make);
    EXPECT_EQ("", info.Model);
}

TEST(ExifParse, HeadFormNeedsNoEndMarker) {
    Bytes jpeg = FullFixture(true).jpeg();
    jpeg.resize(jpeg.size() - 2);  // drop FF D9
    easyexif::EXIFInfo info;
    // parseFrom needs the final FF D9 and gives PARSE_EXIF_ERROR_NO_JPEG without it;
    // parseFromJpegHead does not, but still checks the start of image, which clearing byte 0
    // breaks.
    EXPECT_EQ(easyexif::PARSE_EXIF_ERROR_NO_JPEG, info.parseFrom(jpeg.data(), unsigned(jpeg.size())));
    ASSERT_EQ(0, info.parseFromJpegHead(jpeg.data(), unsigned(jpeg.size())));
    EXPECT_EQ(8448, info.ChipCode);
    jpeg[0] = 0;
    EXPECT_EQ(easyexif::PARSE_EXIF_ERROR_NO_JPEG, info.parseFromJpegHead(jpeg.data(), unsigned(jpeg.size())));
}

// Applies a damage to a valid Motorola fixture's bytes.
struct DamageCase {
    const char* name;
    int expected;
    // Builds the damaged bytes; each captureless lambda converts to this function pointer.
    Bytes (*make)();
};

// Motorola layout used by the cases: bytes 0–1 SOI, 2–3 APP1, 4–5 segment length, 6–11 "Exif" and
// two zeros, 12–13 "MM", 14–15 TIFF mark, 16–19 IFD0 offset, 20–21 IFD0 entry count.
Bytes Valid() { return FullFixture(false).jpeg(); }

const DamageCase kDamageCases[] = {
    {"no start of image", 1982,
     [] {
         Bytes b = Valid();
         // FF D9 in place of FF D8.
         b[1] = 0xD9;
         return b;
     }},
    {"shorter than 4 bytes", 1982,
     [] {
         return Bytes{0xFF, 0xD8, 0xFF};
     }},
    {"no end marker", 1982,
     [] {
         return Bytes{0xFF, 0xD8, 0xFF, 0xE1};
     }},
    {"no APP1", 1983, [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0xFF, 0xD9}; }},
    {"no Exif identifier", 1983,
     [] {
         Bytes b = Valid();
         b[6] = 'X';
         return b;
     }},
    {"byte order MI", 1984,
     [] {
         ExifFixture f = FullFixture(false);
         f.byteOrderMark = "MI";
         return f.jpeg();
     }},
    {"TIFF mark 43", 1985,
     [] {
         ExifFixture f = FullFixture(false);
         f.tiffMark = 43;
         return f.jpeg();
     }},
    {"segment length below 16", 1985,
     [] {
         Bytes b = Valid();
         // Segment length 15.
         b[4] = 0;
         b[5] = 15;
         return b;
     }},
    {"segment past the end", 1985,
     [] {
         Bytes b = Valid();
         // A high byte of FF makes the length at least 0xFF00 = 65280, longer than the data.
         b[4] = 0xFF;
         return b;
     }},
    {"IFD0 offset past the end", 1985,
     [] {
         Bytes b = Valid();
         // A top offset byte of 0x7F puts IFD0 beyond 0x7F000000.
         b[16] = 0x7F;
         return b;
     }},
    {"IFD0 count past the end", 1985,
     [] {
         Bytes b = Valid();
         // IFD0 holds 8 entries plus 2 pointers, so the count becomes 0x7F0A = 32522.
         b[20] = 0x7F;
         return b;
     }},
    {"Exif IFD count past the end", 1985,
     [] {
         ExifFixture f = FullFixture(false);
         // Without GPS only the Exif directory follows IFD0.
         f.gps.clear();
         Bytes b = f.jpeg();
         // The Exif IFD follows IFD0 and its data; find its count (19
         // entries) right after IFD0's next-directory field.
         for (size_t p = 10; p + 1 < b.size(); ++p)
             if (b[p] == 0 && b[p + 1] == 19 && b[p + 2] == 0x82 && b[p + 3] == 0x9A) {
                 // 0x13 is 19 and 0x829A is 33434, the first Exif tag, so this is the high byte of
                 // the Exif IFD's count.
                 b[p] = 0x7F;
                 break;
             }
         return b;
     }},
};

// The table groups the codes: 1982 for a missing start, a size below 4 or a missing end, 1983 for
// no APP1 or Exif identifier, 1984 for the byte order mark, 1985 for the TIFF mark and each
// length, offset or count past the data.
TEST(ExifParse, MalformedDataGivesItsCode) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        const Bytes b = c.make();
        easyexif::EXIFInfo info;
        EXPECT_EQ(c.expected, info.parseFrom(b.data(), unsigned(b.size())));
    }
    easyexif::EXIFInfo info;
    // Null data with a nonzero length gives 1982, like the first damage cases.
    EXPECT_EQ(1982, info.parseFrom(nullptr, 100));
}

}  // namespace
