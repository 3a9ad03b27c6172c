/*
 * Rebuilds a lens picture's EXIF block and writes the picture again. modifyExifInfo reads the
 * camera file's APP0 and APP1 segments and parses the APP1's IFD0, Exif and GPS directories into a
 * tagExifFileInfo through walkDirectory. It adds exposure values from a second picture's Exif
 * directory and lays out a new big-endian APP1 whose IFD0, Exif and GPS directories follow one
 * another. The picture's bytes from its first DQT marker are joined after SOI, APP0 and the new
 * APP1, and the result is written through a temporary file renamed over the output. Each step
 * returns an ExifRewriteCode, and the first non-zero code ends the run.
 */
#include "exifrewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tiffbytes.h"

namespace parvex {
namespace {

using UniqueFile = std::unique_ptr<FILE, int (*)(FILE*)>;

UniqueFile openForReading(const char* path) { return UniqueFile(std::fopen(path, "rb"), &std::fclose); }

// A diagnostic line for the developer; the rewriter's codes are never shown
// to the user.
void debugLine(const char* what, int code, const char* label = nullptr, const char* path = nullptr) {
    // When a label is given, the path is printed too, so a call with a label must also pass a
    // non-null path.
    if (label)
        std::fprintf(stderr, "%s%d%s%s\n", what, code, label, path);
    else
        std::fprintf(stderr, "%s%d\n", what, code);
}

// --- Reading -----------------------------------------------------------------

// The TIFF header sits after marker, length and "Exif" + two zero bytes.
constexpr size_t kTiffStart = 10;
// IFD0's entry count, at TIFF offset 8.
constexpr size_t kIfd0Offset = 8;
// The longest JPEG segment: its 16-bit length counts itself but not the marker.
constexpr size_t kMaxSegmentLength = 0xFFFF;

// TIFF type codes used when writing entries; reading takes a type's unit size from kTiffUnitSize
// instead.
enum : uint16_t {
    kTypeByte = 1,
    kTypeAscii = 2,
    kTypeShort = 3,
    kTypeLong = 4,
    kTypeRational = 5,
    kTypeUndefined = 7,
    kTypeSRational = 10
};

// Unit sizes of the TIFF value types 0 to 10.
constexpr uint32_t kTiffUnitSize[11] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8};

// Codes of the entries read and written; the small GPS codes are looked for only inside the GPS
// directory.
enum : uint16_t {
    kTagImageDescription = 0x010E,
    kTagMake = 0x010F,
    kTagModel = 0x0110,
    kTagOrientation = 0x0112,
    kTagSoftware = 0x0131,
    kTagDateTime = 0x0132,
    kTagExifPointer = 0x8769,
    kTagGpsPointer = 0x8825,
    kTagExposureTime = 0x829A,
    kTagFNumber = 0x829D,
    kTagIsoSpeedRatings = 0x8827,
    kTagExifVersion = 0x9000,
    kTagDateTimeOriginal = 0x9003,
    kTagExposureBiasValue = 0x9204,
    kTagFocalLength = 0x920A,
    kTagMakerNote = 0x927C,
    kTagFocalPlaneXResolution = 0xA20E,
    kTagFocalPlaneYResolution = 0xA20F,
    kTagFocalPlaneResolutionUnit = 0xA210,
    kTagFocalLengthIn35mmFilm = 0xA405,
    kTagGpsVersionId = 0,
    kTagGpsLatitudeRef = 1,
    kTagGpsLatitude = 2,
    kTagGpsLongitudeRef = 3,
    kTagGpsLongitude = 4,
    kTagGpsAltitudeRef = 5,
    kTagGpsAltitude = 6
};

// The TIFF block of a checked APP1 segment.
struct TiffBlock {
    // Points at the "MM" byte-order mark; every offset inside the entries counts from here.
    const unsigned char* data;
    // Bytes from data to the segment's end; every read is checked against it.
    size_t len;
};

// Calls visit(entry) for each entry with a value of the directory at
// `offset`, as far as its entries lie in the block. 5507 when the count lies
// outside, or for a type above 10 or a value outside the block.
template <typename Visit>
int walkDirectory(const TiffBlock& tiff, uint64_t offset, Visit&& visit) {
    // A 64-bit offset keeps offset + 2 from wrapping for an offset near 2^32.
    if (offset + 2 > tiff.len) return kExifMalformed;
    // The count is followed only as far as the block reaches: the loop stops quietly at the last
    // whole entry, so a count larger than the block gives no error.
    const uint32_t count = readBe16(tiff.data + offset);
    for (uint64_t i = 0, at = offset + 2; i < count && at + kEntrySize <= tiff.len; ++i, at += kEntrySize) {
        const uint16_t type = readBe16(tiff.data + at + 2);
        // Types above 10 would index past the 11 sizes of kTiffUnitSize, so they end the walk.
        if (type > 10) return kExifMalformed;
        const LocatedEntry e = locateEntry(tiff.data + at, kTiffUnitSize[type], tiff.data, tiff.len);
        // An entry whose located size is zero is skipped; one with a size but no value pointer
        // ends the walk with 5507.
        if (e.size == 0) continue;
        if (!e.value) return kExifMalformed;
        visit(e);
    }
    return kExifOk;
}

// IFD0 must hold at least one entry that lies in the block.
bool hasIfd0Entries(const TiffBlock& tiff) {
    // There must be room for the count at offset 8 and one entry after it, and the count must be
    // non-zero; a 10-byte block fails before the count is read.
    return tiff.len >= kIfd0Offset + 2 + kEntrySize && readBe16(tiff.data + kIfd0Offset) != 0;
}

// The text of an ASCII value: up to its first zero byte or its end.
std::string textOf(const LocatedEntry& e) {
    const char* text = reinterpret_cast<const char*>(e.value);
    // strnlen stops at the value's size, so a value without a terminating zero is read to its end
    // and not past it.
    return std::string(text, strnlen(text, size_t(e.size)));
}

// Converts the value to host order and keeps as much of it as fits `field`.
template <typename Field>
void copyInto(const LocatedEntry& e, Field* field) {
    ByteBuffer host(size_t(e.size));
    ReadTagInfo(host.data(), e.count, kTiffUnitSize[e.type], e.size, e.value);
    // Copying at most sizeof(Field) bytes drops any excess: three GPS rationals fill gpsLatitude's
    // 24 bytes exactly. A shorter value leaves the rest of the field as it was.
    std::memcpy(field, host.data(), std::min(host.size(), sizeof(Field)));
}

// The camera models whose make and model the pictures carry under other names.
struct ModelPair {
    const char* sourceMake;
    const char* sourceModel;
    const char* writtenMake;
    const char* writtenModel;
};

// Make and model must both match exactly, case included; the first matching pair wins.
constexpr ModelPair kModelPairs[] = {
    {"Parvex", "pell2", "KORDAN", "Parvex pell2"},
    {"Sorvanelle", "corvina2", "KORDAN", "Sorvanelle corvina2"},
};

void renameKnownModel(tagExifFileInfo* info) {
    for (const ModelPair& pair : kModelPairs) {
        if (info->make == pair.sourceMake && info->model == pair.sourceModel) {
            info->make = pair.writtenMake;
            info->model = pair.writtenModel;
            return;
        }
    }
}

void setFixedLensValues(tagExifFileInfo* info) {
    // Every picture gets these same values whatever the camera file holds; each rational is
    // written as given, not reduced.
    info->focalLength = {2165, 1000};
    info->focalPlaneXResolution = {16407, 10};
    info->focalPlaneYResolution = {16407, 10};
    info->focalPlaneResolutionUnit = 2;
    info->focalLengthIn35mmFilm = 12;
}

// --- Writing -----------------------------------------------------------------

// An entry to write; `value` holds its unitSize x count big-endian bytes.
struct ExifEntry {
    uint16_t tag;
    uint16_t type;
    // A count of units, not bytes: 20 for a date, 3 for a GPS latitude of three rationals.
    uint32_t count;
    ByteBuffer value;
};

using ExifDirectory = std::vector<ExifEntry>;

ExifEntry bytesEntry(uint16_t tag, uint16_t type, const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // For byte, ASCII and undefined types one unit is one byte, so the count equals the byte size.
    return {tag, type, uint32_t(size), ByteBuffer(p, p + size)};
}

ExifEntry textEntry(uint16_t tag, const std::string& text) {
    // The count includes the terminating zero: "abc" gives count 4, which still fits inside the
    // entry, while "abcd" gives 5 and moves to the value area.
    return bytesEntry(tag, kTypeAscii, text.c_str(), text.size() + 1);
}

// A date text in its fixed 20-byte field: cut to 19 characters, zero-filled.
ExifEntry dateEntry(uint16_t tag, const std::string& text) {
    ByteBuffer value(20, 0);
    // A 25-character text keeps its first 19 characters; a shorter one is padded with zeros, so
    // the 20th byte is always zero.
    std::memcpy(value.data(), text.data(), std::min<size_t>(text.size(), 19));
    return {tag, kTypeAscii, 20, value};
}

ExifEntry shortEntry(uint16_t tag, uint16_t v) {
    ByteBuffer value(2);
    putBe16(value.data(), v);
    return {tag, kTypeShort, 1, value};
}

ExifEntry longEntry(uint16_t tag, uint32_t v) {
    ByteBuffer value(4);
    putBe32(value.data(), v);
    return {tag, kTypeLong, 1, value};
}

template <typename Rational>
ExifEntry rationalEntry(uint16_t tag, uint16_t type, const Rational* r, uint32_t count) {
    // Each rational takes 8 bytes, numerator then denominator, both big-endian; signed values are
    // stored by their bit pattern through the uint32_t cast.
    ByteBuffer value(size_t(count) * 8);
    for (uint32_t i = 0; i < count; ++i) {
        putBe32(&value[i * 8], uint32_t(r[i].numerator));
        putBe32(&value[i * 8 + 4], uint32_t(r[i].denominator));
    }
    return {tag, type, count, value};
}

// Bytes a directory takes: count, entries, next-directory offset and the
// values longer than 4 bytes.
size_t directorySize(const ExifDirectory& dir) {
    // A directory of 8 entries with two 8-byte values takes 2 + 8 x kEntrySize + 4 + 16 bytes;
    // values of 4 bytes or fewer sit inside their entries and add nothing.
    size_t size = 2 + dir.size() * kEntrySize + 4;
    for (const ExifEntry& e : dir)
        if (e.value.size() > 4) size += e.value.size();
    return size;
}

// Writes one entry at `cursor` and, when longer than 4 bytes, its value at
// `dataOffset` from `tiff`; advances both.
void WriteTagInfo(unsigned char** cursor, uint32_t* dataOffset, unsigned char* tiff, const ExifEntry& e) {
    // The entry is tag, type and count, then a 4-byte field that holds either the value or its
    // offset.
    unsigned char* slot = *cursor;
    putBe16(slot, e.tag);
    putBe16(slot + 2, e.type);
    putBe32(slot + 4, e.count);
    // Values over 4 bytes go to the data area, and the entry holds their offset from the TIFF
    // start. Shorter values are copied left-aligned into the field, and the unused bytes keep the
    // buffer's zeros.
    if (e.value.size() > 4) {
        std::memcpy(tiff + *dataOffset, e.value.data(), e.value.size());
        putBe32(slot + 8, *dataOffset);
        *dataOffset += uint32_t(e.value.size());
    } else {
        std::memcpy(slot + 8, e.value.data(), e.value.size());
    }
    *cursor += kEntrySize;
}

// Writes the directory at TIFF offset `at`, its values right after it.
void writeDirectory(unsigned char* tiff, uint32_t at, const ExifDirectory& dir) {
    putBe16(tiff + at, uint16_t(dir.size()));
    unsigned char* cursor = tiff + at + 2;
    // The data area starts after the count, all entries and the 4-byte next-directory offset,
    // which is what directorySize counts.
    uint32_t dataOffset = at + uint32_t(2 + dir.size() * kEntrySize + 4);
    for (const ExifEntry& e : dir) WriteTagInfo(&cursor, &dataOffset, tiff, e);
    // A zero next offset ends the chain, so no further directory follows.
    putBe32(cursor, 0);
}

ExifDirectory ifd0Entries(const tagExifFileInfo& info) {
    // Order matters: makeExifBuf replaces entries 6 and 7 with the real Exif and GPS pointers once
    // the sizes are known. The placeholders already have their final 4-byte size, so the layout
    // does not change.
    return {textEntry(kTagImageDescription, info.imageDescription),
            textEntry(kTagMake, info.make),
            textEntry(kTagModel, info.model),
            shortEntry(kTagOrientation, info.orientation),
            textEntry(kTagSoftware, info.software),
            dateEntry(kTagDateTime, info.dateTime),
            longEntry(kTagExifPointer, 0),
            longEntry(kTagGpsPointer, 0)};
}

ExifDirectory exifEntries(const tagExifFileInfo& info) {
    ExifDirectory dir = {bytesEntry(kTagExifVersion, kTypeUndefined, info.exifVersion.data(), info.exifVersion.size()),
                         dateEntry(kTagDateTimeOriginal, info.dateTimeOriginal),
                         rationalEntry(kTagFocalLength, kTypeRational, &info.focalLength, 1),
                         rationalEntry(kTagFocalPlaneXResolution, kTypeRational, &info.focalPlaneXResolution, 1),
                         rationalEntry(kTagFocalPlaneYResolution, kTypeRational, &info.focalPlaneYResolution, 1),
                         shortEntry(kTagFocalPlaneResolutionUnit, info.focalPlaneResolutionUnit),
                         shortEntry(kTagFocalLengthIn35mmFilm, info.focalLengthIn35mmFilm),
                         rationalEntry(kTagExposureTime, kTypeRational, &info.exposureTime, 1),
                         rationalEntry(kTagFNumber, kTypeRational, &info.fNumber, 1),
                         rationalEntry(kTagExposureBiasValue, kTypeSRational, &info.exposureBiasValue, 1),
                         shortEntry(kTagIsoSpeedRatings, info.isoSpeedRatings)};
    // With no maker note in the camera file, the entry is left out rather than written with count
    // zero.
    if (!info.makerNote.empty())
        dir.push_back(bytesEntry(kTagMakerNote, kTypeUndefined, info.makerNote.data(), info.makerNote.size()));
    return dir;
}

ExifDirectory gpsEntries(const tagExifFileInfo& info) {
    // Each reference is written as its two stored bytes, and latitude and longitude as three
    // rationals each.
    return {bytesEntry(kTagGpsVersionId, kTypeByte, info.gpsVersionId.data(), info.gpsVersionId.size()),
            bytesEntry(kTagGpsLatitudeRef, kTypeAscii, info.gpsLatitudeRef.data(), info.gpsLatitudeRef.size()),
            rationalEntry(kTagGpsLatitude, kTypeRational, info.gpsLatitude.data(), 3),
            bytesEntry(kTagGpsLongitudeRef, kTypeAscii, info.gpsLongitudeRef.data(), info.gpsLongitudeRef.size()),
            rationalEntry(kTagGpsLongitude, kTypeRational, info.gpsLongitude.data(), 3),
            bytesEntry(kTagGpsAltitudeRef, kTypeByte, &info.gpsAltitudeRef, 1),
            rationalEntry(kTagGpsAltitude, kTypeRational, &info.gpsAltitude, 1)};
}

// Replaces `path` by `parts` written one after another: a temporary file in
// the same folder, synced and renamed over it. The picture keeps its mode.
bool replaceFile(const char* path, std::initializer_list<const ByteBuffer*> parts) {
    // The temporary file sits next to the target, so the rename stays within one file system;
    // mkstemp replaces the six X's with a unique name.
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat old;
    // Keeps the permission bits of an existing output; a new output gets 0644.
    fchmod(fd, stat(path, &old) == 0 ? old.st_mode & 07777 : 0644);
    UniqueFile file(fdopen(fd, "wb"), &std::fclose);
    // When fdopen fails the descriptor is still open, so it is closed here before the temporary
    // file is removed.
    if (!file) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = true;
    // Once ok is false, the remaining parts are not written.
    for (const ByteBuffer* part : parts)
        ok = ok && std::fwrite(part->data(), 1, part->size(), file.get()) == part->size();
    ok = ok && std::fflush(file.get()) == 0 && fsync(fd) == 0;
    // release() hands the stream to fclose so the UniqueFile does not close it a second time; a
    // failing fclose, which also closes fd, fails the whole write.
    ok = std::fclose(file.release()) == 0 && ok;
    // The rename comes only after the data is synced, so the output is either the old file or the
    // complete new one.
    ok = ok && std::rename(temp.c_str(), path) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// Reads the whole segment whose 4-byte head is in `head` and whose length
// field is `length` (at least 2). False on a short read.
bool readSegment(FILE* file, const unsigned char head[4], uint16_t length, ByteBuffer* segment) {
    // The length counts its own two bytes but not the marker: length 16 gives an 18-byte segment,
    // of which 4 bytes are already in head and 14 are read.
    segment->assign(size_t(length) + 2, 0);
    std::memcpy(segment->data(), head, 4);
    const size_t rest = segment->size() - 4;
    return std::fread(segment->data() + 4, 1, rest, file) == rest;
}

}  // namespace

int ModifyExif::modifyExifInfo(const char* srcExif, const char* srcParsePic, const char* imgIn,
                               const char* imgOut) const {
    ByteBuffer app0, app1;
    int ret = getExifInfoFromFile(srcExif, &app0, &app1);
    if (ret != kExifOk) {
        debugLine("get ExifInfo From File failed! ret = ", ret, "   srcExif = ", srcExif);
        return ret;
    }
    // getExifInfoFromFile returns 0 even when APP0 or a valid APP1 is missing, so that case is
    // turned into 5512 here.
    if (app0.empty() || app1.empty()) return kExifMissingSegment;
    ByteBuffer newApp1;
    ret = exifBufTransform(app1.data(), unsigned(app1.size()), srcParsePic, &newApp1);
    if (ret != kExifOk) {
        debugLine("exifBufTransform failed! ret = ", ret);
        return ret;
    }
    ByteBuffer image;
    // The image data is read fully into memory before anything is written, which lets imgIn and
    // imgOut be the same file.
    ret = getImgDataFromFile(imgIn, &image);
    if (ret != kExifOk) {
        debugLine("getImgDataFromFile failed! ret = ", ret);
        return ret;
    }
    // Everything in the input before its DQT marker, its own APP segments included, is dropped and
    // replaced by the camera file's APP0 and the new APP1.
    const ByteBuffer soi = {0xFF, 0xD8};
    if (!replaceFile(imgOut, {&soi, &app0, &newApp1, &image})) {
        std::fprintf(stderr, "fwrite failed!\n");
        return kExifShortWrite;
    }
    return kExifOk;
}

int ModifyExif::getExifInfoFromFile(const char* path, ByteBuffer* app0, ByteBuffer* app1) const {
    app0->clear();
    app1->clear();
    UniqueFile file = openForReading(path);
    if (!file) return kExifCannotOpen;
    unsigned char head[4];
    // Only the first two bytes are checked against SOI; head then serves as a 4-byte window over
    // marker and length.
    if (std::fread(head, 1, 2, file.get()) != 2 || head[0] != 0xFF || head[1] != 0xD8) return kExifNotJpeg;
    while (std::fread(head, 1, 4, file.get()) == 4) {
        const uint16_t marker = readBe16(head);
        const uint16_t length = readBe16(head + 2);
        // Reaching the DQT marker means no APP1 came before it, so app1 stays empty.
        if (marker == 0xFFDB) return kExifOk;
        // Only the first APP1 is considered, valid or not: a short read or a failed header check
        // clears it, and the scan stops either way.
        if (marker == 0xFFE1 && length >= 2) {
            if (!readSegment(file.get(), head, length, app1) ||
                checkExifHeader(app1->data(), unsigned(app1->size())) != 0)
                app1->clear();
            return kExifOk;
        }
        if (marker == 0xFFE0 && length >= 2) {
            // The first complete APP0 segment is the one kept.
            ByteBuffer segment;
            // A later APP0 is still read so the file position moves past it, but it is dropped.
            if (readSegment(file.get(), head, length, &segment) && app0->empty()) *app0 = std::move(segment);
            continue;
        }
        // Not a segment start: look again one byte further on.
        if (std::fseek(file.get(), -3, SEEK_CUR) != 0) return kExifOk;
    }
    // The scan also ends here at end of file or on a failed seek, returning 0 with whatever
    // segments were found.
    return kExifOk;
}

int ModifyExif::getImgDataFromFile(const char* path, ByteBuffer* data) const {
    data->clear();
    ByteBuffer bytes;
    // A limit of SIZE_MAX asks for the whole file.
    if (!readFileHead(path, SIZE_MAX, &bytes)) return kExifCannotOpen;
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return kExifNotJpeg;
    size_t pos = 2;
    while (pos + 4 <= bytes.size()) {
        const uint16_t marker = readBe16(&bytes[pos]);
        if (marker == 0xFFDB) {
            // The data runs from the DQT marker to the end of the file, including any bytes after
            // the image itself.
            data->assign(bytes.begin() + std::ptrdiff_t(pos), bytes.end());
            return kExifOk;
        }
        // APP0, APP1 and APP13 segments are skipped by their length: an APP0 of length 16 at pos 2
        // moves pos to 20. Any other byte is passed one at a time until FF DB is found.
        if (marker == 0xFFE0 || marker == 0xFFE1 || marker == 0xFFED)
            pos += 2 + size_t(readBe16(&bytes[pos + 2]));
        else
            ++pos;
    }
    // Also reached when a segment length carries pos past the end of the buffer.
    return kExifMissingSegment;
}

int ModifyExif::exifBufTransform(const unsigned char* app1, unsigned int app1Len, const char* srcParsePic,
                                 ByteBuffer* out) const {
    tagExifFileInfo info;
    int ret = getExifFromBuf(app1, app1Len, &info);
    // Each step runs only when the one before returned 0, and the first non-zero code is returned.
    if (ret == kExifOk) ret = getExifFromParsePic(srcParsePic, &info);
    if (ret == kExifOk) ret = makeExifBuf(info, out);
    return ret;
}

int ModifyExif::getExifFromBuf(const unsigned char* app1, unsigned int len, tagExifFileInfo* info) const {
    int ret = checkExifHeader(app1, len);
    if (ret != kExifOk) return ret;
    // The TIFF block starts 10 bytes in; checkExifHeader's minimum of 20 bytes keeps len -
    // kTiffStart from wrapping.
    const TiffBlock tiff = {app1 + kTiffStart, len - kTiffStart};
    if (!hasIfd0Entries(tiff)) return kExifMalformed;

    // One flag each for description, make, model, software and date; all five must be seen.
    bool texts[5] = {};
    bool exifFound = false, gpsFound = false;
    uint32_t exifOffset = 0, gpsOffset = 0;
    ret = walkDirectory(tiff, kIfd0Offset, [&](const LocatedEntry& e) {
        switch (e.tag) {
            case kTagImageDescription:
                info->imageDescription = textOf(e);
                texts[0] = true;
                break;
            case kTagMake:
                info->make = textOf(e);
                texts[1] = true;
                break;
            case kTagModel:
                info->model = textOf(e);
                texts[2] = true;
                break;
            case kTagSoftware:
                info->software = textOf(e);
                texts[3] = true;
                break;
            case kTagDateTime:
                info->dateTime = textOf(e);
                texts[4] = true;
                break;
            case kTagOrientation:
                copyInto(e, &info->orientation);
                break;
            case kTagExifPointer:
                // Used as the Exif directory's offset within the block; walkDirectory checks it
                // against the block length.
                exifOffset = e.field;
                exifFound = true;
                break;
            case kTagGpsPointer:
                gpsOffset = e.field;
                gpsFound = true;
                break;
            default:
                break;
        }
    });
    if (ret != kExifOk) return ret;
    // An IFD0 lacking any of the five texts or either pointer yields 5507, so a camera file
    // without a GPS pointer is refused.
    if (!exifFound || !gpsFound || !std::all_of(std::begin(texts), std::end(texts), [](bool t) { return t; }))
        return kExifMalformed;
    // Renaming runs after IFD0 is read, so it compares the file's own make and model.
    renameKnownModel(info);

    bool dateFound = false;
    ret = walkDirectory(tiff, exifOffset, [&](const LocatedEntry& e) {
        switch (e.tag) {
            case kTagMakerNote:
                // The maker note is copied byte for byte, with no host-order conversion, and
                // written back as type undefined.
                info->makerNote.assign(e.value, e.value + e.size);
                break;
            case kTagDateTimeOriginal:
                info->dateTimeOriginal = textOf(e);
                dateFound = true;
                break;
            case kTagExifVersion:
                copyInto(e, &info->exifVersion);
                break;
            default:
                break;
        }
    });
    if (ret != kExifOk) return ret;
    if (!dateFound) return kExifMalformed;

    // GPS fields the directory lacks keep their zero defaults and are still written.
    ret = walkDirectory(tiff, gpsOffset, [&](const LocatedEntry& e) {
        switch (e.tag) {
            case kTagGpsVersionId:
                copyInto(e, &info->gpsVersionId);
                break;
            case kTagGpsLatitudeRef:
                copyInto(e, &info->gpsLatitudeRef);
                break;
            case kTagGpsLatitude:
                copyInto(e, &info->gpsLatitude);
                break;
            case kTagGpsLongitudeRef:
                copyInto(e, &info->gpsLongitudeRef);
                break;
            case kTagGpsLongitude:
                copyInto(e, &info->gpsLongitude);
                break;
            case kTagGpsAltitudeRef:
                copyInto(e, &info->gpsAltitudeRef);
                break;
            case kTagGpsAltitude:
                copyInto(e, &info->gpsAltitude);
                break;
            default:
                break;
        }
    });
    if (ret != kExifOk) return ret;
    // The fixed lens values overwrite anything read, and are set only when every directory was
    // read without error.
    setFixedLensValues(info);
    return kExifOk;
}

int ModifyExif::getExifFromParsePic(const char* path, tagExifFileInfo* info) const {
    ByteBuffer app0, app1;
    const int ret = getExifInfoFromFile(path, &app0, &app1);
    if (ret != kExifOk) {
        debugLine("getExifInfoFromFile failed! ret = ", ret, "   srcParsePic = ", path);
        return ret;
    }
    // A lens picture without a valid EXIF APP1 gives 5512.
    if (app1.empty()) return kExifMissingSegment;
    return getExposureFromBuf(app1.data(), unsigned(app1.size()), info);
}

int ModifyExif::getExposureFromBuf(const unsigned char* app1, unsigned int len, tagExifFileInfo* info) const {
    int ret = checkExifHeader(app1, len);
    if (ret != kExifOk) return ret;
    const TiffBlock tiff = {app1 + kTiffStart, len - kTiffStart};
    if (!hasIfd0Entries(tiff)) return kExifMalformed;
    uint32_t exifOffset = 0;
    ret = walkDirectory(tiff, kIfd0Offset, [&](const LocatedEntry& e) {
        // Only the first Exif pointer counts; a pointer of 0 is treated as missing and gives 5507.
        if (e.tag == kTagExifPointer && exifOffset == 0) exifOffset = e.field;
    });
    if (ret != kExifOk) return ret;
    if (exifOffset == 0) return kExifMalformed;
    // Exposure values the directory lacks keep whatever info already held, zero for a new record.
    return walkDirectory(tiff, exifOffset, [&](const LocatedEntry& e) {
        switch (e.tag) {
            case kTagExposureTime:
                copyInto(e, &info->exposureTime);
                break;
            case kTagFNumber:
                copyInto(e, &info->fNumber);
                break;
            case kTagIsoSpeedRatings:
                copyInto(e, &info->isoSpeedRatings);
                break;
            case kTagExposureBiasValue:
                copyInto(e, &info->exposureBiasValue);
                break;
            default:
                break;
        }
    });
}

int ModifyExif::makeExifBuf(const tagExifFileInfo& info, ByteBuffer* out) const {
    ExifDirectory ifd0 = ifd0Entries(info);
    const ExifDirectory exif = exifEntries(info);
    const ExifDirectory gps = gpsEntries(info);
    // IFD0 starts at TIFF offset 8, right after the 8-byte TIFF header; the Exif and GPS
    // directories follow it, each with its values.
    const size_t exifAt = kIfd0Offset + directorySize(ifd0);
    const size_t gpsAt = exifAt + directorySize(exif);
    const size_t total = kTiffStart + gpsAt + directorySize(gps);
    // The length field leaves out the 2-byte marker, so total - 2 must fit 16 bits; a long maker
    // note or text can push it over.
    if (total - 2 > kMaxSegmentLength) return kExifMalformed;
    // Indices 6 and 7 are the two pointer entries in ifd0Entries' order.
    ifd0[6] = longEntry(kTagExifPointer, uint32_t(exifAt));
    ifd0[7] = longEntry(kTagGpsPointer, uint32_t(gpsAt));

    // Zero-filled, so the unused bytes of short entry fields are zero.
    out->assign(total, 0);
    unsigned char* seg = out->data();
    // APP1 marker, a length filled in below, "Exif" and two zero bytes, then the TIFF header:
    // "MM", 42, and IFD0 at offset 8.
    const unsigned char head[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    std::memcpy(seg, head, sizeof head);
    putBe16(seg + 2, uint16_t(total - 2));
    unsigned char* tiff = seg + kTiffStart;
    writeDirectory(tiff, kIfd0Offset, ifd0);
    writeDirectory(tiff, uint32_t(exifAt), exif);
    writeDirectory(tiff, uint32_t(gpsAt), gps);
    return kExifOk;
}

int ModifyExif::checkExifHeader(const unsigned char* buf, unsigned int len) {
    // 20 bytes covers the 10-byte preamble, the 8-byte TIFF header and IFD0's entry count.
    if (!buf || len < 20) return kExifSegmentTooShort;
    static const unsigned char kApp1Exif[] = {0xFF, 0xE1};
    static const unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    // Bytes 2 and 3, the segment length, are not compared.
    if (std::memcmp(buf, kApp1Exif, 2) != 0 || std::memcmp(buf + 4, kExif, 6) != 0) return kExifNotExifSegment;
    if (buf[10] != 'M' && buf[11] != 'M') return kExifNotBigEndian;
    return kExifOk;
}

}  // namespace parvex
