// EXIF reader for lens pictures (see exif_parser.h). Every offset, count and
// length read from the data is checked in 64-bit arithmetic against the
// bytes that exist before anything is read there.
#include "metadata/exif_parser.h"

#include <cstring>
#include <vector>

#include "metadata/bytes_be.h"
#include "metadata/jpeg_segments.h"

namespace easyexif {
namespace {

// Position of the TIFF header within the bytes handed to
// parseFromEXIFSegment ("Exif" 00 00 comes first).
constexpr uint64_t kTiffAfterExifHeader = 6;

// Directory entry formats of the EXIF standard that this reader extracts.
enum EntryFormat {
    // Any format not listed here, such as 6, 8, 11 or 12, gets unit size 0 from FormatUnitSize, so
    // its entries keep kUnreadableTag.
    kFormatByte = 1,
    kFormatAscii = 2,
    kFormatShort = 3,
    kFormatLong = 4,
    kFormatRational = 5,
    kFormatUndefined = 7,
    kFormatSignedLong = 9,
    kFormatSignedRational = 10
};

// Tag given to an entry that cannot be read: it matches no field.
constexpr uint16_t kUnreadableTag = 0xFF;

struct Rational {
    uint32_t numerator;
    uint32_t denominator;
    // The denominator is an integer, so the comparison with 1e-20 is true only for 0, which then
    // yields 0 instead of a division. For example, 1/4 gives 0.25.
    double value() const { return denominator < 1e-20 ? 0.0 : static_cast<double>(numerator) / denominator; }
};

// One directory entry with the values of its format.
struct IFEntry {
    // ReadEntry replaces this with the real tag only once the entry's values lie inside the data.
    uint16_t tag = kUnreadableTag;
    uint16_t format = 0;
    uint32_t count = 0;
    // The raw value field holds the values themselves when they fit in 4 bytes, and otherwise
    // their offset from the TIFF header. For tags 34665 and 34853 it holds the directory offset.
    uint32_t rawValue = 0;
    // The first value byte, whatever the format; the GPS direction and altitude-reference tags use
    // it. It stays 0 when the entry has no values.
    unsigned char firstValueByte = 0;
    std::vector<uint8_t> bytes;
    std::string text;
    std::vector<uint16_t> shorts;
    std::vector<uint32_t> longs;
    std::vector<Rational> rationals;
};

// Reads 16- and 32-bit numbers in the TIFF header's byte order ('II' little-endian, 'MM'
// big-endian). It checks no bounds, so each caller compares positions with the length first.
class ByteOrderReader {
public:
    ByteOrderReader(const unsigned char* data, bool intel) : data_(data), intel_(intel) {}

    uint16_t u16(uint64_t pos) const {
        const unsigned char* p = data_ + pos;
        return intel_ ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : pw_be16(p);
    }

    uint32_t u32(uint64_t pos) const {
        const unsigned char* p = data_ + pos;
        if (!intel_) return pw_be32(p);
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }

