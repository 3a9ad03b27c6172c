// Reading the camera's maker note and the big-endian value codec.
#include "metadata/makernote.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "metadata/bytes_be.h"
#include "metadata/whole_file.h"

namespace {

// This is indexed by the maker value type. MakerType2ByteLen guards the index, so a type of
// kMakerTypeCount or more never reads it.
const unsigned int kUnitSizes[kMakerTypeCount] = {1, 1, 2, 4, 8, 1, 2, 4, 8, 1};

// A file of this size or more cannot be described by the 32-bit lengths.
const long long kMaxFileSize = 2LL * 1024 * 1024 * 1024;

const unsigned int kExifIfdPointerTag = 0x8769;
const unsigned int kMakerNoteEntryTag = 0x927C;
// findMarkNote adds this to every offset read from the EXIF directories. Those offsets count from
// this position within the APP1 buffer.
const unsigned int kMakerNoteTiffStart = 10;  // TIFF header within the APP1 segment
// findMarkNote reads IFD0's entry count here and walks its entries from 2 bytes further on.
const unsigned int kMakerNoteIfd0Count = 18;  // IFD0 entry count within the APP1 segment

// Entries with a tag of 50 or more are skipped by getMarkerInfo. kTagFields has one slot for each
// tag below it.
const unsigned int kMakerTagCount = 50;
// Tag 49 counts as an attitude entry, as tags 43 to 46 do.
const unsigned int kGyroStateTag = 49;
const unsigned char kGyroNoAttitude = 2;

// Where a maker tag lands in the record: an inline field of `width` bytes,
// or a heap block.
struct TagField {
    size_t offset;
    unsigned int width;  // 0 for a heap block
};

#define PW_INLINE(member) \
    { offsetof(tagMarkerNote, member), sizeof(((tagMarkerNote*)0)->member) }
#define PW_HEAP(member) \
    { offsetof(tagMarkerNote, member), 0 }

// The maker tag indexes this table, so the entries must stay in tag order 0 to 49. The initializer
// lists exactly kMakerTagCount entries.
const TagField kTagFields[kMakerTagCount] = {
    PW_INLINE(version),          PW_HEAP(keptTag1),           PW_HEAP(firmwareVersion),
    PW_HEAP(keptTag3),           PW_HEAP(keptTag4),           PW_HEAP(softwareVersion),
    PW_INLINE(keptTag6),         PW_INLINE(keptTag7),         PW_INLINE(keptTag8),
    PW_INLINE(keptTag9),         PW_INLINE(keptTag10),        PW_INLINE(keptTag11),
    PW_INLINE(exposure),         PW_INLINE(keptTag13),        PW_INLINE(keptTag14),
    PW_INLINE(keptTag15),        PW_INLINE(isoInfo),          PW_INLINE(keptTag17),
    PW_INLINE(keptTag18),        PW_INLINE(keptTag19),        PW_INLINE(keptTag20),
    PW_INLINE(keptTag21),        PW_INLINE(keptTag22),        PW_INLINE(keptTag23),
    PW_INLINE(keptTag24),        PW_INLINE(keptTag25),        PW_INLINE(keptTag26),
    PW_INLINE(keptTag27),        PW_INLINE(keptTag28),        PW_INLINE(keptTag29),
    PW_INLINE(keptTag30),        PW_INLINE(fusionOption),     PW_INLINE(keptTag32),
    PW_INLINE(eulerAngles),      PW_INLINE(rotationSequence), PW_INLINE(logoPosition),
    PW_INLINE(attitudeData),     PW_INLINE(exposureMode),     PW_INLINE(keptTag38),
    PW_HEAP(wifiName),           PW_HEAP(keptTag40),          PW_HEAP(littleChart),
    PW_HEAP(photoInfo),          PW_INLINE(lensEulerAngles),  PW_INLINE(lensRotationSequence),
    PW_INLINE(lensAttitudeData), PW_INLINE(lensFlags),        PW_INLINE(keptTag47),
    PW_INLINE(keptTag48),        PW_INLINE(gyroCorrectState),
};

#undef PW_INLINE
#undef PW_HEAP

// decideGyroState needs at least five counted entries among these tags. A repeated tag is counted
// again.
bool isAttitudeTag(unsigned int tag) {
    return tag == 43 || tag == 44 || tag == 45 || tag == 46 || tag == kGyroStateTag;
}

// Checks shared by both directions of the codec.
int checkConversion(unsigned char* dst, unsigned short type, unsigned int count, unsigned int unitSize,
                    unsigned int size, const unsigned char* src) {
    if (!dst || !src || count == 0 || size == 0) return kCameraBadValue;
    // The product is taken in 64 bits, so a huge count cannot wrap around to equal size.
    if (unitSize != MakerType2ByteLen(type) || (uint64_t)count * unitSize != size) return kCameraBadValue;
    return kCameraOk;
}

// Stores one maker entry's big-endian data into its record field.
int storeTag(tagMarkerNote* record, unsigned int tag, unsigned short type, unsigned int count, unsigned int unitSize,
             const unsigned char* data) {
    // getMarkerInfo has already checked that tag is below kMakerTagCount, so the table index is in
    // range.
    const TagField& field = kTagFields[tag];
    unsigned char* base = reinterpret_cast<unsigned char*>(record) + field.offset;
    if (field.width != 0) return ReadTagIntoField(base, field.width, type, count, unitSize, data);
    MakerBlock* block = reinterpret_cast<MakerBlock*>(base);
    // This fits in 32 bits because readDirectoryEntry checked in 64 bits that the data lies inside
    // the note's 32-bit length.
    const unsigned int size = count * unitSize;
    // A repeated tag replaces the earlier block. size is reset before the allocation, so a failed
    // calloc leaves data null with size 0.
    free(block->data);
    block->size = 0;
    // The one extra zeroed byte terminates text fields. calloc also covers the case of a zero
    // size.
    block->data = static_cast<unsigned char*>(calloc((size_t)size + 1, 1));
    if (!block->data) return kCameraNoMemory;
    block->size = size;
    return ReadTagInfo(block->data, type, count, unitSize, size, data);
}

bool isVersionEntry(const unsigned char* entry) {
    // The first entry must carry tag 0, type 9 and count 4, with the first byte of its inline
    // value field non-zero.
    return pw_be16(entry) == 0 && pw_be16(entry + 2) == 9 && pw_be32(entry + 4) == 4 && entry[8] != 0;
}

void decideGyroState(tagMarkerNote* record, unsigned int attitudeEntries) {
    const uint8_t* flags = record->lensFlags;
    const bool noFlag = flags[0] == 0 && flags[1] == 0 && flags[2] == 0 && flags[3] == 0;
    // The state becomes 2 if fewer than five attitude entries were stored, if the stored state is
    // not 0 or 1, or if all four lens flags are zero.
    if (attitudeEntries < 5 || record->gyroCorrectState > 1 || noFlag) record->gyroCorrectState = kGyroNoAttitude;
}

}  // namespace

