// Metadata of a finished panorama: EXIF with updated attitude and software
// version, XMP panorama packet and thumbnail trailer (see pano_metadata.h).
#include "metadata/pano_metadata.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "metadata/bytes_be.h"
#include "metadata/jpeg_segments.h"
#include "metadata/mergetrailer.h"
#include "metadata/replace_file.h"
#include "metadata/work_folder.h"

namespace {

// XMP namespace identifier that opens an XMP APP1 segment, followed by a
// zero byte in the segment.
const char kXmpNamespaceId[] = "http://ns.adobe.com/xap/1.0/";

// The GPano packet of a full equirectangular panorama; the four %u are the
// width, the height, the width and the height.
const char kXmpPacketFormat[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description rdf:about=\"\"\n"
    "        xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n"
    "      GPano:ProjectionType=\"equirectangular\"\n"
    "      GPano:PoseHeadingDegrees=\"0\"\n"
    "      GPano:UsePanoramaViewer=\"True\"\n"
    "      GPano:CroppedAreaImageWidthPixels=\"%u\"\n"
    "      GPano:CroppedAreaImageHeightPixels=\"%u\"\n"
    "      GPano:FullPanoWidthPixels=\"%u\"\n"
    "      GPano:FullPanoHeightPixels=\"%u\"\n"
    "      GPano:CroppedAreaLeftPixels=\"0\"\n"
    "      GPano:CroppedAreaTopPixels=\"0\"/>\n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n";

constexpr uint16_t kIfd0Software = 0x0131;
// A count above 128 is not treated as a directory, and the software tag is then left untouched.
constexpr unsigned kMaxIfd0Entries = 128;
// The marker (2 bytes), the length (2), "Exif\0\0" (6) and an 8-byte TIFF header come first:
// 2+2+6+8 = 18, which is where the IFD0 entry count is read.
constexpr unsigned kApp1Ifd0CountPos = 18;
// Entry offsets in the EXIF count from here, just past the Exif header (2+2+6 = 10), where
// CheckExifHeader reads the byte order.
constexpr unsigned kApp1TiffStart = 10;
constexpr unsigned kMakerRationalType = 8;

// Data of a maker entry when it is out of line and holds at least `size`
// bytes inside the maker note; null otherwise.
unsigned char* OutOfLineData(const MakerEntryView& e, uint64_t size) {
    // A size above 4 rules out data held inline in the value field, and a null data pointer means
    // the data lay outside the maker note. For example, an entry of 24 bytes passes a request for
    // 24, but one of 16 does not.
    return e.data && e.size > 4 && e.size >= size ? e.data : nullptr;
}

// Rewrites `count` signed rationals of an attitude entry of type 8 and
// exactly that count; false when the entry has another form.
bool RewriteRationals(const MakerEntryView& e, const MakerRational* values, unsigned count) {
    // Three values need 24 bytes and four need 32. The type, the count and the room are all
    // checked before anything is written, so an entry of another form stays as it was.
    const unsigned size = count * 8;
    if (e.type != kMakerRationalType || e.count != count || !OutOfLineData(e, size)) return false;
    // The host-order values are written big-endian over the entry's own data, at a unit size of 8
    // bytes; the result is true only when the conversion reports kCameraOk.
    return MakerValue2Array(e.data, kMakerRationalType, count, 8, size,
                            reinterpret_cast<const unsigned char*>(values)) == kCameraOk;
}

// A version text cut into its numbers (see versionStringFormat_corvsdk).
struct ParsedVersion {
    // This is the letter before the first '_', or 0 when the text has none.
    char prefix = 0;
    // The numbers are kept in text order, and the build number is appended as the last of them.
    uint64_t numbers[10] = {};
    int count = 0;
    uint64_t build = 0;
};

// Reads the decimal segment text[begin, end): false unless it is at least
// one character, all digits.
bool ReadNumberSegment(const char* text, size_t begin, size_t end, uint64_t& value) {
    // An empty segment, as between two dots or after a final dot, fails here.
    if (begin >= end) return false;
    value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // There is no overflow check: texts are shorter than 20 characters, so a segment holds at
        // most 19 digits, and 9999999999999999999 fits in uint64_t.
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return true;
}

// A trace of "V_1.2.3_45": prefix 'V', then numbers 1, 2 and 3, then build 45, which is also
// stored as numbers[3], so count is 4. The text "1.2.3" parses with count 3 and build 0.
bool ParseVersionText(const char* text, ParsedVersion& v) {
    if (!text) return false;
    // strnlen reads at most 20 characters, so an unterminated or long text is refused, never read
    // further.
    const size_t length = strnlen(text, 20);
    if (length >= 20) return false;
    size_t begin = 0;
    // Using <= lets a final empty segment (as in "1.2.") be examined, and that segment fails in
    // ReadNumberSegment.
    while (begin <= length) {
        size_t end = begin;
        while (end < length && text[end] != '.' && text[end] != '_') ++end;
        // '\0' stands for the text's end, and it is what ends the loop after the last segment.
        const char separator = end < length ? text[end] : '\0';
        if (separator == '_' && v.count == 0) {
            // Prefix segment: its first character is the letter, the rest
            // (digits only) is dropped.
            uint64_t dropped;
            // The prefix needs at least a letter, and anything between the letter and '_' must be
            // digits: "V12_" gives 'V', while "VX_" is refused.
            if (end == begin || (end > begin + 1 && !ReadNumberSegment(text, begin + 1, end, dropped))) return false;
            v.prefix = text[begin];
            begin = end + 1;
            continue;
        }
        uint64_t number;
        // More than 10 numbers fail rather than overflow the array.
        if (!ReadNumberSegment(text, begin, end, number) || v.count == 10) return false;
        v.numbers[v.count++] = number;
        if (separator == '_') {
            // The build number follows; the parse ends with it.
            size_t buildEnd = end + 1;
            while (buildEnd < length && text[buildEnd] != '.' && text[buildEnd] != '_') ++buildEnd;
            // The build runs to the next '.' or '_', and any text after it is ignored:
            // "1.2.3_45.6" gives build 45.
            if (!ReadNumberSegment(text, end + 1, buildEnd, v.build) || v.count == 10) return false;
            // Because the build doubles as the next number, "1.2.3_7" gives a fourth number of 7.
            v.numbers[v.count++] = v.build;
            break;
        }
        if (separator == '\0') break;
        begin = end + 1;
    }
    // At least three numbers are required, the build must fit in 16 bits, and the first three must
    // each fit in a byte.
    if (v.count < 3 || v.build >= 65536) return false;
    return v.numbers[0] <= 255 && v.numbers[1] <= 255 && v.numbers[2] <= 255;
}

}  // namespace

// Entries go to visit in directory order until visit returns false. The return is findMarkNote's
// code when no maker note is located, and kCameraOk otherwise, even when no entry was visited.
int VisitMakerEntries(unsigned char* app1, unsigned int len, const std::function<bool(const MakerEntryView&)>& visit) {
    unsigned int notePos = 0, noteLen = 0;
    const int rc = findMarkNote(app1, len, &notePos, &noteLen);
    if (rc != kCameraOk) return rc;
    // A note too short for its 2-byte entry count has nothing to visit.
    if (noteLen < 2) return kCameraOk;
    unsigned char* note = app1 + notePos;
    const unsigned count = pw_be16(note);
    // The walk stops once a whole entry no longer fits in the note, so a count larger than the
    // note holds ends early without an error. A 64-bit k keeps the product from wrapping.
    for (uint64_t k = 0; k < count && 2 + kMakerEntrySize * (k + 1) <= noteLen; ++k) {
        const uint64_t pos = 2 + kMakerEntrySize * k;
        const DirectoryEntry entry = readDirectoryEntry(note, noteLen, pos);
        MakerEntryView e;
        e.tag = entry.tag;
        e.type = entry.type;
        e.count = entry.count;
        e.size = entry.size;
        // The value field follows the tag (2 bytes), the type (2) and the count (4); inline values
        // are rewritten there.
        e.valueField = note + pos + 8;
        // data is set only when readDirectoryEntry placed the data inside the note, so a view
        // never points past it.
        e.data = entry.dataInside ? note + entry.dataPos : nullptr;
        if (!visit(e)) break;
    }
    return kCameraOk;
}

// Returns the last APP0 seen before the first DQT and the position of that DQT. Everything from
// the DQT to the buffer's end counts as image data. When a header-ending marker comes before any
// DQT, the result is kCameraNotJpeg.
int FindImgData(const unsigned char* buf, unsigned int len, unsigned int* app0Pos, unsigned int* app0Len,
                unsigned int* dataPos, unsigned int* dataLen) {
    if (!buf || len < 22) return kCameraBufferShort;
    if (!pw_jpegStartsWithSoi(buf, len)) return kCameraNotJpeg;
    uint64_t lastApp0Pos = 0, lastApp0Len = 0;
    JpegSegmentWalker walker(buf, len);
    JpegSegment seg;
    while (walker.next(seg) && !pw_jpegHeaderEnds(seg.marker)) {
        if (seg.marker == kJpegDqt) {
            // With no APP0 before the DQT, the position and length stay 0, so that range copies
            // nothing.
            if (app0Pos) *app0Pos = static_cast<unsigned>(lastApp0Pos);
            if (app0Len) *app0Len = static_cast<unsigned>(lastApp0Len);
            if (dataPos) *dataPos = static_cast<unsigned>(seg.pos);
            // The data length runs to the buffer's end, so it includes anything stored after the
            // image.
            if (dataLen) *dataLen = static_cast<unsigned>(len - seg.pos);
            return kCameraOk;
        }
        if (seg.marker == kJpegApp0) {
            lastApp0Pos = seg.pos;
            lastApp0Len = seg.length;
        }
    }
    return kCameraNotJpeg;
}

// The input must start with the FF E1 marker and the "Exif\0\0" header. The order check passes
// when either of the two order bytes is 'M'.
int CheckExifHeader(const unsigned char* app1, unsigned int len) {
    if (!app1 || len < 20) return kCameraBufferShort;
    if (app1[0] != 0xFF || app1[1] != kJpegApp1 || std::memcmp(app1 + 4, "Exif\0\0", 6) != 0) return kCameraNotExif;
    return app1[10] == 'M' || app1[11] == 'M' ? kCameraOk : kCameraNotBigEndian;
}

namespace {

// Bytes read first from a file whose EXIF segment is wanted: its header
// segments (an APP1 holds at most 64 KiB) stand at its start, and the
// image data after them is never needed.
constexpr size_t kHeaderReadBytes = 256 * 1024;

// The first bytes of the file, at most maxBytes; whole tells whether they
// are all of it. false when the file cannot be opened or read.
bool readFileStart(const char* path, size_t maxBytes, std::vector<unsigned char>& bytes, bool* whole) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    // The buffer is sized for the maximum first and cut down to the bytes actually read.
    bytes.resize(maxBytes);
    const size_t got = std::fread(bytes.data(), 1, maxBytes, f);
    // A read error is recorded before closing; the bytes read are still returned at their size,
    // but the call reports failure.
    const bool failed = std::ferror(f) != 0;
    *whole = got < maxBytes || std::fgetc(f) == EOF;
    std::fclose(f);
    bytes.resize(got);
    return !failed;
}

// Copies the EXIF segment out of a JPEG's bytes into *buf with
// GetExifInfoFromFile's codes in *rc. false (nothing decided) when the
// bytes are only the file's start and the walk of its segments ran past
// them.
bool copyExifSegment(const unsigned char* file, uint64_t fileLen, bool wholeFile, unsigned char** buf,
                     unsigned int* len, int* rc) {
    JpegSegment app1;
    if (!pw_jpegStartsWithSoi(file, fileLen)) {
        *rc = kCameraNotJpeg;
        return true;
    }
    // The search stops at the tables. A Broken result means a segment's length ran past the bytes
    // given.
    const JpegSearch search = pw_findJpegSegment(file, fileLen, kJpegApp1, JpegStop::AtTables, app1);
    // Only the file's start was available, so returning false makes the caller read the whole file
    // and try again.
    if (search == JpegSearch::Broken && !wholeFile) return false;
    // A missing APP1, or one that CheckExifHeader rejects (for example a little-endian EXIF), is
    // reported as kCameraMissing.
    if (search != JpegSearch::Found ||
        CheckExifHeader(file + app1.pos, static_cast<unsigned>(app1.length)) != kCameraOk) {
        *rc = kCameraMissing;
    } else if (!(*buf = static_cast<unsigned char*>(std::malloc(app1.length)))) {
        *rc = kCameraNoMemory;
    } else {
        // The segment is copied whole, marker and length included, because CheckExifHeader and the
        // modifiers count offsets from its FF E1.
        std::memcpy(*buf, file + app1.pos, app1.length);
        *len = static_cast<unsigned>(app1.length);
        *rc = kCameraOk;
    }
    return true;
}

}  // namespace

