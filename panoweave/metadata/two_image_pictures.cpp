// Two-image lens pictures of the earlier camera form (see
// two_image_pictures.h).
#include "metadata/two_image_pictures.h"

#include <cstdio>
#include <cstring>

#include "metadata/bytes_be.h"
#include "metadata/camera_codes.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"

namespace {

constexpr unsigned char kTailEnd[2] = {0xFF, 0xD2};
constexpr unsigned char kBlockStart[2] = {0xFF, 0xE2};
// Each item is a 2-byte tag followed by a 2-byte payload length; the first item starts 2 bytes
// into the block, right after its FF E2.
constexpr uint64_t kItemHeaderBytes = 4;
constexpr uint64_t kItemsStart = 2;

constexpr uint16_t kSecondPictureTag = 0xAB01;
constexpr uint16_t kFirstPictureTag = 0xAB02;
constexpr uint16_t kWorkInfoTag = 0xAB03;

// The split form exists for this tail version only.
constexpr uint16_t kSplitVersion = 1;
constexpr int32_t kSingleShot = 1;
constexpr int32_t kTwoPictureShot = 2;

// Lens pictures are addressed by 32-bit positions.
constexpr uint64_t kMaxPictureBytes = 0x7FFFFFFF;

bool startsWith(const unsigned char* bytes, const unsigned char (&prefix)[2]) {
    return bytes[0] == prefix[0] && bytes[1] == prefix[1];
}

// Copies a position record item; false when it is longer than the record
// or its check word is wrong.
bool takePositionRecord(const unsigned char* payload, uint64_t size, _st_stPhotoExifInfo& record) {
    // The record is zeroed before the copy, so fields past a short payload read as zero; the check
    // word is then tested on the copy.
    if (size > sizeof record) return false;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, payload, size);
    return std::memcmp(record.checkWord, kPositionCheckWord, sizeof kPositionCheckWord) == 0;
}

bool takeWorkInfo(const unsigned char* payload, uint64_t size, _st_VmWorkInfo& workInfo) {
    // Nothing is zeroed here: a payload shorter than the record overwrites only its leading bytes,
    // and the rest keeps what the record held before, which is the caller's record when one was
    // preloaded (see release_1_img).
    if (size > sizeof workInfo) return false;
    std::memcpy(&workInfo, payload, size);
    return true;
}

// A marker the second picture gets back: bytes at a position of the output.
struct MarkerWrite {
    int64_t at;
    const char* bytes;
    int size;
};

// The markers of the record, in the order they are written; false when one
// falls outside the picture (the first two bytes, FF D8, included).
bool plannedMarkers(const _st_stPhotoExifInfo& second, uint64_t pictureBytes, std::vector<MarkerWrite>& writes) {
    // The shift moves the first recorded marker (APP13, or DQT without one) to offset 2, just
    // after FF D8. Example: app13Pos 20 and dqtPos 60 give a shift of 18, so APP13 lands at 2 and
    // DQT at 42.
    const int64_t shift = (int64_t)(second.app13Pos != 0 ? second.app13Pos : second.dqtPos) - 2;
    const struct {
        int32_t pos;
        int offset;
        const char* bytes;
    } markers[] = {
        {second.app13Pos, 0, "\xFF\xED"}, {second.app0Pos, 0, "\xFF\xE0"}, {second.app0Pos, 4, "JFIF"},
        {second.dqtPos, 0, "\xFF\xDB"},   {second.sof0Pos, 0, "\xFF\xC0"}, {second.dhtPos, 0, "\xFF\xC4"},
        {second.driPos, 0, "\xFF\xDD"},   {second.sosPos, 0, "\xFF\xDA"},
    };
    for (const auto& m : markers) {
        // A recorded position of 0 means the marker is absent, so nothing is written for it.
        if (m.pos == 0) continue;
        const MarkerWrite w{(int64_t)m.pos - shift + m.offset, m.bytes, (int)std::strlen(m.bytes)};
        // Every marker is bounds-checked while the list is built and none is written yet, so a
        // false result leaves the picture's bytes untouched.
        if (w.at < 2 || (uint64_t)w.at + w.size > pictureBytes) return false;
        writes.push_back(w);
    }
    return true;
}

// A lens picture read whole, with its checked tail and items.
struct LensPicture {
    std::vector<unsigned char> bytes;
    LensPictureTail tail{};
    LensPictureItems items{};
};

