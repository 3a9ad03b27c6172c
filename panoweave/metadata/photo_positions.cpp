// Position records of JPEG pictures and byte-order-aware EXIF values (see
// photo_positions.h).
#include "metadata/photo_positions.h"

#include <climits>
#include <cstring>

#include "metadata/bytes_be.h"
#include "metadata/exif_parser.h"
#include "metadata/jpeg_segments.h"

namespace {

// Each directory entry is 12 bytes: tag 2, format 2, count 4 and value 4.
constexpr uint64_t kIfdEntrySize = 12;
// The TIFF header stands this far after an APP1 segment's length field
// (after the field itself and "Exif" 00 00).
constexpr uint64_t kTiffAfterLengthField = 8;
// The smallest segment length accepted: the 2-byte length field, "Exif" 00 00 (6) and the 8-byte
// TIFF header, so the IFD0 offset at TIFF bytes 4..7 always lies inside.
constexpr unsigned int kMinimumExifSegment = 16;

// The IFD0 entry whose value is the Exif directory's offset from the TIFF start.
constexpr uint16_t kExifPointerEntryTag = 34665;
constexpr uint16_t kExposureTimeTag = 33434;
constexpr uint16_t kIsoTag = 34855;
constexpr uint16_t kExposureBiasTag = 37380;

constexpr uint16_t kWorkNumberTag = 0xA101;
constexpr uint16_t kWorkTextTag = 0xA102;
constexpr unsigned int kWholeInfoEntries = 12;  // offset of the first entry in the block

// Only these four formats get a value written by combine_info; any other format writes just the
// 8-byte head.
enum EntryFormat { kFormatByte = 1, kFormatShort = 3, kFormatLong = 4, kFormatText32 = 6 };

// Maps the EXIF parser's results onto the two-image codes; every other parser result, such as a
// structure error, becomes kTwoImageCorrupt.
int codeOfExifParse(int result) {
    switch (result) {
        case easyexif::PARSE_EXIF_SUCCESS:
            return kTwoImageOk;
        case easyexif::PARSE_EXIF_ERROR_NO_EXIF:
            return kTwoImageNoExif;
        case easyexif::PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN:
            return kTwoImageByteOrder;
        case easyexif::PARSE_EXIF_ERROR_NO_JPEG:
            return kTwoImageNoTail;
        default:
            return kTwoImageCorrupt;
    }
}

// A directory of the TIFF structure at tiff (tiffLength bytes): its entry
// count, or false when the count or an entry lies outside.
bool directoryCount(const unsigned char* tiff, uint64_t tiffLength, uint64_t offset, int intel, unsigned& count) {
    // The 2-byte count must fit before it is read.
    if (offset + 2 > tiffLength) return false;
    count = parse_value_16(tiff + offset, intel);
    // The whole directory must fit too: offset 8 with 10 entries needs 8 + 2 + 120 = 130 bytes;
    // the 64-bit sum cannot overflow for a 16-bit count.
    return offset + 2 + kIfdEntrySize * count <= tiffLength;
}

// Records the positions of the three exposure entries of the Exif
// directory at exifOffset (from the TIFF start, which stands at tiffPos in
// the file).
void recordExposureEntries(const unsigned char* tiff, uint64_t tiffLength, uint64_t tiffPos, uint64_t exifOffset,
                           int intel, _st_stPhotoExifInfo* record) {
    unsigned count = 0;
    // A directory that does not fit leaves the record's exposure positions as they were.
    if (!directoryCount(tiff, tiffLength, exifOffset, intel, count)) return;
    for (unsigned k = 0; k < count; ++k) {
        const uint64_t pos = exifOffset + 2 + kIfdEntrySize * k;
        _st_stIFEntry entry{};
        parseIFEntry(&entry, tiff, pos, intel, 0, tiffLength);
        // File position of the entry: the TIFF start's position in the file plus the entry's
        // offset from it.
        const int32_t filePos = static_cast<int32_t>(tiffPos + pos);
        // When a tag occurs more than once, the last entry with it wins.
        if (entry.tag == kExposureTimeTag) record->exposureTimeEntryPos = filePos;
        if (entry.tag == kIsoTag) record->isoEntryPos = filePos;
        if (entry.tag == kExposureBiasTag) record->exposureBiasEntryPos = filePos;
    }
}

// parse_Encode_info refuses data longer than INT32_MAX, so the positions it passes here fit in 32
// bits.
void putPosition(int32_t& field, uint64_t pos) { field = static_cast<int32_t>(pos); }

}  // namespace

// One byte has no byte order, so intel is not looked at.
uint8_t parse_value_8(const unsigned char* bytes, int intel) { return bytes[0]; }