int GetExifInfoFromFile(const char* path, unsigned char** buf, unsigned int* len) {
    if (!buf || !len) return kCameraBufferShort;
    // Whatever *buf held is freed, so callers must pass either null or a pointer from malloc.
    std::free(*buf);
    *buf = nullptr;
    *len = 0;
    int rc = kCameraOk;
    // The segments are looked for in the file's start first; the whole file
    // is read only when they run on past it (or the start cannot be read).
    std::vector<unsigned char> head;
    bool whole = false;
    // For example, a 3 MB JPEG whose APP1 ends within the first 256 KiB is served from that start
    // alone.
    if (readFileStart(path, kHeaderReadBytes, head, &whole) &&
        copyExifSegment(head.data(), head.size(), whole, buf, len, &rc))
        return rc;
    unsigned char* file = nullptr;
    unsigned int fileLen = 0;
    rc = readFileToStr(path, &file, &fileLen);
    // A file shorter than expected counts as one without EXIF.
    if (rc != kCameraOk) return rc == kCameraReadShort ? kCameraMissing : rc;
    copyExifSegment(file, fileLen, true, buf, len, &rc);
    std::free(file);
    return rc;
}

int GetThumbInfoFromFile(const char* path, unsigned char** buf, unsigned int* len) {
    if (!buf || !len) return kCameraBufferShort;
    *buf = nullptr;
    *len = 0;
    unsigned char* file = nullptr;
    unsigned int fileLen = 0;
    int rc = readFileToStr(path, &file, &fileLen);
    if (rc != kCameraOk) return rc;
    // calloc supplies the zeroed record that ParseMergeTagInfo and FreeMergeNoteParam rely on.
    tagMergeNote* note = static_cast<tagMergeNote*>(std::calloc(1, sizeof(tagMergeNote)));
    unsigned int trailerPos = 0;
    rc = note ? ParseMergeTagInfo(file, fileLen, note, &trailerPos) : kCameraNoMemory;
    // Only trailerPos is needed afterwards, so the record and its heap arrays are freed at once,
    // whether or not parsing succeeded.
    FreeMergeNoteParam(note);
    // The directory reader has just found and validated the closing FF EC.
    uint64_t end = 0;
    if (rc == kCameraOk && FindMergeTrailerEnd(file, fileLen, &end)) {
        // The copy runs from T, the FF EA, through both bytes of the closing FF EC: T 1000 and E
        // 5000 give 4002 bytes.
        const uint64_t size = end + 2 - trailerPos;
        if (!(*buf = static_cast<unsigned char*>(std::malloc(size)))) {
            rc = kCameraNoMemory;
        } else {
            std::memcpy(*buf, file + trailerPos, size);
            *len = static_cast<unsigned>(size);
        }
    }
    std::free(file);
    return rc;
}