    const unsigned char* at(uint64_t pos) const { return data_ + pos; }

private:
    const unsigned char* data_;
    bool intel_;
};

// Gives the number of bytes per value; 0 marks a format whose values are not extracted.
unsigned FormatUnitSize(uint16_t format) {
    switch (format) {
        case kFormatByte:
        case kFormatAscii:
        case kFormatUndefined:
            return 1;
        case kFormatShort:
            return 2;
        case kFormatLong:
        case kFormatSignedLong:
            return 4;
        case kFormatRational:
        case kFormatSignedRational:
            return 8;
        default:
            return 0;
    }
}

// Reads the 12-byte entry at pos (which lies inside the data). Values of at
// most 4 bytes stand in the value field, longer ones at the TIFF start plus
// the offset; an entry whose values do not lie inside the data, or of a
// format without values, keeps kUnreadableTag or no values.
IFEntry ReadEntry(const ByteOrderReader& in, uint64_t length, uint64_t pos) {
    IFEntry entry;
    const uint16_t tag = in.u16(pos);
    entry.format = in.u16(pos + 2);
    entry.count = in.u32(pos + 4);
    entry.rawValue = in.u32(pos + 8);
    const unsigned unit = FormatUnitSize(entry.format);
    if (unit == 0) return entry;
    // In 64 bits this product cannot overflow, being at most (2^32 - 1) times 8.
    const uint64_t size = static_cast<uint64_t>(entry.count) * unit;
    // For example, two shorts (size 4) sit in the value field at pos + 8, while three rationals
    // (size 24) sit at 6 + rawValue from the start of the data.
    const uint64_t dataPos = size <= 4 ? pos + 8 : kTiffAfterExifHeader + entry.rawValue;
    // rawValue is 32-bit and size is below 2^35, so this sum cannot wrap and the check is exact.
    if (dataPos + size > length) return entry;
    entry.tag = tag;
    if (size > 0) entry.firstValueByte = *in.at(dataPos);
    switch (entry.format) {
        case kFormatByte:
            entry.bytes.assign(in.at(dataPos), in.at(dataPos) + size);
            break;
        case kFormatAscii:
            entry.text.assign(reinterpret_cast<const char*>(in.at(dataPos)), size);
            // Only one trailing NUL, the terminator that EXIF counts include, is dropped; embedded
            // NULs stay in the text.
            if (!entry.text.empty() && entry.text.back() == '\0') entry.text.pop_back();
            break;
        case kFormatShort:
            // count is bounded by the size check above, so every read in these loops lies inside
            // the data.
            for (uint32_t i = 0; i < entry.count; ++i) entry.shorts.push_back(in.u16(dataPos + 2 * i));
            break;
        case kFormatLong:
            for (uint32_t i = 0; i < entry.count; ++i) entry.longs.push_back(in.u32(dataPos + 4 * i));
            break;
        case kFormatRational:
            for (uint32_t i = 0; i < entry.count; ++i)
                entry.rationals.push_back({in.u32(dataPos + 8 * i), in.u32(dataPos + 8 * i + 4)});
            break;
        default:  // undefined, signed long and signed rational keep no values
            break;
    }
    return entry;
}

// Checks that the directory at pos (count, then 12-byte entries) lies inside
// the data and gives its entry count.
bool DirectoryFits(const ByteOrderReader& in, uint64_t length, uint64_t pos, unsigned& count) {
    // 12ull keeps the product in 64 bits, so even a count of 65535 is checked without wrapping.
    if (pos + 2 > length) return false;
    count = in.u16(pos);
    return pos + 2 + 12ull * count <= length;
}

// A non-ASCII entry leaves the field as it was and returns false, which also keeps tag 305 from
// being decoded.
bool TextField(const IFEntry& e, std::string& field) {
    if (e.format != kFormatAscii) return false;
    field = e.text;
    return true;
}

// A wrong format or an entry with no values leaves the field at the default set by clear().
void ShortField(const IFEntry& e, uint16_t& field) {
    if (e.format == kFormatShort && !e.shorts.empty()) field = e.shorts[0];
}

void RationalField(const IFEntry& e, double& field) {
    if (e.format == kFormatRational && !e.rationals.empty()) field = e.rationals[0].value();
}

// Degrees, minutes and seconds of a GPS coordinate (three rationals).
void CoordinateField(const IFEntry& e, EXIFInfo::Geolocation_t::Coord_t& coord) {
    if (e.format != kFormatRational || e.rationals.size() != 3) return;
    coord.degrees = e.rationals[0].value();
    coord.minutes = e.rationals[1].value();
    coord.seconds = e.rationals[2].value();
}

// A zero first byte gives '?', the value clear() sets, so SignedDegrees keeps the coordinate
// positive.
char DirectionField(const IFEntry& e) { return e.firstValueByte ? e.firstValueByte : '?'; }

double SignedDegrees(const EXIFInfo::Geolocation_t::Coord_t& c, char negativeDirection) {
    // For example, 40 degrees, 30 minutes and 36 seconds give 40 + 0.5 + 0.01 = 40.51, negated for
    // 'S' or 'W'.
    const double degrees = c.degrees + c.minutes / 60 + c.seconds / 3600;
    return c.direction == negativeDirection ? -degrees : degrees;
}

void ReadIfd0Entry(EXIFInfo& info, const IFEntry& e, uint64_t& exifPos, uint64_t& gpsPos) {
    switch (e.tag) {
        case 258:
            ShortField(e, info.BitsPerSample);
            break;
        case 270:
            TextField(e, info.ImageDescription);
            break;
        case 271:
            TextField(e, info.Make);
            break;
        case 272:
            TextField(e, info.Model);
            break;
        case 274:
            ShortField(e, info.Orientation);
            break;
        case 305:
            // The Software text also carries the camera fields, which are decoded right away into
            // Attitude, ExtraValue, ServoRotationError, ChipCode and CaliToolVersion.
            if (TextField(e, info.Software)) info.parseQZBInfo(info.Software.c_str());
            break;
        case 306:
            TextField(e, info.DateTime);
            break;
        case 33432:
            TextField(e, info.Copyright);
            break;
        case 34665:
            // The Exif and GPS directory offsets are relative to the TIFF header, hence the 6
            // added. They are only recorded here and read after IFD0.
            exifPos = kTiffAfterExifHeader + e.rawValue;
            break;
        case 34853:
            gpsPos = kTiffAfterExifHeader + e.rawValue;
            break;
        default:
            break;
    }
}

void ReadExifEntry(EXIFInfo& info, const IFEntry& e) {
    switch (e.tag) {
        case 33434:
            RationalField(e, info.ExposureTime);
            break;
        case 33437:
            RationalField(e, info.FNumber);
            break;
        case 34850:
            ShortField(e, info.ExposureProgram);
            break;
        case 34855:
            ShortField(e, info.ISOSpeedRatings);
            break;
        case 36867:
            TextField(e, info.DateTimeOriginal);
            break;
        case 36868:
            TextField(e, info.DateTimeDigitized);
            break;
        case 37521:
            TextField(e, info.SubSecTimeOriginal);
            break;
        case 37377:
            RationalField(e, info.ShutterSpeedValue);
            break;
        case 37380:
            RationalField(e, info.ExposureBiasValue);
            break;
        case 37382:
            RationalField(e, info.SubjectDistance);
            break;
        case 37386:
            RationalField(e, info.FocalLength);
            break;
        case 41989:
            ShortField(e, info.FocalLengthIn35mm);
            break;
        case 37383:
            ShortField(e, info.MeteringMode);
            break;
        case 37385:
            if (e.format == kFormatShort && !e.shorts.empty()) {
                const uint16_t flash = e.shorts[0];
                // Bit 0 is the flash firing, bits 1-2 the returned light and bits 3-4 the mode.
                // For example, 0x19 gives Flash 1, FlashReturnedLight 0 and FlashMode 3.
                info.Flash = static_cast<char>(flash & 1);
                info.FlashReturnedLight = (flash >> 1) & 3;
                info.FlashMode = (flash >> 3) & 3;
            }
            break;
        case 40962:
        case 40963: {
            // Width and height may come as SHORT or LONG, and either is taken.
            uint32_t& field = e.tag == 40962 ? info.ImageWidth : info.ImageHeight;
            if (e.format == kFormatShort && !e.shorts.empty()) field = e.shorts[0];
            if (e.format == kFormatLong && !e.longs.empty()) field = e.longs[0];
            break;
        }
        case 42034:
            // Fewer than four rationals leave all four lens values unchanged.
            if (e.format == kFormatRational && e.rationals.size() >= 4) {
                info.LensInfo.FocalLengthMin = e.rationals[0].value();
                info.LensInfo.FocalLengthMax = e.rationals[1].value();
                info.LensInfo.FStopMin = e.rationals[2].value();
                info.LensInfo.FStopMax = e.rationals[3].value();
            }
            break;
        case 41486:
            RationalField(e, info.LensInfo.FocalPlaneXResolution);
            break;
        case 41487:
            RationalField(e, info.LensInfo.FocalPlaneYResolution);
            break;
        case 41488:
            ShortField(e, info.LensInfo.FocalPlaneResolutionUnit);
            break;
        case 42035:
            TextField(e, info.LensInfo.Make);
            break;
        case 42036:
            TextField(e, info.LensInfo.Model);
            break;
        default:
            break;
    }
}

void ReadGpsEntry(EXIFInfo::Geolocation_t& geo, const IFEntry& e) {
    switch (e.tag) {
        case 1:
            geo.LatComponents.direction = DirectionField(e);
            break;
        case 2:
            CoordinateField(e, geo.LatComponents);
            break;
        case 3:
            geo.LonComponents.direction = DirectionField(e);
            break;
        case 4:
            CoordinateField(e, geo.LonComponents);
            break;
        case 5:
            // The altitude reference is the first value byte, 0 when absent; the value 1 later
            // negates Altitude.
            geo.AltitudeRef = static_cast<char>(e.firstValueByte);
            break;
        case 6:
            RationalField(e, geo.Altitude);
            break;
        case 11:
            RationalField(e, geo.DOP);
            break;
        default:
            break;
    }
}

// Hexadecimal value of `count` characters from text + first.
int HexNumber(const char* text, int first, int count) {
    int value = 0;
    // Characters that are not hexadecimal count as 0, so "1G" reads as 16.
    for (int i = 0; i < count; ++i) value = value * 16 + HexDigitValue(text[first + i]);
    return value;
}

// 16 x digit 1 + digit 2, negated when digit 0 is 1.
int SignedHexValue(const char* text) {
    // For example, "1A3" gives -(16 x 10 + 3) = -163, while "0A3" and "2A3" both give 163.
    const int magnitude = 16 * HexDigitValue(text[1]) + HexDigitValue(text[2]);
    return HexDigitValue(text[0]) == 1 ? -magnitude : magnitude;
}

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Any other character, NUL included, counts as 0.
    return 0;
}

void DecodeSignedHexTriple(const char* text, short out[3]) {
    // Reads text[0] to text[8], so the caller must supply nine characters.
    for (int k = 0; k < 3; ++k) out[k] = static_cast<short>(SignedHexValue(text + 3 * k));
}

EXIFInfo::LensInfo_t::LensInfo_t() = default;
EXIFInfo::LensInfo_t::~LensInfo_t() = default;

// The constructor clears every field, so each one has its default before any parse.
EXIFInfo::EXIFInfo() { clear(); }
EXIFInfo::~EXIFInfo() = default;

void EXIFInfo::clear() {
    ByteAlign = 0;
    ImageDescription.clear();
    Make.clear();
    Model.clear();
    Orientation = 0;
    BitsPerSample = 0;
    Software.clear();
    Attitude[0] = Attitude[1] = Attitude[2] = 0;
    ExtraValue = ServoRotationError = ChipCode = CaliToolVersion = 0;
    DateTime.clear();
    DateTimeOriginal.clear();
    DateTimeDigitized.clear();
    SubSecTimeOriginal.clear();
    Copyright.clear();
    ExposureTime = FNumber = 0;
    ExposureProgram = ISOSpeedRatings = 0;
    ShutterSpeedValue = ExposureBiasValue = SubjectDistance = FocalLength = 0;
    FocalLengthIn35mm = 0;
    Flash = 0;
    FlashReturnedLight = FlashMode = MeteringMode = 0;
    ImageWidth = ImageHeight = 0;
    GeoLocation.Latitude = GeoLocation.Longitude = GeoLocation.Altitude = 0;
    GeoLocation.AltitudeRef = 0;
    GeoLocation.DOP = 0;
    GeoLocation.LatComponents = {0, 0, 0, '?'};
    GeoLocation.LonComponents = {0, 0, 0, '?'};
    LensInfo.FStopMin = LensInfo.FStopMax = 0;
    LensInfo.FocalLengthMin = LensInfo.FocalLengthMax = 0;
    LensInfo.FocalPlaneXResolution = LensInfo.FocalPlaneYResolution = 0;
    LensInfo.FocalPlaneResolutionUnit = 0;
    LensInfo.Make.clear();
    LensInfo.Model.clear();
}

int EXIFInfo::parseFrom(const std::string& data) {
    // Lengths above 2^32 - 1 are cut to 2^32 - 1 so they fit the unsigned length.
    const size_t limit = 0xFFFFFFFFu;
    const unsigned length = static_cast<unsigned>(data.size() < limit ? data.size() : limit);
    return parseFrom(reinterpret_cast<const unsigned char*>(data.data()), length);
}

int EXIFInfo::parseFrom(const unsigned char* data, unsigned length) {
    if (!data || length < 4 || !pw_jpegStartsWithSoi(data, length)) return PARSE_EXIF_ERROR_NO_JPEG;
    // The data ends at the last FF D9; whatever follows plays no part.
    unsigned end = 0;
    // The scan runs back from length - 2 and stops at p = 2, so the FF D8 start is never taken as
    // the end. The last FF D9 wins, so an earlier FF D9 in the file does not cut the data short.
    for (unsigned p = length - 2; p >= 2; --p) {
        if (data[p] == 0xFF && data[p + 1] == kJpegEoi) {
            end = p + 2;
            break;
        }
    }
    // With no FF D9 at all, the data counts as not JPEG and the fields are not cleared.
    if (end == 0) return PARSE_EXIF_ERROR_NO_JPEG;
    clear();
    return parseFirstApp1(data, end);
}

int EXIFInfo::parseFromJpegHead(const unsigned char* data, unsigned length) {
    // Unlike parseFrom, no end marker is needed, so the first bytes of a file alone can be parsed.
    if (!data || length < 4 || !pw_jpegStartsWithSoi(data, length)) return PARSE_EXIF_ERROR_NO_JPEG;
    clear();
    return parseFirstApp1(data, length);
}

// The APP1 is the first FF E1 byte pair from position 0: the bytes are
// scanned, the segments are not walked, so a picture whose first segment is
// its EXIF is read however its later segments look.
int EXIFInfo::parseFirstApp1(const unsigned char* data, unsigned length) {
    uint64_t pos = 0;
    while (pos + 1 < length && !(data[pos] == 0xFF && data[pos + 1] == kJpegApp1)) ++pos;
    // The two length bytes after FF E1 must exist.
    if (pos + 4 > length) return PARSE_EXIF_ERROR_NO_EXIF;
    const uint64_t segmentLength = pw_be16(data + pos + 2);
    // The segment must fit and be at least 16 bytes: 2 length bytes, 6 for "Exif" 00 00 and 8 for
    // the TIFF header.
    if (pos + 2 + segmentLength > length || segmentLength < 16) return PARSE_EXIF_ERROR_CORRUPT;
    // Everything after the marker and length is passed on, so later offsets are checked against
    // the end of the data, not the end of the segment.
    return parseFromEXIFSegment(data + pos + 4, static_cast<unsigned>(length - pos - 4));
}

int EXIFInfo::parseFromEXIFSegment(const unsigned char* data, unsigned length) {
    if (!data || length < kTiffAfterExifHeader || std::memcmp(data, "Exif\0\0", 6) != 0)
        return PARSE_EXIF_ERROR_NO_EXIF;
    // The eight TIFF header bytes must follow: the byte order, the number 42 and the IFD0 offset.
    if (length < kTiffAfterExifHeader + 8) return PARSE_EXIF_ERROR_CORRUPT;
    bool intel;
    if (data[6] == 'I' && data[7] == 'I')
        intel = true;
    else if (data[6] == 'M' && data[7] == 'M')
        intel = false;
    else
        return PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN;
    // ByteAlign records the order: 1 for 'II', 0 for 'MM'.
    ByteAlign = intel ? 1 : 0;
    const ByteOrderReader in(data, intel);
    if (in.u16(kTiffAfterExifHeader + 2) != 42) return PARSE_EXIF_ERROR_CORRUPT;

    // For example, the common IFD0 offset 8 puts the directory at data + 14.
    const uint64_t ifd0 = kTiffAfterExifHeader + in.u32(kTiffAfterExifHeader + 4);
    unsigned count = 0;
    // A directory that does not fit fails the whole parse, whereas a single entry that does not
    // fit is only skipped through kUnreadableTag.
    if (!DirectoryFits(in, length, ifd0, count)) return PARSE_EXIF_ERROR_CORRUPT;
    uint64_t exifPos = 0, gpsPos = 0;
    for (unsigned i = 0; i < count; ++i)
        ReadIfd0Entry(*this, ReadEntry(in, length, ifd0 + 2 + 12ull * i), exifPos, gpsPos);

    // exifPos is 0 only when tag 34665 was not seen. A pointer past the data is ignored, but a
    // directory that starts inside and overruns fails the parse, and the fields read so far stay
    // set.
    if (exifPos != 0 && exifPos + 4 <= length) {
        if (!DirectoryFits(in, length, exifPos, count)) return PARSE_EXIF_ERROR_CORRUPT;
        for (unsigned i = 0; i < count; ++i) ReadExifEntry(*this, ReadEntry(in, length, exifPos + 2 + 12ull * i));
    }
    if (gpsPos != 0 && gpsPos + 4 <= length) {
        if (!DirectoryFits(in, length, gpsPos, count)) return PARSE_EXIF_ERROR_CORRUPT;
        for (unsigned i = 0; i < count; ++i) ReadGpsEntry(GeoLocation, ReadEntry(in, length, gpsPos + 2 + 12ull * i));
        // Latitude and longitude are worked out after all GPS entries, so the direction and
        // component tags may come in any order.
        GeoLocation.Latitude = SignedDegrees(GeoLocation.LatComponents, 'S');
        GeoLocation.Longitude = SignedDegrees(GeoLocation.LonComponents, 'W');
        if (GeoLocation.AltitudeRef == 1) GeoLocation.Altitude = -GeoLocation.Altitude;
    }
    return PARSE_EXIF_SUCCESS;
}

int EXIFInfo::parseQZBInfo(const char* software) {
    // Only the first 24 characters play a part; a field the text does not
    // reach gets its default.
    const size_t length = software ? strnlen(software, 24) : 0;
    // The fields are fixed by position: characters 0-8 hold the attitude, 9-14 the extra value,
    // 15-17 the servo error, 18-21 the chip code and 22-23 the tool version.
    if (length >= 9)
        DecodeSignedHexTriple(software, Attitude);
    else
        Attitude[0] = Attitude[1] = Attitude[2] = 0;
    ExtraValue = length >= 15 ? HexNumber(software, 9, 6) : 0;
    // A text too short for the servo field gives 8888, and one too short for the tool version
    // gives 1 rather than 0.
    ServoRotationError = length >= 18 ? SignedHexValue(software + 15) : 8888;
    // For example, a chip field "2A00" gives 0x2A00, whose leading digit 2 ClassifyChip reads as
    // chip 2.
    ChipCode = length >= 22 ? HexNumber(software, 18, 4) : 0;
    CaliToolVersion = length >= 24 ? HexNumber(software, 22, 2) : 1;
    return 0;
}

}  // namespace easyexif
