// EXIF summary record and app-info text (see exif_summary.h).
#include "metadata/exif_summary.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "metadata/bytes_be.h"
#include "metadata/camera_codes.h"
#include "metadata/makernote.h"

namespace {

constexpr unsigned int kTiffTypeCount = 11;
const unsigned int kTiffUnitSizes[kTiffTypeCount] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8};

constexpr uint64_t kTiffStart = 10;  // TIFF header within the APP1 segment
constexpr uint64_t kIfd0Count = 18;  // IFD0 entry count within the APP1 segment
constexpr uint64_t kEntrySize = 12;
constexpr uint64_t kInlineBytes = 4;

// Only this much of a panorama is searched for its EXIF.
constexpr unsigned int kLookedAtBytes = 65536;

constexpr unsigned int kExifPointerTag = 34665;
constexpr unsigned int kGpsPointerTag = 34853;
constexpr unsigned int kMakerNoteTag = 37500;

// One directory entry whose data lies inside the segment.
struct SummaryEntry {
    unsigned int tag;
    unsigned int type;
    unsigned int count;
    unsigned int unitSize;
    uint64_t size;
    const unsigned char* data;
};

// What a directory walk says about entries it skips (null: nothing).
struct SkipMessages {
    const char* badType;  // printf format with the type
    const char* noData;
};

constexpr SkipMessages kIfd0Messages = {"Error:   nType = %d\n", "Error:   nLen is 0\n"};
constexpr SkipMessages kExifMessages = {"Error   nType = %d\n", nullptr};
constexpr SkipMessages kGpsMessages = {"Error   nType = %d\n", "33 Error:   nLen is 0\n"};

/* Walks the directory whose count stands at countPos, giving every entry
 * with data inside the segment to take(entry). Returns the entry count (0
 * when the count field lies outside the segment). */
template <class Take>
uint16_t walkDirectory(const unsigned char* app1, uint64_t len, uint64_t countPos, const SkipMessages& messages,
                       Take take) {
    if (countPos + 2 > len) return 0;
    const uint16_t count = pw_be16(app1 + countPos);
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t pos = countPos + 2 + k * kEntrySize;
        if (pos + kEntrySize > len) break;
        const unsigned char* e = app1 + pos;
        SummaryEntry entry{pw_be16(e), pw_be16(e + 2), pw_be32(e + 4), 0, 0, nullptr};
        if (entry.type >= kTiffTypeCount) {
            std::printf(messages.badType, (int)entry.type);
            continue;
        }
        entry.unitSize = Type2ByteLen(entry.type);
        entry.size = (uint64_t)entry.unitSize * entry.count;
        if (entry.size == 0) {
            if (messages.noData) std::printf("%s", messages.noData);
            continue;
        }
        const uint64_t dataPos = entry.size <= kInlineBytes ? pos + 8 : kTiffStart + pw_be32(e + 8);
        if (dataPos + entry.size > len) continue;
        entry.data = app1 + dataPos;
        take(entry);
    }
    return count;
}

// A heap text of the entry's data plus a terminating zero; the old text
// of a repeated tag is replaced.
bool storeText(char*& text, const SummaryEntry& e) {
    char* block = static_cast<char*>(std::calloc(e.size + 1, 1));
    if (!block) return false;
    ReadExifTagInfo(reinterpret_cast<unsigned char*>(block), e.type, e.count, e.unitSize, (unsigned int)e.size, e.data);
    std::free(text);
    text = block;
    return true;
}

// A fixed field of width bytes takes as many of the entry's values as fit.
void storeFixed(void* field, unsigned int width, const SummaryEntry& e) {
    const unsigned int units = e.count < width / e.unitSize ? e.count : width / e.unitSize;
    std::memset(field, 0, width);
    if (units > 0)
        ReadExifTagInfo(static_cast<unsigned char*>(field), e.type, units, e.unitSize, units * e.unitSize, e.data);
}