// Builds a complete XMP APP1 segment in a zeroed buffer of kXmpSegmentBufferSize bytes, which the
// caller frees. When allocation fails, *segment is null and *len is 0.
void produceXmpInfo(unsigned char** segment, int* len, unsigned int width, unsigned int height) {
    if (!segment || !len) return;
    *len = 0;
    *segment = static_cast<unsigned char*>(std::calloc(1, kXmpSegmentBufferSize));
    if (!*segment) return;
    const size_t idLength = sizeof kXmpNamespaceId - 1;
    // The namespace id has 28 characters, so the packet starts at 4+28+1 = 33. The zero byte after
    // the id comes from calloc.
    char* packet = reinterpret_cast<char*>(*segment) + 4 + idLength + 1;
    const size_t room = kXmpSegmentBufferSize - (4 + idLength + 1);
    const int packetLength = std::snprintf(packet, room, kXmpPacketFormat, width, height, width, height);
    // The length field counts itself (2), the id (28), its zero byte (1) and the packet, which is
    // why 3 is added to the id and packet lengths.
    const uint16_t fieldLength = static_cast<uint16_t>(idLength + packetLength + 3);
    (*segment)[0] = 0xFF;
    (*segment)[1] = kJpegApp1;
    pw_put_be16(*segment + 2, fieldLength);
    std::memcpy(*segment + 4, kXmpNamespaceId, idLength);
    // The packet is written without its terminating zero: the segment ends
    // with its last line feed.
    *len = fieldLength + 2;
}