uint16_t parse_value_16(const unsigned char* bytes, int intel) {
    // Only intel 1 reads least significant byte first; every other value reads big-endian.
    return intel == 1 ? static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)) : pw_be16(bytes);
}

uint32_t parse_value_32(const unsigned char* bytes, int intel) {
    if (intel != 1) return pw_be32(bytes);
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

double parse_value_double(const unsigned char* bytes, int intel) {
    // Both halves are unsigned 32-bit integers, so only a zero denominator gives 0.0; 1 / 250
    // gives 0.004.
    const double numerator = parse_value_32(bytes, intel), denominator = parse_value_32(bytes + 4, intel);
    return denominator < 1e-20 ? 0.0 : numerator / denominator;
}

uint16_t combine_value_16(uint16_t value, int intel, unsigned char* out) {
    if (intel == 1) {
        out[0] = static_cast<unsigned char>(value);
        out[1] = static_cast<unsigned char>(value >> 8);
    } else {
        pw_put_be16(out, value);
    }
    // Reading the written bytes back in host order gives the return value: on a little-endian
    // host, 0xFFE2 written with intel 0 as FF E2 returns 0xE2FF.
    uint16_t laidOut;
    std::memcpy(&laidOut, out, sizeof laidOut);
    return laidOut;
}

uint32_t combine_value_32(uint32_t value, int intel, unsigned char* out) {
    if (intel == 1) {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
    } else {
        pw_put_be32(out, value);
    }
    uint32_t laidOut;
    std::memcpy(&laidOut, out, sizeof laidOut);
    return laidOut;
}

void combine_info(unsigned char* out, int intel, const _st_stIFEntry* entry, unsigned int* written) {
    combine_value_16(entry->tag, intel, out);
    combine_value_16(entry->format, intel, out + 2);
    combine_value_32(entry->count, intel, out + 4);
    // Tag, format and count take the first 8 bytes.
    unsigned int bytes = 8;
    switch (entry->format) {
        case kFormatByte:
            // The 4-byte value field is zeroed first, so the bytes after a one-byte or 16-bit
            // value are 0.
            std::memset(out + 8, 0, 4);
            out[8] = static_cast<unsigned char>(entry->value);
            bytes += 4;
            break;
        case kFormatShort:
            std::memset(out + 8, 0, 4);
            combine_value_16(static_cast<uint16_t>(entry->value), intel, out + 8);
            bytes += 4;
            break;
        case kFormatLong:
            combine_value_32(entry->value, intel, out + 8);
            bytes += 4;
            break;
        case kFormatText32:
            // The whole 32-byte text follows the head, making 40 bytes whatever the entry's count
            // says.
            std::memcpy(out + 8, entry->text, sizeof entry->text);
            bytes += sizeof entry->text;
            break;
        default:  // text and rationals carry no value here
            break;
    }
    if (written) *written = bytes;
}

void combine_whole_info(const _st_stPhotoExifInfo* record, const _st_stPhotoExifInfo* second,
                        const _st_VmWorkInfo* workInfo, unsigned char* block) {
    // Both entries use the first record's byte order.
    const int intel = record->byteOrder;
    block[0] = 0xFF;
    block[1] = 0xE2;
    _st_stIFEntry number{kWorkNumberTag, kFormatLong, 1, static_cast<uint32_t>(workInfo->infoNumber), {}};
    _st_stIFEntry text{kWorkTextTag, kFormatText32, 1, 0, {}};
    std::memcpy(text.text, workInfo->infoText, sizeof text.text);
    unsigned int first = 0, next = 0;
    // The first entry writes 12 bytes (format 4), so the text entry starts at offset 24 and its 40
    // bytes end at 64, kWholeInfoBytes.
    combine_info(block + kWholeInfoEntries, intel, &number, &first);
    combine_info(block + kWholeInfoEntries + first, intel, &text, &next);
}

void parseIFEntryHeader(_st_stIFEntry* entry, const unsigned char* data, int intel) {
    entry->tag = parse_value_16(data, intel);
    entry->format = parse_value_16(data + 2, intel);
    entry->count = parse_value_32(data + 4, intel);
    entry->value = parse_value_32(data + 8, intel);
}

void parseIFEntry(_st_stIFEntry* entry, const unsigned char* data, uint64_t pos, int intel, uint64_t tiffStart,
                  uint64_t length) {
    // Only the tag is set; the other fields keep what the caller put there (zeroed by this file's
    // callers).
    if (pos + kIfdEntrySize > length) {
        entry->tag = kUnreadableEntryTag;
        return;
    }
    parseIFEntryHeader(entry, data + pos, intel);
}

int parseFrom(const char* ignored, const unsigned char* data, unsigned int length, _st_stPhotoExifInfo* record) {
    if (!data || !record || length < 4 || !pw_jpegStartsWithSoi(data, length)) return kTwoImageNoTail;
    uint64_t pos = 0;
    while (pos + 1 < length && !(data[pos] == 0xFF && data[pos + 1] == kJpegApp1)) ++pos;
    // When no pair is found, pos stops at length - 1 and the 4-byte marker and length field cannot
    // fit.
    if (pos + 4 > length) return kTwoImageNoExif;
    const unsigned int segmentLength = pw_be16(data + pos + 2);
    // The length counts from its own field: a field at position 4 with length 1000 needs at least
    // 1004 bytes of data.
    if (pos + 2 + segmentLength > length || segmentLength < kMinimumExifSegment) return kTwoImageCorrupt;
    return parseFromEXIFSegment(ignored, data + pos + 2, pos + 2, segmentLength, record);
}

int parseFromEXIFSegment(const char* ignored, const unsigned char* segment, uint64_t fieldPos,
                         unsigned int segmentLength, _st_stPhotoExifInfo* record) {
    if (!segment || !record || segmentLength < kMinimumExifSegment) return kTwoImageCorrupt;
    // The EXIF parser checks the structure the same way it does for every
    // lens picture; the positions are then read from the checked directories.
    easyexif::EXIFInfo exif;
    // The parser gets the bytes after the length field, starting at "Exif", which is why 2 is
    // taken off the length.
    const int rc = codeOfExifParse(exif.parseFromEXIFSegment(segment + 2, segmentLength - 2));
    if (rc != kTwoImageOk) return rc;
    const int intel = exif.ByteAlign;
    record->byteOrder = static_cast<uint8_t>(intel);
    const unsigned char* tiff = segment + kTiffAfterLengthField;
    const uint64_t tiffLength = segmentLength - kTiffAfterLengthField;
    // Offset of IFD0 from the TIFF start, read in the segment's own byte order.
    const uint64_t ifd0 = parse_value_32(tiff + 4, intel);
    unsigned count = 0;
    if (!directoryCount(tiff, tiffLength, ifd0, intel, count)) return kTwoImageCorrupt;
    for (unsigned k = 0; k < count; ++k) {
        _st_stIFEntry entry{};
        parseIFEntry(&entry, tiff, ifd0 + 2 + kIfdEntrySize * k, intel, 0, tiffLength);
        if (entry.tag == kExifPointerEntryTag)
            recordExposureEntries(tiff, tiffLength, fieldPos + kTiffAfterLengthField, entry.value, intel, record);
    }
    // A segment without an Exif pointer still succeeds, with only the byte order recorded.
    return kTwoImageOk;
}

int parse_Encode_info(const unsigned char* data, unsigned int length, _st_stPhotoExifInfo* record) {
    if (!data || !record || length > INT32_MAX) return -1;
    JpegSegmentWalker walker(data, length);
    JpegSegment seg{};
    // Only the first APP1 is recorded; for the other markers the last one seen wins.
    bool app1Seen = false;
    while (walker.next(seg)) {
        switch (seg.marker) {
            case kJpegApp0:
                putPosition(record->app0Pos, seg.pos);
                break;
            case kJpegApp1:
                if (!app1Seen) {
                    putPosition(record->app1Pos, seg.pos);
                    putPosition(record->app1Size, seg.length);
                    app1Seen = true;
                }
                break;
            case kJpegApp13:
                putPosition(record->app13Pos, seg.pos);
                break;
            case kJpegDqt:
                putPosition(record->dqtPos, seg.pos);
                break;
            case kJpegSof0:
                putPosition(record->sof0Pos, seg.pos);
                break;
            case kJpegDht:
                putPosition(record->dhtPos, seg.pos);
                break;
            case kJpegDri:
                putPosition(record->driPos, seg.pos);
                break;
            case kJpegSos: {
                putPosition(record->sosPos, seg.pos);
                // The SOS length field follows its 2-byte marker.
                record->sosLength = pw_be16(data + seg.pos + 2);
                // For an SOS at 600 with length 12, the entropy data starts at 614; with 10000
                // bytes in all, entropyLength is 10000 - 614 - 2 = 9384, leaving the final 2 bytes
                // out.
                const uint64_t start = seg.pos + 2 + (uint64_t)record->sosLength;
                putPosition(record->entropyStart, start);
                record->entropyLength = static_cast<int32_t>((int64_t)length - (int64_t)start - 2);
                // With no APP1, both are zero, so entropyStartAfterApp1 equals the entropy start.
                if (!app1Seen) record->app1Pos = record->app1Size = 0;
                record->entropyStartAfterApp1 =
                    static_cast<int32_t>((int64_t)start - record->app1Size - record->app1Pos);
                return 0;
            }
            default:
                break;
        }
    }
    // The walk ended without an SOS; the positions found so far stay in the record.
    return -1;
}