// Reads "<i>.jpg" of the folder: 0, the given code when it cannot be read,
// or kTwoImageNoTail.
int readLensPicture(const char* folder, int index, int unreadable, LensPicture& picture) {
    const WorkPath path = WorkFolder(folder).lensPicture(index);
    if (!path.fits() || pw_readWholeFile(path.c_str(), kMaxPictureBytes, picture.bytes) != FileIoResult::kOk)
        return unreadable;
    const unsigned char* file = picture.bytes.data();
    const uint64_t length = picture.bytes.size();
    // The items are read only after the tail checks out; readTailItems fills picture.items, whose
    // workInfo may already hold the caller's record.
    int rc = read_hdr_tail_info(file, length, &picture.tail);
    if (rc == kTwoImageOk) rc = readTailItems(file, length, picture.tail, &picture.items);
    return rc;
}

// Writes the two pictures of a version-1 lens picture; nothing when its
// records do not describe pictures inside the file.
int splitLensPicture(const char* folder, int index, const LensPicture& picture) {
    const _st_stPhotoExifInfo& second = picture.items.second;
    const int64_t length = (int64_t)picture.bytes.size();
    // Example: a 10000-byte file with a 500-byte block, totalLength 3020 and app13Pos 20 gives
    // secondBytes 3000 and firstBytes 6500, so the stored second picture is bytes 6500 to 9499,
    // directly before the block.
    const int64_t secondBytes = (int64_t)second.totalLength - (second.app13Pos != 0 ? second.app13Pos : second.dqtPos);
    const int64_t firstBytes = length - secondBytes - (int64_t)picture.tail.blockSize;
    if (secondBytes <= 0 || firstBytes <= 0) return kTwoImageNoTail;

    // The stored second picture lacks its SOI, so FF D8 is put in front; with the example above
    // this gives 3002 bytes, and 3004 once recover_remove_info appends FF D9.
    std::vector<unsigned char> restored = {0xFF, 0xD8};
    restored.insert(restored.end(), picture.bytes.begin() + firstBytes,
                    picture.bytes.begin() + firstBytes + secondBytes);
    if (!recover_remove_info(restored, second)) return kTwoImageNoTail;

    const WorkFolder work(folder);
    const WorkPath firstPath = work.lensPicture(index, 1), secondPath = work.lensPicture(index, 0);
    if (!firstPath.fits() || !secondPath.fits()) return kTwoImageFileError;
    // The first picture is written to "<i>_1.jpg" before the second goes to "<i>_0.jpg"; if the
    // second write fails, the first file is removed so neither output is left.
    if (pw_replaceFileWith(firstPath.c_str(), {{picture.bytes.data(), (uint64_t)firstBytes}}) != kCameraOk)
        return kTwoImageFileError;
    if (pw_replaceFileWith(secondPath.c_str(), {{restored.data(), restored.size()}}) != kCameraOk) {
        std::remove(firstPath.c_str());
        return kTwoImageFileError;
    }
    return kTwoImageOk;
}

}  // namespace

int read_hdr_tail_info(const unsigned char* file, uint64_t length, LensPictureTail* tail) {
    if (!file || !tail || length < kLensTailBytes || !startsWith(file + length - 2, kTailEnd)) return kTwoImageNoTail;
    const unsigned char* end = file + length - kLensTailBytes;
    // The stored size counts 2 bytes fewer than the block. Example: a field of 498 gives a
    // 500-byte block, which starts 500 bytes before the end of the file.
    const uint64_t blockSize = (uint64_t)pw_be32(end + 4) + 2;
    // The smallest block is 12 bytes: its FF E2 plus the 10-byte tail.
    if (blockSize < kLensTailBytes + kItemsStart || blockSize > length) return kTwoImageNoTail;
    if (!startsWith(file + length - blockSize, kBlockStart)) return kTwoImageNoTail;
    *tail = {pw_be16(end), pw_be16(end + 2), blockSize};
    return kTwoImageOk;
}