// With a prefix, six bytes are written: the letter, three numbers and a big-endian build, so
// "V_1.2.3_45" gives 'V', 1, 2, 3, 0x00, 0x2D. Without a prefix, three bytes are written, and the
// optional fourth number is 0 when absent. A text that does not parse writes nothing.
bool versionStringFormat_corvsdk(unsigned char* out, const char* text, int withPrefix, unsigned char* fourth) {
    ParsedVersion v;
    if (!out || !ParseVersionText(text, v)) return false;
    if (withPrefix) {
        out[0] = static_cast<unsigned char>(v.prefix);
        for (int i = 0; i < 3; ++i) out[1 + i] = static_cast<unsigned char>(v.numbers[i]);
        pw_put_be16(out + 4, static_cast<uint16_t>(v.build));
        return true;
    }
    // Without prefix a fourth number must fit its byte as the first three do.
    if (fourth && v.count > 3 && v.numbers[3] > 255) return false;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>(v.numbers[i]);
    if (fourth) *fourth = v.count > 3 ? static_cast<unsigned char>(v.numbers[3]) : 0;
    return true;
}

void produceSoftwareVersion_corvsdk(unsigned char* record, const char* firmware, const char* library, const char* sdk,
                                    const char* app) {
    if (!record) return;
    // Byte 23 is set to 2 whatever the texts are.
    record[23] = 2;
    // Each text is formatted on its own, so a text that does not parse leaves its bytes as the
    // caller set them. The library's fourth number goes to byte 18, and the two prefixed parts
    // take six bytes each, at 6 and at 12.
    versionStringFormat_corvsdk(record + 0, firmware, 0, nullptr);
    versionStringFormat_corvsdk(record + 3, library, 0, record + 18);
    versionStringFormat_corvsdk(record + 6, sdk, 1, nullptr);
    versionStringFormat_corvsdk(record + 12, app, 1, nullptr);
}