unsigned int MakerType2ByteLen(unsigned int type) { return type < kMakerTypeCount ? kUnitSizes[type] : 0; }

// Values of more than 4 bytes lie out of line, at the offset held in bytes 8 to 11. Otherwise the
// value field itself, at entryPos + 8, holds them.
DirectoryEntry readDirectoryEntry(const unsigned char* base, uint64_t baseLen, uint64_t entryPos) {
    const unsigned char* entry = base + entryPos;
    DirectoryEntry e;
    e.tag = pw_be16(entry);
    e.type = pw_be16(entry + 2);
    e.count = pw_be32(entry + 4);
    e.unitSize = MakerType2ByteLen(e.type);
    e.size = (uint64_t)e.unitSize * e.count;
    e.dataPos = e.size > 4 ? pw_be32(entry + 8) : entryPos + 8;
    // The sum is taken in 64 bits and cannot wrap. An entry with size 0, which includes every
    // unknown type, never counts as inside.
    e.dataInside = e.size > 0 && e.dataPos + e.size <= baseLen;
    return e;
}

bool findDirectoryEntry(const unsigned char* buf, uint64_t len, uint64_t first, unsigned int count, unsigned int tag,
                        uint64_t* entry) {
    for (unsigned int i = 0; i < count; ++i) {
        // For example, with first at 20 and i at 2, the entry starts at 20 + 24 = 44.
        const uint64_t e = first + (uint64_t)i * kMakerEntrySize;
        // The first entry that does not fit ends the search. Later entries are not looked at.
        if (e + kMakerEntrySize > len) return false;
        if (pw_be16(buf + e) == tag) {
            *entry = e;
            return true;
        }
    }
    return false;
}