int readTailItems(const unsigned char* file, uint64_t length, const LensPictureTail& tail, LensPictureItems* items) {
    if (!file || !items || tail.blockSize > length || tail.blockSize < kLensTailBytes + kItemsStart)
        return kTwoImageNoTail;
    const unsigned char* block = file + length - tail.blockSize;
    // The items end where the fixed tail begins; for a 500-byte block they may occupy block
    // offsets 2 to 489.
    const uint64_t itemsEnd = tail.blockSize - kLensTailBytes;
    // Starting from a copy of *items keeps the given workInfo when no 0xAB03 item appears, while
    // both position records are cleared so that a missing one reads as zero; *items is replaced
    // only once every item has been read.
    LensPictureItems read = *items;
    std::memset(&read.second, 0, sizeof read.second);
    std::memset(&read.first, 0, sizeof read.first);
    uint64_t pos = kItemsStart;
    for (unsigned i = 0; i < tail.itemCount; ++i) {
        // Both the item header and then its payload are checked against itemsEnd before any of
        // their bytes are read.
        if (pos + kItemHeaderBytes > itemsEnd) return kTwoImageNoTail;
        const uint16_t tag = pw_be16(block + pos);
        const uint64_t size = pw_be16(block + pos + 2);
        const unsigned char* payload = block + pos + kItemHeaderBytes;
        if (pos + kItemHeaderBytes + size > itemsEnd) return kTwoImageNoTail;
        bool taken = true;
        // A tag that matches none of the three leaves taken true, so its payload is skipped.
        if (tag == kSecondPictureTag) taken = takePositionRecord(payload, size, read.second);
        if (tag == kFirstPictureTag) taken = takePositionRecord(payload, size, read.first);
        if (tag == kWorkInfoTag) taken = takeWorkInfo(payload, size, read.workInfo);
        if (!taken) return kTwoImageNoTail;
        pos += kItemHeaderBytes + size;
    }
    *items = read;
    return kTwoImageOk;
}

bool recover_remove_info(std::vector<unsigned char>& picture, const _st_stPhotoExifInfo& second) {
    // A total length of 0 means there is no second-picture record: the bytes stay as they are and
    // no FF D9 is appended.
    if (second.totalLength == 0) return true;
    std::vector<MarkerWrite> writes;
    if (!plannedMarkers(second, picture.size(), writes)) return false;
    for (const MarkerWrite& w : writes) std::memcpy(picture.data() + w.at, w.bytes, (size_t)w.size);
    picture.push_back(0xFF);
    picture.push_back(0xD9);
    return true;
}

int release_1_img(const char* folder, int index, _st_VmWorkInfo* workInfo) {
    LensPicture picture;
    // The caller's record is preloaded so that a work information item shorter than the record
    // overwrites only its leading bytes.
    if (workInfo) picture.items.workInfo = *workInfo;
    const int rc = readLensPicture(folder, index, kTwoImageNotOpened, picture);
    // The record is copied back only on success, so the caller's record is left as it was on any
    // failure.
    if (rc == kTwoImageOk && workInfo) *workInfo = picture.items.workInfo;
    return rc;
}

int release_2_img(const char* folder, int index, _st_VmWorkInfo* workInfo, int deleteSource) {
    LensPicture picture;
    if (workInfo) picture.items.workInfo = *workInfo;
    // An unreadable picture gives kTwoImageFileError here, whereas release_1_img reports
    // kTwoImageNotOpened.
    int rc = readLensPicture(folder, index, kTwoImageFileError, picture);
    if (rc != kTwoImageOk) return rc;
    if (workInfo) *workInfo = picture.items.workInfo;
    // A tail of any other version splits nothing and still counts as success.
    if (picture.tail.version != kSplitVersion) return kTwoImageOk;
    rc = splitLensPicture(folder, index, picture);
    if (rc != kTwoImageOk || !deleteSource) return rc;
    // The source is removed only after both outputs have been written.
    const WorkPath source = WorkFolder(folder).lensPicture(index);
    return std::remove(source.c_str()) == 0 ? kTwoImageOk : kTwoImageFileError;
}

_st_VmWorkInfo g_stVMAddInfo[4] = {};

int vm_img_process(const char* folder, _st_VmWorkInfo records[4], int deleteSource) {
    _st_VmWorkInfo scratch[4] = {};
    // When records is null, the work information goes to a local array and is then dropped.
    _st_VmWorkInfo* infos = records ? records : scratch;
    _st_VmWorkInfo first{};
    // The result is ignored: if picture 0 cannot be read, first stays zero, its shot type 0 is not
    // 2, and the loop takes the read-only path.
    release_1_img(folder, 0, &first);
    const bool split = first.shotType == kTwoPictureShot;
    // Pictures are handled from 0 to 3 and the loop stops at the first failure; pictures already
    // split before it stay split.
    for (int i = 0; i < 4; ++i) {
        const int rc = split ? release_2_img(folder, i, &infos[i], deleteSource) : release_1_img(folder, i, &infos[i]);
        if (rc != kTwoImageOk) return rc;
    }
    return kTwoImageOk;
}

bool IsAhdrpic_marvost(const char* folder) {
    _st_VmWorkInfo info{};
    // Because info starts at zero, a readable tail without a work information item leaves shot
    // type 0, which is not 1, so the answer is true.
    return release_1_img(folder, 0, &info) == kTwoImageOk && info.shotType != kSingleShot;
}