int ModifyExifInfo(unsigned char* app1, unsigned int len, const tagMarkerNote* record) {
    // Rewrites the five attitude entries of the maker note. The result is kCameraMissing unless
    // all five were rewritten.
    if (!record) return kCameraNoRecord;
    int rewritten = 0;
    const int rc = VisitMakerEntries(app1, len, [&](const MakerEntryView& e) {
        switch (e.tag) {
            case kMakerTagEulerAngles:
                // An entry of another form adds false (0), so it counts as missing.
                rewritten += RewriteRationals(e, record->eulerAngles, 3);
                break;
            case kMakerTagRotationSequence:
                pw_put_be16(e.valueField, record->rotationSequence);
                // Short values sit left-aligned in the 4-byte field, and the unused half is
                // zeroed.
                pw_put_be16(e.valueField + 2, 0);
                ++rewritten;
                break;
            case kMakerTagLogoPosition:
                pw_put_be16(e.valueField, record->logoPosition[0]);
                pw_put_be16(e.valueField + 2, record->logoPosition[1]);
                ++rewritten;
                break;
            case kMakerTagAttitudeData:
                rewritten += RewriteRationals(e, record->attitudeData, 4);
                break;
            case kMakerTagGyroCorrectState:
                // The state fills the value field's first byte; the other three bytes become zero.
                pw_put_be32(e.valueField, static_cast<uint32_t>(record->gyroCorrectState) << 24);
                ++rewritten;
                break;
            default:
                break;
        }
        // The walk stops once five rewrites have been counted.
        return rewritten < 5;
    });
    if (rc != kCameraOk) return rc;
    return rewritten == 5 ? kCameraOk : kCameraMissing;
}