// A directory pointer, its data read as one big-endian LONG.
uint64_t pointerValue(const SummaryEntry& e) { return e.size >= 4 ? pw_be32(e.data) : 0; }

struct DirectoryPointers {
    uint64_t exif = 0;
    uint64_t gps = 0;
};

// Where a directory's tag lands in the record: a heap text, or a fixed
// field of `width` bytes.
constexpr unsigned int kHeapText = 0;
struct SummaryField {
    unsigned int tag;
    size_t offset;
    unsigned int width;
};

#define PW_TEXT_FIELD(tag, member) \
    { tag, offsetof(tagExifFileInfo, member), kHeapText }
#define PW_FIXED_FIELD(tag, member) \
    { tag, offsetof(tagExifFileInfo, member), sizeof(tagExifFileInfo::member) }

const SummaryField kIfd0Fields[] = {
    PW_TEXT_FIELD(270, imageDescription), PW_TEXT_FIELD(271, make),     PW_TEXT_FIELD(272, model),
    PW_FIXED_FIELD(274, orientation),     PW_TEXT_FIELD(305, software), PW_TEXT_FIELD(306, dateTime),
};
const SummaryField kExifFields[] = {
    PW_FIXED_FIELD(36864, exifVersion),
    PW_TEXT_FIELD(36867, dateTimeOriginal),
};
const SummaryField kGpsFields[] = {
    PW_FIXED_FIELD(0, gpsVersion),   PW_FIXED_FIELD(1, latitudeRef), PW_FIXED_FIELD(2, latitude),
    PW_FIXED_FIELD(3, longitudeRef), PW_FIXED_FIELD(4, longitude),   PW_FIXED_FIELD(5, altitudeRef),
    PW_FIXED_FIELD(6, altitude),
};

#undef PW_TEXT_FIELD
#undef PW_FIXED_FIELD

// Stores the entry in the field of its tag, if the table has one.
template <size_t N>
void storeField(tagExifFileInfo* info, const SummaryField (&fields)[N], const SummaryEntry& e) {
    for (const SummaryField& f : fields) {
        if (f.tag != e.tag) continue;
        unsigned char* at = reinterpret_cast<unsigned char*>(info) + f.offset;
        if (f.width == kHeapText)
            storeText(*reinterpret_cast<char**>(at), e);
        else
            storeFixed(at, f.width, e);
        return;
    }
}

void readIfd0(const unsigned char* app1, uint64_t len, tagExifFileInfo* info, DirectoryPointers& pointers) {
    info->ifd0Count = walkDirectory(app1, len, kIfd0Count, kIfd0Messages, [&](const SummaryEntry& e) {
        if (e.tag == kExifPointerTag) pointers.exif = pointerValue(e);
        if (e.tag == kGpsPointerTag) pointers.gps = pointerValue(e);
        storeField(info, kIfd0Fields, e);
    });
}

void readExifIfd(const unsigned char* app1, uint64_t len, uint64_t offset, tagExifFileInfo* info) {
    info->exifCount = walkDirectory(app1, len, kTiffStart + offset, kExifMessages, [&](const SummaryEntry& e) {
        if (e.tag == kMakerNoteTag) info->makerNoteLength = (uint32_t)e.size;
        storeField(info, kExifFields, e);
    });
}

void readGpsIfd(const unsigned char* app1, uint64_t len, uint64_t offset, tagExifFileInfo* info) {
    info->gpsCount = walkDirectory(app1, len, kTiffStart + offset, kGpsMessages,
                                   [&](const SummaryEntry& e) { storeField(info, kGpsFields, e); });
}

// An empty model text is replaced by a block of its own holding "W9".
void nameEmptyModel(tagExifFileInfo* info) {
    if (!info->model || info->model[0] != 0) return;
    std::printf("Info:   Model is null\n");
    char* named = static_cast<char*>(std::calloc(3, 1));
    if (!named) return;
    std::memcpy(named, "W9", 2);
    std::free(info->model);
    info->model = named;
}

