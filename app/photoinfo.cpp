#include "photoinfo.h"

#include <cstdio>
#include <cstring>

#include "tiffbytes.h"

namespace parvex {
namespace {

// Only the head of a camera file is read: the camera puts its EXIF block
// with the whole maker note within it.
constexpr size_t kHeadBytes = 65536;

constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kExifPointerTag = 0x8769;
constexpr uint16_t kMakerNoteTag = 0x927C;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;
constexpr uint16_t kCameraSerialTag = 3;
constexpr uint16_t kWifiNameTag = 39;
constexpr uint16_t kPhotoInfoTag = 42;
constexpr uint32_t kIfd0Offset = 8;

// Unit sizes of the maker note's own value types 0 to 9.
constexpr uint32_t kMakerUnitSize[10] = {1, 1, 2, 4, 8, 1, 2, 4, 8, 1};

// Position of the first "Exif" + two zero bytes that leaves at least one
// byte after it, or -1.
long findExifHeader(const unsigned char* buf, unsigned int len) {
    for (size_t pos = 0; pos + sizeof kExifHeader < len; ++pos)
        if (std::memcmp(buf + pos, kExifHeader, sizeof kExifHeader) == 0) return long(pos);
    return -1;
}

// True when entry `index` of the directory at `dirOffset` lies within `len`.
bool entryFits(uint64_t dirOffset, uint32_t index, uint64_t len) {
    return dirOffset + 2 + uint64_t(index + 1) * kEntrySize <= len;
}

// The first entry with `tag` among the entries of the directory at
// `dirOffset` that lie within `len` bytes, or null. The directory's count
// must lie within them.
const unsigned char* findEntry(const unsigned char* tiff, unsigned int len, uint64_t dirOffset, uint16_t tag) {
    const uint16_t count = readBe16(tiff + dirOffset);
    for (uint32_t i = 0; i < count && entryFits(dirOffset, i, len); ++i) {
        const unsigned char* entry = tiff + dirOffset + 2 + i * kEntrySize;
        if (readBe16(entry) == tag) return entry;
    }
    return nullptr;
}

// Offset of the Exif directory from IFD0's pointer entry, or 0.
uint32_t findExifDirectory(const unsigned char* tiff, unsigned int len) {
    if (len < kIfd0Offset + 2) return 0;
    const unsigned char* entry = findEntry(tiff, len, kIfd0Offset, kExifPointerTag);
    if (!entry) return 0;
    const uint32_t offset = readBe32(entry + 8);
    return uint64_t(offset) + 2 <= len ? offset : 0;
}

// The TIFF block after the first EXIF header of a file's head.
struct TiffBlock {
    const unsigned char* data = nullptr;
    unsigned int len = 0;
};

TiffBlock findTiffBlock(const unsigned char* buf, unsigned int len) {
    const long header = findExifHeader(buf, len);
    if (header < 0) return TiffBlock();
    return {buf + header + sizeof kExifHeader, unsigned(len - unsigned(header) - sizeof kExifHeader)};
}

// A located value as text: its bytes up to the first zero; empty when the
// value lies outside its block.
std::string textOf(const LocatedEntry& e) {
    if (!e.value) return std::string();
    const auto* begin = reinterpret_cast<const char*>(e.value);
    return std::string(begin, strnlen(begin, size_t(e.size)));
}

// The text of the Exif directory's DateTimeOriginal entry.
std::string captureTimeOf(const TiffBlock& tiff) {
    const uint32_t exifDir = findExifDirectory(tiff.data, tiff.len);
    const unsigned char* entry = exifDir ? findEntry(tiff.data, tiff.len, exifDir, kDateTimeOriginalTag) : nullptr;
    return entry ? textOf(locateEntry(entry, 1, tiff.data, tiff.len)) : std::string();
}

// The value of the maker note's first entry with `tag` as text; empty when
// it has none of a known type.
std::string makerTextOf(const unsigned char* makerNote, unsigned int len, uint16_t tag) {
    const uint16_t count = readBe16(makerNote);
    for (uint32_t i = 0; i < count && entryFits(0, i, len); ++i) {
        const unsigned char* entry = makerNote + 2 + i * kEntrySize;
        if (readBe16(entry) != tag) continue;
        const uint16_t type = readBe16(entry + 2);
        return type < 10 ? textOf(locateEntry(entry, kMakerUnitSize[type], makerNote, len)) : std::string();
    }
    return std::string();
}

}  // namespace

ParsePhoto::ParsePhoto() = default;
ParsePhoto::~ParsePhoto() = default;

void ParsePhoto::getPhotoInfo(const char* path, char** info) {
    m_record.reset();
    std::vector<unsigned char> head;
    if (!readFileHead(path, kHeadBytes, &head)) return;
    getMarkerInfoFromPic(head.data(), unsigned(head.size()));
    if (m_record) *info = m_record->photoInfo.empty() ? nullptr : m_record->photoInfo.data();
}

int ParsePhoto::getMarkerInfoFromPic(const unsigned char* buf, unsigned int len) {
    const TiffBlock block = findTiffBlock(buf, len);
    if (!block.data) {
        std::puts("Error: find exif header failed...");
        return -1;
    }
    const unsigned char* tiff = block.data;
    const unsigned int tiffLen = block.len;
    unsigned int offset = 0;
    unsigned int length = 0;
    if (!findMarkNote(tiff, tiffLen, &offset, &length)) return 0;
    if (uint64_t(offset) + 2 > tiffLen) return -1;
    const unsigned char* makerNote = tiff + offset;
    const uint16_t count = readBe16(makerNote);
    if (count == 0) {
        std::printf("Error: marker note count(%d) invalid...\n", count);
        return -1;
    }
    m_record = std::make_unique<MakerNoteRecord>();
    getMarkerInfo(makerNote, tiffLen - offset, count, m_record.get());
    return 0;
}

int findMarkNote(const unsigned char* tiff, unsigned int len, unsigned int* offset, unsigned int* length) {
    if (len < kIfd0Offset + 2) return 0;
    const uint32_t exifDir = findExifDirectory(tiff, len);
    if (exifDir == 0) {
        std::puts("Error: find exif nExifIFDPointer failed !!!");
        return 0;
    }
    const unsigned char* entry = findEntry(tiff, len, exifDir, kMakerNoteTag);
    if (!entry) return 0;
    *length = readBe32(entry + 4);
    *offset = readBe32(entry + 8);
    return 1;
}

void getMarkerInfo(const unsigned char* makerNote, unsigned int len, unsigned short count, MakerNoteRecord* record) {
    record->count = count;
    for (uint32_t i = 0; i < count && entryFits(0, i, len); ++i) {
        const unsigned char* entry = makerNote + 2 + i * kEntrySize;
        if (readBe16(entry) != kPhotoInfoTag) continue;
        const uint16_t type = readBe16(entry + 2);
        if (type >= 10) {
            std::printf("Error: marker note nType(%d) invalid...\n", type);
            return;
        }
        const uint32_t unit = kMakerUnitSize[type];
        const LocatedEntry e = locateEntry(entry, unit, makerNote, len);
        if (e.size == 0) continue;
        if (!e.value) return;
        record->photoInfo.assign(size_t(e.size) + 1, 0);
        ReadTagInfo(reinterpret_cast<unsigned char*>(record->photoInfo.data()), e.count, unit, e.size, e.value);
        return;
    }
}

ShotIdentity readShotIdentity(const char* path) {
    std::vector<unsigned char> head;
    if (!readFileHead(path, kHeadBytes, &head)) return ShotIdentity();
    return readShotIdentity(head.data(), unsigned(head.size()));
}

ShotIdentity readShotIdentity(const unsigned char* head, unsigned int len) {
    ShotIdentity identity;
    const TiffBlock tiff = findTiffBlock(head, len);
    if (!tiff.data) return identity;
    identity.captureTime = captureTimeOf(tiff);
    unsigned int offset = 0;
    unsigned int length = 0;
    if (!findMarkNote(tiff.data, tiff.len, &offset, &length) || uint64_t(offset) + 2 > tiff.len) return identity;
    const unsigned char* makerNote = tiff.data + offset;
    identity.cameraSerial = makerTextOf(makerNote, tiff.len - offset, kCameraSerialTag);
    identity.wifiName = makerTextOf(makerNote, tiff.len - offset, kWifiNameTag);
    return identity;
}

bool isSameShot(const ShotIdentity& a, const ShotIdentity& b) {
    const bool known = !a.captureTime.empty() && !(a.cameraSerial.empty() && a.wifiName.empty());
    return known && a.captureTime == b.captureTime && a.cameraSerial == b.cameraSerial && a.wifiName == b.wifiName;
}

}  // namespace parvex