int ModifySoftwareInMarker(unsigned char* app1, unsigned int len, const unsigned char* record) {
    if (!record) return kCameraMissing;
    bool written = false;
    const int rc = VisitMakerEntries(app1, len, [&](const MakerEntryView& e) {
        // The first software-version entry ends the walk whether or not its data could take the
        // record.
        if (e.tag != kMakerTagSoftwareVersion) return true;
        if (unsigned char* data = OutOfLineData(e, kSoftwareVersionRecordSize)) {
            std::memcpy(data, record, kSoftwareVersionRecordSize);
            written = true;
        }
        return false;
    });
    if (rc != kCameraOk) return rc;
    return written ? kCameraOk : kCameraMissing;
}

void ModifySoftwareTag(unsigned char* app1, unsigned int len, const unsigned char* record) {
    // Any mismatch below returns without a change, so callers cannot tell whether the tag was
    // written.
    if (!app1 || !record || len < kApp1Ifd0CountPos + 2) return;
    const unsigned count = pw_be16(app1 + kApp1Ifd0CountPos);
    uint64_t entry = 0;
    if (count > kMaxIfd0Entries || !findDirectoryEntry(app1, len, kApp1Ifd0CountPos + 2, count, kIfd0Software, &entry))
        return;
    // Only text or byte data of at least the record's size, inside the
    // segment, is overwritten.
    const unsigned type = pw_be16(app1 + entry + 2);
    const uint64_t size = pw_be32(app1 + entry + 4);
    // Offsets count from the TIFF header at 10: an offset of 100 puts the data at byte 110 of the
    // segment.
    const uint64_t data = kApp1TiffStart + static_cast<uint64_t>(pw_be32(app1 + entry + 8));
    // Types 1, 2 and 7 have one-byte units, so the count is also the byte size.
    const bool byteUnits = type == 1 || type == 2 || type == 7;
    // The end is computed in 64 bits, so offset plus record size cannot wrap past len.
    if (byteUnits && size >= kSoftwareVersionRecordSize && data + kSoftwareVersionRecordSize <= len)
        std::memcpy(app1 + data, record, kSoftwareVersionRecordSize);
}