// The app-info object of the EXIF segment at app1; null when neither the
// summary nor the maker note could be read.
cJSON* appInfoObject(const unsigned char* app1, unsigned int len, int infoType, bool& noMemory) {
    cJSON* object = cJSON_CreateObject();
    if (!object || !cJSON_AddNumberToObject(object, "InfoType", infoType)) {
        noMemory = true;
        cJSON_Delete(object);
        return nullptr;
    }
    bool read = false;
    if (tagExifFileInfo* info = getExifInfoForApp(app1, len)) {
        read = true;
        if (info->dateTime) cJSON_AddStringToObject(object, "DateTime", info->dateTime);
        FreeExifParam(info);
    }
    if (tagMarkerNote* note = getMarkerInfoForApp(app1, len)) {
        read = true;
        if (note->wifiName.data)
            cJSON_AddStringToObject(object, "WifiName", reinterpret_cast<const char*>(note->wifiName.data));
        if (infoType == 2 && note->photoInfo.data)
            cJSON_AddStringToObject(object, "PhotoInfo", reinterpret_cast<const char*>(note->photoInfo.data));
        vmFreeMakerNoteParam(&note);
    }
    if (read) return object;
    cJSON_Delete(object);
    return nullptr;
}

}  // namespace

unsigned int Type2ByteLen(unsigned int type) { return type < kTiffTypeCount ? kTiffUnitSizes[type] : 0; }

int ReadExifTagInfo(unsigned char* dst, unsigned int type, unsigned int count, unsigned int unitSize, unsigned int size,
                    const unsigned char* src) {
    if (!dst || !src || count == 0 || size == 0) return -1;
    if (unitSize == 0 || unitSize != Type2ByteLen(type) || (uint64_t)count * unitSize != size) return -1;
    pw_swapBigEndianUnits(dst, src, count, unitSize);
    return 0;
}

tagExifFileInfo* getExifInfoForApp(const unsigned char* app1, unsigned int len) {
    tagExifFileInfo* info = static_cast<tagExifFileInfo*>(std::calloc(1, sizeof(tagExifFileInfo)));
    if (!info) return nullptr;
    if (!app1) len = 0;
    DirectoryPointers pointers;
    readIfd0(app1, len, info, pointers);
    nameEmptyModel(info);
    if (pointers.exif != 0) readExifIfd(app1, len, pointers.exif, info);
    if (pointers.exif != 0 && pointers.gps != 0)
        readGpsIfd(app1, len, pointers.gps, info);
    else
        std::printf("Error: read exif ifd pointer failed !!! ");
    return info;
}

void FreeExifParam(tagExifFileInfo* info) {
    if (!info) return;
    for (char* text :
         {info->imageDescription, info->make, info->model, info->software, info->dateTime, info->dateTimeOriginal})
        std::free(text);
    std::free(info);
}

int getInfoFromMosicaImgByData(const unsigned char* data, unsigned int len, int infoType, char** text) {
    if (!data || !text) return kCameraBufferShort;
    const unsigned int looked = len < kLookedAtBytes ? len : kLookedAtBytes;
    unsigned int exifPos = 0;
    const int rc = findExifStartPos(data, looked, &exifPos);
    if (rc != kCameraOk) return rc;
    bool noMemory = false;
    cJSON* object = appInfoObject(data + exifPos, looked - exifPos, infoType, noMemory);
    if (!object) return noMemory ? kCameraNoMemory : kCameraMissing;
    char* printed = cJSON_Print(object);
    cJSON_Delete(object);
    // The caller frees with the C library's free, whatever allocator cJSON
    // was given.
    *text = printed ? strdup(printed) : nullptr;
    cJSON_free(printed);
    return *text ? kCameraOk : kCameraNoMemory;
}