int readFileToStr(const char* path, unsigned char** data, unsigned int* len) {
    if (!path || !data || !len) return kCameraFileIo;
    *data = nullptr;
    *len = 0;
    unsigned char* buf = nullptr;
    size_t size = 0;
    // The callback allocates once the file's size is known. An empty file still gets 1 byte, so
    // buf is not null on success.
    const FileIoResult read = pw_readWholeFile(path, kMaxFileSize - 1, [&](size_t bytes) {
        size = bytes;
        buf = static_cast<unsigned char*>(malloc(bytes > 0 ? bytes : 1));
        return buf;
    });
    if (read != FileIoResult::kOk) {
        // buf is still null when the read failed before the callback ran, and free(nullptr) does
        // nothing.
        free(buf);
        return cameraFileCode(read, false);
    }
    *data = buf;
    *len = (unsigned int)size;
    return kCameraOk;
}

int findExifStartPos(const unsigned char* buf, unsigned int len, unsigned int* pos) {
    static const unsigned char kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!buf || len < 9) return kCameraBufferShort;
    // p + 9 < len keeps the 6-byte identifier at p + 4 to p + 9 inside the buffer. The scan goes
    // byte by byte, not segment by segment.
    for (unsigned int p = 0; p + 9 < len; ++p) {
        if (buf[p] == 0xFF && buf[p + 1] == 0xE1 && memcmp(buf + p + 4, kExifId, 6) == 0) {
            *pos = p;
            return kCameraOk;
        }
    }
    return kCameraMissing;
}

int findMarkNote(const unsigned char* app1, unsigned int len, unsigned int* notePos, unsigned int* noteLen) {
    // IFD0's 2-byte entry count at offset 18 must lie inside the buffer.
    if (!app1 || len < kMakerNoteIfd0Count + 2) return kCameraBufferShort;
    uint64_t entry = 0;
    if (!findDirectoryEntry(app1, len, kMakerNoteIfd0Count + 2, pw_be16(app1 + kMakerNoteIfd0Count), kExifIfdPointerTag,
                            &entry))
        return kCameraBufferShort;
    // The entry's value field holds the Exif IFD offset, counted from the TIFF start.
    const uint64_t exifIfd = pw_be32(app1 + entry + 8);
    // exifIfd + 12 equals exifCount + 2, so this check keeps the Exif IFD's 2-byte entry count
    // inside the buffer.
    if (exifIfd == 0 || exifIfd + 12 > len) return kCameraBufferShort;
    const uint64_t exifCount = kMakerNoteTiffStart + exifIfd;
    if (!findDirectoryEntry(app1, len, exifCount + 2, pw_be16(app1 + exifCount), kMakerNoteEntryTag, &entry))
        return kCameraMissing;
    // The MakerNote entry's count field is taken as its length in bytes.
    const uint64_t length = pw_be32(app1 + entry + 4);
    const uint64_t position = (uint64_t)pw_be32(app1 + entry + 8) + kMakerNoteTiffStart;
    // For example, a note at position 1000 with length 500 needs len of at least 1500. The sum is
    // 64-bit, so it cannot wrap.
    if (position + length > len) return kCameraBufferShort;
    *notePos = (unsigned int)position;
    *noteLen = (unsigned int)length;
    return kCameraOk;
}

int getMarkerInfo(const unsigned char* note, unsigned int len, tagMarkerNote* record) {
    if (!record) return kCameraNoRecord;
    // The note must hold at least the 2-byte count and one 12-byte entry, 14 bytes in all.
    if (!note || len < 2 + kMakerEntrySize) return kCameraBadMakerNote;
    record->entryCount = pw_be16(note);
    if (record->entryCount == 0) return kCameraBadMakerNote;
    unsigned int attitudeEntries = 0;
    for (unsigned int k = 0; k < record->entryCount; ++k) {
        const uint64_t e = 2 + (uint64_t)k * kMakerEntrySize;
        // A count larger than the buffer can hold is tolerated. The walk just ends at the last
        // whole entry.
        if (e + kMakerEntrySize > len) break;
        if (k == 0 && !isVersionEntry(note + e)) return kCameraBadMakerNote;
        const DirectoryEntry entry = readDirectoryEntry(note, len, e);
        // Zero-size entries, including those of unknown types, are skipped before the bounds
        // check.
        if (entry.size == 0) continue;
        if (!entry.dataInside) return kCameraBadMakerNote;
        // Unknown tags are skipped only after their data was checked to be inside the note.
        if (entry.tag >= kMakerTagCount) continue;
        const int rc = storeTag(record, entry.tag, entry.type, entry.count, entry.unitSize, note + entry.dataPos);
        if (rc != kCameraOk) return rc;
        // An entry is counted only after its store succeeded.
        if (isAttitudeTag(entry.tag)) ++attitudeEntries;
    }
    decideGyroState(record, attitudeEntries);
    return kCameraOk;
}