// Rebuilds the file at path as SOI, the last APP0, the given EXIF, a new XMP segment, the image
// from its DQT to the end, and then the thumbnail trailer. Any other header segments of jpeg,
// including its own APP1, are dropped.
int WriteExifThumbFromJpegData(const char* path, const unsigned char* jpeg, unsigned int jpegLen,
                               const unsigned char* exif, unsigned int exifLen, const unsigned char* thumb,
                               unsigned int thumbLen, unsigned int width, unsigned int height) {
    if (!path) return kCameraFileIo;
    unsigned int app0Pos = 0, app0Len = 0, dataPos = 0, dataLen = 0;
    int rc = FindImgData(jpeg, jpegLen, &app0Pos, &app0Len, &dataPos, &dataLen);
    if (rc != kCameraOk) return rc;
    unsigned char* xmp = nullptr;
    int xmpLen = 0;
    produceXmpInfo(&xmp, &xmpLen, width, height);
    if (!xmp) return kCameraNoMemory;
    // A null exif or thumb gets length 0, so that piece adds nothing.
    const std::vector<FilePiece> pieces = {
        {jpeg, 2},
        {jpeg + app0Pos, app0Len},
        {exif, exif ? exifLen : 0u},
        {xmp, static_cast<uint64_t>(xmpLen)},
        {jpeg + dataPos, dataLen},
        {thumb, thumb ? thumbLen : 0u},
    };
    // The code from pw_replaceFileWith is returned, and the XMP buffer is freed on either outcome.
    rc = pw_replaceFileWith(path, pieces);
    std::free(xmp);
    return rc;
}

int WriteExifThumbToFile(const char* path, const unsigned char* exif, unsigned int exifLen, const unsigned char* thumb,
                         unsigned int thumbLen, unsigned int width, unsigned int height) {
    unsigned char* jpeg = nullptr;
    unsigned int jpegLen = 0;
    // The picture is read from path, and path itself is then rewritten from those bytes held in
    // memory.
    int rc = readFileToStr(path, &jpeg, &jpegLen);
    if (rc != kCameraOk) return rc;
    rc = WriteExifThumbFromJpegData(path, jpeg, jpegLen, exif, exifLen, thumb, thumbLen, width, height);
    std::free(jpeg);
    return rc;
}

namespace {

// The source's EXIF (attitude fields and software record updated) and its
// thumbnail trailer, handed to write, whose code is returned; codes of
// MosaicPostProcessExifInfo before that.
int withPanoramaMetadata(const WorkPath& srcPath, const WorkPath& trailerPath, const tagMarkerNote* record,
                         const unsigned char* softwareRecord,
                         const std::function<int(const unsigned char* exif, unsigned int exifLen,
                                                 const unsigned char* trailer, unsigned int trailerLen)>& write) {
    unsigned char* exif = nullptr;
    unsigned int exifLen = 0;
    int rc = GetExifInfoFromFile(srcPath.c_str(), &exif, &exifLen);
    if (rc != kCameraOk) return rc;
    // Missing entries are no failure: the EXIF is written with what was found.
    if (record) {
        // Attitude entries stay as they are when the record reports no attitude. Neither
        // modifier's failure stops the write.
        if (record->gyroCorrectState != kGyroStateNoAttitude) ModifyExifInfo(exif, exifLen, record);
        if (softwareRecord) ModifySoftwareInMarker(exif, exifLen, softwareRecord);
    }
    // The IFD0 software tag is updated even when there is no record.
    if (softwareRecord) ModifySoftwareTag(exif, exifLen, softwareRecord);

    unsigned char* trailer = nullptr;
    unsigned int trailerLen = 0;
    // A trailer file that cannot be read fails the whole call, and the EXIF already read is freed
    // on that path too.
    rc = readFileToStr(trailerPath.c_str(), &trailer, &trailerLen);
    if (rc == kCameraOk) {
        rc = write(exif, exifLen, trailer, trailerLen);
        std::free(trailer);
    }
    std::free(exif);
    return rc;
}

}  // namespace

int MosaicPostProcessExifInfo(const char* outFolder, const char* outName, const char* srcFolder, const char* srcName,
                              const tagMarkerNote* record, unsigned int width, unsigned int height,
                              const unsigned char* softwareRecord) {
    // The source folder must be readable before any path is built from it.
    if (!srcFolder || access(srcFolder, R_OK) != 0) return kCameraFileIo;
    const WorkFolder source(srcFolder);
    const WorkPath srcPath = source.file(srcName), trailerPath = source.thumbTrailer(),
                   outPath = WorkFolder(outFolder).file(outName);
    // If fits() is false for any path, the call ends with kCameraFileIo before any file is
    // touched.
    if (!srcPath.fits() || !trailerPath.fits() || !outPath.fits()) return kCameraFileIo;
    return withPanoramaMetadata(
        srcPath, trailerPath, record, softwareRecord,
        [&](const unsigned char* exif, unsigned int exifLen, const unsigned char* trailer, unsigned int trailerLen) {
            // The output file is read and rewritten, so it must already hold the stitched JPEG.
            return WriteExifThumbToFile(outPath.c_str(), exif, exifLen, trailer, trailerLen, width, height);
        });
}

int WritePanoramaWithExifInfo(const char* outPath, const unsigned char* jpeg, unsigned int jpegLen,
                              const char* srcFolder, const char* srcName, const tagMarkerNote* record,
                              unsigned int width, unsigned int height, const unsigned char* softwareRecord) {
    if (!outPath || !srcFolder || access(srcFolder, R_OK) != 0) return kCameraFileIo;
    const WorkFolder source(srcFolder);
    const WorkPath srcPath = source.file(srcName), trailerPath = source.thumbTrailer();
    if (!srcPath.fits() || !trailerPath.fits()) return kCameraFileIo;
    return withPanoramaMetadata(
        srcPath, trailerPath, record, softwareRecord,
        [&](const unsigned char* exif, unsigned int exifLen, const unsigned char* trailer, unsigned int trailerLen) {
            // Here the picture comes from memory, not from the file at outPath.
            return WriteExifThumbFromJpegData(outPath, jpeg, jpegLen, exif, exifLen, trailer, trailerLen, width,
                                              height);
        });
}

int LogoPicPostProcessExifInfo(const char* srcPath, const char* dstPath, unsigned int width, unsigned int height) {
    unsigned char* exif = nullptr;
    unsigned char* trailer = nullptr;
    unsigned int exifLen = 0, trailerLen = 0;
    // Reading either part may fail, and the result is then written with that part left out.
    // Metadata come from srcPath, and dstPath is rewritten in place.
    if (GetExifInfoFromFile(srcPath, &exif, &exifLen) != kCameraOk) exifLen = 0;
    if (GetThumbInfoFromFile(srcPath, &trailer, &trailerLen) != kCameraOk) trailerLen = 0;
    const int rc = WriteExifThumbToFile(dstPath, exif, exifLen, trailer, trailerLen, width, height);
    std::free(exif);
    std::free(trailer);
    return rc;
}

int GetSizeInfoFromPano(const char* path, int* width, int* height) {
    unsigned char* file = nullptr;
    unsigned int fileLen = 0;
    const int rc = readFileToStr(path, &file, &fileLen);
    // Any read failure is reported as kCameraFileIo.
    if (rc != kCameraOk) return kCameraFileIo;
    // kCameraBadValue stays when no SOF0 of at least 9 bytes comes before the scan, as in a
    // progressive JPEG.
    int result = kCameraBadValue;
    JpegSegment frame;
    if (!pw_jpegStartsWithSoi(file, fileLen)) {
        result = kCameraNotJpeg;
    } else if (pw_findJpegSegment(file, fileLen, kJpegSof0, JpegStop::AtScan, frame) == JpegSearch::Found &&
               frame.length >= 9) {
        // Precision byte, then height and width.
        if (height) *height = pw_be16(file + frame.pos + 5);
        // frame.pos is the FF of the marker: the length is at +2, the precision at +4, the height
        // at +5 and the width at +7.
        if (width) *width = pw_be16(file + frame.pos + 7);
        result = kCameraOk;
    }
    std::free(file);
    return result;
}