int getMarkerInfoFromPic(const unsigned char* buf, unsigned int len, tagMarkerNote** record) {
    if (!record) return kCameraNoRecord;
    unsigned int exifPos = 0;
    int rc = findExifStartPos(buf, len, &exifPos);
    if (rc != kCameraOk) return rc;
    unsigned int notePos = 0, noteLen = 0;
    // findExifStartPos returns a position below len, so this length cannot underflow.
    rc = findMarkNote(buf + exifPos, len - exifPos, &notePos, &noteLen);
    // A file without a maker note gives success and leaves *record as it was.
    if (rc == kCameraMissing) return kCameraOk;
    if (rc != kCameraOk) return rc;
    // The old record is freed first. calloc zeroes the new one, so every heap field starts null
    // for storeTag and vmFreeMakerNoteParam.
    vmFreeMakerNoteParam(record);
    *record = static_cast<tagMarkerNote*>(calloc(1, sizeof(tagMarkerNote)));
    if (!*record) return kCameraNoMemory;
    rc = getMarkerInfo(buf + exifPos + notePos, noteLen, *record);
    // On failure the partly filled record is freed and *record becomes null.
    if (rc != kCameraOk) vmFreeMakerNoteParam(record);
    return rc;
}

tagMarkerNote* getMarkerInfoForApp(const unsigned char* app1, unsigned int len) {
    unsigned int notePos = 0, noteLen = 0;
    if (findMarkNote(app1, len, &notePos, &noteLen) != kCameraOk) return nullptr;
    tagMarkerNote* record = static_cast<tagMarkerNote*>(calloc(1, sizeof(tagMarkerNote)));
    if (!record) return nullptr;
    // vmFreeMakerNoteParam sets record to null, so a parse failure returns null.
    if (getMarkerInfo(app1 + notePos, noteLen, record) != kCameraOk) vmFreeMakerNoteParam(&record);
    return record;
}

void vmFreeMakerNoteParam(tagMarkerNote** record) {
    if (!record || !*record) return;
    unsigned char* base = reinterpret_cast<unsigned char*>(*record);
    // Only heap fields (width 0) own memory. A field that was never set is null, because the
    // record was allocated zeroed.
    for (const TagField& field : kTagFields)
        if (field.width == 0) free(reinterpret_cast<MakerBlock*>(base + field.offset)->data);
    free(*record);
    *record = nullptr;
}

int ReadTagInfo(unsigned char* dst, unsigned short type, unsigned int count, unsigned int unitSize, unsigned int size,
                const unsigned char* src) {
    const int rc = checkConversion(dst, type, count, unitSize, size, src);
    if (rc != kCameraOk) return rc;
    pw_swapBigEndianUnits(dst, src, count, unitSize);
    return kCameraOk;
}

int ReadTagIntoField(unsigned char* field, unsigned int width, unsigned short type, unsigned int count,
                     unsigned int unitSize, const unsigned char* src) {
    // room is the number of whole units that fit. With width 8, unit size 4 and count 3, room is 2
    // and only the first 8 bytes are converted. An unknown type has unitSize 0, which gives room
    // 0: the field is zeroed and success is returned.
    const unsigned int room = unitSize == 0 ? 0 : width / unitSize;
    const unsigned int units = count < room ? count : room;
    memset(field, 0, width);
    if (units == 0) return kCameraOk;
    return ReadTagInfo(field, type, units, unitSize, units * unitSize, src);
}

int MakerValue2Array(unsigned char* dst, unsigned short type, unsigned int count, unsigned int unitSize,
                     unsigned int size, const unsigned char* src) {
    // An unknown type with otherwise usable arguments gets its own code here. checkConversion
    // would report it as a bad value.
    if (type >= kMakerTypeCount && dst && src && count != 0 && size != 0) return kCameraTypeNotWritable;
    const int rc = checkConversion(dst, type, count, unitSize, size, src);
    if (rc != kCameraOk) return rc;
    pw_swapBigEndianUnits(dst, src, count, unitSize);
    return kCameraOk;
}
