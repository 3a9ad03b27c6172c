// The merge trailer: reading its directory, splitting a camera file into its
// lens pictures, the thumbnail trailer "MergeThumb.vm", and EXIF stripping.
#include "metadata/mergetrailer.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "metadata/bytes_be.h"
#include "metadata/jpeg_segments.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"

// maskPair XORs each masked marker's two bytes with these. Doing it twice restores the bytes, so
// the same step unmasks lens pictures and masks thumbnails.
const unsigned char EncryptKey[2] = {0x71, 0x3D};

namespace {

// Directory tags 0 to 16 map onto kMergeFields. readDirectory skips higher tags.
const unsigned int kMergeTagCount = 17;
// MakeThumbNoteBuf writes exactly this many directory entries.
const unsigned int kThumbEntryCount = 9;

// How a directory tag lands in tagMergeNote.
enum class FieldKind { Scalar, Array, Heap };

struct MergeField {
    size_t offset;
    unsigned int width;  // bytes of the field; 0 for heap arrays
    FieldKind kind;
};

#define PW_SCALAR(m) \
    { offsetof(tagMergeNote, m), sizeof(((tagMergeNote*)0)->m), FieldKind::Scalar }
#define PW_ARRAY(m) \
    { offsetof(tagMergeNote, m), sizeof(((tagMergeNote*)0)->m), FieldKind::Array }
#define PW_HEAP(m) \
    { offsetof(tagMergeNote, m), 0, FieldKind::Heap }

// The tag indexes this table, so the entries must stay in tag order 0 to 16.
const MergeField kMergeFields[kMergeTagCount] = {
    PW_SCALAR(version),           PW_SCALAR(pictureCount), PW_SCALAR(keptTag2),  PW_ARRAY(pictureOffsets),
    PW_ARRAY(pictureSizes),       PW_ARRAY(thumbOffsets),  PW_ARRAY(thumbSizes), PW_HEAP(maskPositions),
    PW_SCALAR(maskPositionCount), PW_ARRAY(keptTag9),      PW_ARRAY(keptTag10),  PW_ARRAY(keptTag11),
    PW_ARRAY(thumbMaskCounts),    PW_HEAP(keptTag13),      PW_SCALAR(keptTag14), PW_ARRAY(keptTag15),
    PW_ARRAY(keptTag16),
};

#undef PW_SCALAR
#undef PW_ARRAY
#undef PW_HEAP

// These are SOF0, DHT, DQT, DRI, APP0, APP1 and APP13. EncryThumbData also masks SOS, SOI and EOI.
bool isMaskedSegment(unsigned char marker) {
    switch (marker) {
        case 0xC0:
        case 0xC4:
        case 0xDB:
        case 0xDD:
        case 0xE0:
        case 0xE1:
        case 0xED:
            return true;
        default:
            return false;
    }
}

void maskPair(unsigned char* p) {
    p[0] ^= EncryptKey[0];
    p[1] ^= EncryptKey[1];
}

// Replaces a heap array of the record with a converted copy of the data.
int storeHeapTag(tagMergeNote* note, unsigned int tag, unsigned short type, unsigned int count, unsigned int unitSize,
                 const unsigned char* data) {
    const unsigned int size = count * unitSize;
    // size is above 0 and fits in 32 bits, because readDirectory passes only entries whose data
    // lies inside the buffer.
    unsigned char* block = static_cast<unsigned char*>(calloc(size, 1));
    if (!block) return kCameraNoMemory;
    ReadTagInfo(block, type, count, unitSize, size, data);
    // Tag 7 is the only other heap tag in kMergeFields. Every other heap tag reaching here is 13.
    if (tag == 7) {
        free(note->maskPositions);
        note->maskPositions = reinterpret_cast<uint32_t*>(block);
        // The count of whole 32-bit slots bounds unmaskTrailer's reads, whatever maskPositionCount
        // claims. A 10-byte block gives 2 units.
        note->maskPositionUnits = size / 4;
    } else {
        free(note->keptTag13);
        note->keptTag13 = block;
        note->keptTag13Size = size;
    }
    return kCameraOk;
}

// Stores one directory entry's data into its field. An array longer than
// its 20 slots makes the trailer invalid; a scalar keeps what fits.
int storeMergeTag(tagMergeNote* note, unsigned int tag, unsigned short type, unsigned int count, unsigned int unitSize,
                  const unsigned char* data) {
    const MergeField& field = kMergeFields[tag];
    if (field.kind == FieldKind::Heap) return storeHeapTag(note, tag, type, count, unitSize, data);
    // An array entry with more bytes than its field holds fails. A scalar is cut to its width by
    // ReadTagIntoField.
    if (field.kind == FieldKind::Array && (uint64_t)count * unitSize > field.width) return kCameraBadTrailer;
    return ReadTagIntoField(reinterpret_cast<unsigned char*>(note) + field.offset, field.width, type, count, unitSize,
                            data);
}

// Locates T and D from the back-distances before E.
bool locateTrailer(const unsigned char* buf, uint64_t end, uint64_t* trailer, uint64_t* directory) {
    // The two 4-byte back-distances A and B lie directly before E.
    if (end < 8) return false;
    // A stands at E - 8 and B at E - 4, each a distance back from its own field. With E = 1000, A
    // = 900 gives T = 92, and B = 200 gives D = 796.
    const uint64_t a = pw_be32(buf + end - 8);
    const uint64_t b = pw_be32(buf + end - 4);
    // Zero distances and distances past the start of the buffer are refused, so T and D are valid
    // positions and both marker bytes can be read.
    if (a == 0 || b == 0 || a > end - 8 || b > end - 4) return false;
    *trailer = end - 8 - a;
    *directory = end - 4 - b;
    return buf[*directory] == 0xFF && buf[*directory + 1] == 0xEB && buf[*trailer] == 0xFF && buf[*trailer + 1] == 0xEA;
}

int readDirectory(const unsigned char* buf, unsigned int len, uint64_t directory, tagMergeNote* note) {
    // Out-of-line data offsets count from the FF EB.
    const unsigned char* base = buf + directory;
    // D lies before E, and E before len, so this cannot underflow.
    const uint64_t baseLen = len - directory;
    // The entry count sits at D + 2, after FF EB, and the entries follow from D + 4.
    const unsigned int entries = pw_be16(base + 2);
    if (entries == 0) return kCameraBadTrailer;
    for (unsigned int k = 0; k < entries; ++k) {
        const uint64_t pos = 4 + (uint64_t)k * kMakerEntrySize;
        // Unlike the maker-note walk, an entry count too large for the buffer makes the whole
        // trailer invalid.
        if (pos + kMakerEntrySize > baseLen) return kCameraBadTrailer;
        const DirectoryEntry e = readDirectoryEntry(base, baseLen, pos);
        // This also refuses zero-size entries and unknown types, because dataInside needs a size
        // above 0.
        if (!e.dataInside) return kCameraBadTrailer;
        if (e.tag >= kMergeTagCount) continue;
        const int rc = storeMergeTag(note, e.tag, e.type, e.count, e.unitSize, base + e.dataPos);
        if (rc != kCameraOk) return rc;
    }
    // The picture count is checked only after every tag has been stored, so the order of entries
    // in the directory does not matter.
    return note->pictureCount <= kMergeMaxPictures ? kCameraOk : kCameraBadTrailer;
}

// Every lens picture must hold bytes and lie inside the file before any is
// written. A finished panorama carries the thumbnail trailer, whose directory
// lists the thumbnails but no lens picture: it is refused here instead of
// being split into empty pictures.
bool picturesHeldInFile(const tagMergeNote* note, uint64_t trailer, unsigned int len) {
    for (unsigned int i = 0; i < note->pictureCount; ++i) {
        if (note->pictureSizes[i] == 0) return false;
        // Picture offsets count from T. The sum is taken in 64 bits.
        if (trailer + note->pictureOffsets[i] + note->pictureSizes[i] > len) return false;
    }
    return true;
}

void unmaskTrailer(unsigned char* buf, unsigned int len, uint64_t trailer, const tagMergeNote* note) {
    // The smaller of the declared count and the slots actually stored is used. Without tag 7,
    // maskPositionUnits is 0 and nothing is unmasked.
    const uint32_t count =
        note->maskPositionCount < note->maskPositionUnits ? note->maskPositionCount : note->maskPositionUnits;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t p = trailer + note->maskPositions[i];
        // Positions count from T. A pair that does not lie fully inside the buffer is skipped.
        if (p + 1 < len) maskPair(buf + p);
    }
}

// "%d.jpg" below 8 pictures, else "%d_%d.jpg" (lens, exposure).
WorkPath picturePath(const WorkFolder& folder, unsigned int index, unsigned int count) {
    if (count < 8) return folder.lensPicture(static_cast<int>(index));
    // For example, 12 pictures give 3 per lens, so index 7 becomes lens 2, exposure 1.
    const unsigned int perLens = count / 4;
    return folder.lensPicture(static_cast<int>(index / perLens), static_cast<int>(index % perLens));
}

int writePictures(const unsigned char* buf, uint64_t trailer, const tagMergeNote* note, const WorkFolder& folder) {
    for (unsigned int i = 0; i < note->pictureCount; ++i) {
        const WorkPath path = picturePath(folder, i, note->pictureCount);
        if (!path.fits()) return kCameraFileIo;
        const int rc = cameraFileCode(
            pw_writeWholeFile(path.c_str(), buf + trailer + note->pictureOffsets[i], note->pictureSizes[i]), true);
        if (rc != kCameraOk) return rc;
    }
    return kCameraOk;
}

// Fills the thumbnail directory and the masked thumbnails after FF EA.
int collectThumbnails(const unsigned char* trailer, unsigned int len, const tagMergeNote* note, tagThumbNote* thumbs,
                      std::vector<unsigned char>* out) {
    if (note->pictureCount == 0 || note->pictureCount > kMergeMaxPictures) return kCameraBadTrailer;
    thumbs->entryCount = kThumbEntryCount;
    memcpy(thumbs->version, note->version, sizeof(thumbs->version));
    thumbs->thumbCount = note->pictureCount;
    uint64_t total = 0, expectedMasks = 0;
    for (unsigned int i = 0; i < note->pictureCount; ++i) {
        // Thumbnail offsets count from T, the trailer pointer, and len counts the bytes from T.
        if ((uint64_t)note->thumbOffsets[i] + note->thumbSizes[i] > len) return kCameraBadTrailer;
        total += note->thumbSizes[i];
        expectedMasks += note->thumbMaskCounts[i];
    }
    // Thumbnails stored one after another cannot add up to more than the trailer.
    if (total > len) return kCameraBadTrailer;
    thumbs->thumbTotalSize = (uint32_t)total;
    // The reservation is capped by the total thumbnail size, so mask counts read from the file
    // cannot force a large allocation.
    thumbs->maskPositions.reserve(expectedMasks < total ? expectedMasks : 0);
    // The output starts with FF EA, so every position inside it counts from the new trailer's T.
    out->assign({0xFF, 0xEA});
    for (unsigned int i = 0; i < note->pictureCount; ++i) {
        // This is the thumbnail's offset from FF EA in the new trailer.
        const unsigned int position = (unsigned int)out->size();
        const unsigned int size = note->thumbSizes[i];
        thumbs->thumbOffsets[i] = position;
        thumbs->thumbSizes[i] = size;
        thumbs->firstMaskIndex[i] = (uint32_t)thumbs->maskPositions.size();
        out->insert(out->end(), trailer + note->thumbOffsets[i], trailer + note->thumbOffsets[i] + size);
        // Passing position as both start and base makes each recorded mask position equal to its
        // offset from FF EA.
        EncryThumbData(out->data(), position, size, &thumbs->maskPositions, position);
        // This is the number of mask pairs added for this thumbnail alone.
        thumbs->thumbMaskCounts[i] = (uint32_t)thumbs->maskPositions.size() - thumbs->firstMaskIndex[i];
    }
    return kCameraOk;
}

// The out-of-line data size of one thumbnail-directory entry of 32-bit values.
unsigned int outOfLineSize(uint64_t count) { return count * 4 > 4 ? (unsigned int)(count * 4) : 0; }

// A = distance from T to the A field, B = distance from D to the B field, FF EC.
void appendBackDistances(std::vector<unsigned char>* out, size_t directory, unsigned int dirLen) {
    // A is the offset of the A field from FF EA, which is exactly its distance from T. B at a + 4
    // lies dirLen + 4 bytes after D. These match what locateTrailer reads back.
    const size_t a = directory + dirLen;
    out->resize(a + 10);
    pw_put_be32(out->data() + a, (uint32_t)a);
    pw_put_be32(out->data() + a + 4, dirLen + 4);
    (*out)[a + 8] = 0xFF;
    (*out)[a + 9] = 0xEC;
}

// The whole thumbnail trailer file: FF EA, the masked thumbnails, FF EB and
// the directory, the back-distances and FF EC.
int buildThumbTrailer(const unsigned char* trailer, unsigned int len, const tagMergeNote* note,
                      std::vector<unsigned char>* out) {
    // FreeThumbNoteParam deletes the record on every return path.
    std::unique_ptr<tagThumbNote, void (*)(tagThumbNote*)> thumbs(new tagThumbNote(), &FreeThumbNoteParam);
    int rc = collectThumbnails(trailer, len, note, thumbs.get(), out);
    if (rc != kCameraOk) return rc;
    const size_t directory = out->size();
    // ThumbNoteBufSize reserves room for FF EB, the count, the nine entries and their out-of-line
    // data.
    out->resize(directory + ThumbNoteBufSize(thumbs.get()), 0);
    (*out)[directory] = 0xFF;
    (*out)[directory + 1] = 0xEB;
    unsigned int dirLen = 0;
    // start 2 leaves the FF EB in place. dirLen comes back as the end of the data, counted from FF
    // EB.
    rc = MakeThumbNoteBuf(out->data() + directory, (unsigned int)(out->size() - directory), 2, thumbs.get(), &dirLen);
    if (rc == kCameraOk) appendBackDistances(out, directory, dirLen);
    return rc;
}

}  // namespace

int ParsePhoto(const char* folder, const char* fileName, tagMarkerNote** record, int* pictureCount) {
    if (!folder || !fileName || access(folder, R_OK) != 0) return kCameraFileIo;
    const WorkFolder work(folder);
    const WorkPath path = work.file(fileName);
    if (!path.fits()) return kCameraFileIo;
    return parseMergeOneToPhotos(path.c_str(), work.path(), record, pictureCount);
}

int parseMergeOneToPhotos(const char* path, const char* folder, tagMarkerNote** record, int* pictureCount) {
    unsigned char* buf = nullptr;
    unsigned int len = 0;
    int rc = readFileToStr(path, &buf, &len);
    // Each step runs only after the previous one succeeded. buf is freed in every case, and the
    // record may stay filled when splitting fails.
    if (rc == kCameraOk) rc = getMarkerInfoFromPic(buf, len, record);
    if (rc == kCameraOk) rc = getPhotosFromPic(buf, len, folder, pictureCount);
    free(buf);
    return rc;
}

int getPhotosFromPic(unsigned char* buf, unsigned int len, const char* folder, int* pictureCount) {
    if (!buf || !folder || !pictureCount) return kCameraBadTrailer;
    const WorkFolder work(folder);
    tagMergeNote* note = static_cast<tagMergeNote*>(calloc(1, sizeof(tagMergeNote)));
    if (!note) return kCameraNoMemory;
    unsigned int trailer = 0;
    int rc = ParseMergeTagInfo(buf, len, note, &trailer);
    // The trailer's version bytes must be 1 and 0.
    if (rc == kCameraOk && (note->version[0] != 1 || note->version[1] != 0)) rc = kCameraBadTrailer;
    if (rc == kCameraOk && !picturesHeldInFile(note, trailer, len)) rc = kCameraBadTrailer;
    if (rc == kCameraOk) {
        // This unmasks buf in place, so the caller's buffer is changed before the pictures are
        // written.
        unmaskTrailer(buf, len, trailer, note);
        rc = writePictures(buf, trailer, note, work);
    }
    if (rc == kCameraOk) {
        // A missing thumbnail trailer surfaces later, when the panorama writer needs it.
        MergeThumbFile(buf + trailer, len - trailer, note, folder, work.thumbTrailer().name());
        *pictureCount = (int)note->pictureCount;
    }
    FreeMergeNoteParam(note);
    return rc;
}

int ParseMergeTagInfo(const unsigned char* buf, unsigned int len, tagMergeNote* note, unsigned int* trailerPos) {
    if (!buf || !note || !trailerPos) return kCameraBadTrailer;
    uint64_t end = 0, trailer = 0, directory = 0;
    if (!FindMergeTrailerEnd(buf, len, &end) || !locateTrailer(buf, end, &trailer, &directory))
        return kCameraBadTrailer;
    *trailerPos = (unsigned int)trailer;
    return readDirectory(buf, len, directory, note);
}

bool FindMergeTrailerEnd(const unsigned char* buf, unsigned int len, uint64_t* end) {
    if (!buf || !end || len < 2) return false;
    // The search runs backward from len - 2, down to len / 3 + 1 only. With len 300 it checks
    // positions 298 down to 101, so an FF EC in the first third is never found.
    for (int64_t p = (int64_t)len - 2; p >= (int64_t)(len / 3 + 1); --p) {
        if (buf[p] == 0xFF && buf[p + 1] == 0xEC) {
            *end = (uint64_t)p;
            return true;
        }
    }
    return false;
}

void FreeMergeNoteParam(tagMergeNote* note) {
    if (!note) return;
    free(note->maskPositions);
    free(note->keptTag13);
    free(note);
}

int MergeThumbFile(const unsigned char* trailer, unsigned int len, const tagMergeNote* note, const char* folder,
                   const char* fileName) {
    if (!trailer || !note || !folder || !fileName) return kCameraBadTrailer;
    const WorkPath path = WorkFolder(folder).file(fileName);
    if (!path.fits()) return kCameraFileIo;
    std::vector<unsigned char> out;
    int rc = kCameraOk;
    // buildThumbTrailer grows vectors; running out of memory there becomes kCameraNoMemory.
    try {
        rc = buildThumbTrailer(trailer, len, note, &out);
    } catch (const std::bad_alloc&) {
        rc = kCameraNoMemory;
    }
    if (rc == kCameraOk) rc = cameraFileCode(pw_writeWholeFile(path.c_str(), out.data(), out.size()), true);
    return rc;
}

void EncryThumbData(unsigned char* buf, unsigned int start, unsigned int length, std::vector<uint32_t>* positions,
                    unsigned int base) {
    const uint64_t end = (uint64_t)start + length;
    auto mark = [&](uint64_t p) {
        maskPair(buf + p);
        positions->push_back((uint32_t)(p - start + base));
    };
    uint64_t p = start;
    // Once SOS is reached, the backward search for EOI is kept after the SOS segment header.
    uint64_t searchFloor = start;
    // Non-FF bytes and unmasked markers advance one byte. SOI advances two, and masked segments
    // jump by their length field.
    while (p + 1 < end) {
        const unsigned char marker = buf[p + 1];
        if (buf[p] != 0xFF) {
            ++p;
        } else if (marker == kJpegSoi) {
            mark(p);
            p += 2;
        } else if (isMaskedSegment(marker) || marker == kJpegSos) {
            mark(p);
            // The 2-byte length field must lie before end. If it does not, the walk ends.
            if (p + 3 >= end) break;
            // next may lie past end; the loop condition then ends the walk.
            const uint64_t next = p + 2 + pw_be16(buf + p + 2);
            if (marker == kJpegSos) {
                // The walk stops at SOS, so entropy-coded data is not walked as segments.
                searchFloor = next;
                break;
            }
            p = next;
        } else {
            ++p;
        }
    }
    if (length < 2) return;
    // An EOI in the last two bytes is the usual case and is masked directly.
    if (buf[end - 2] == 0xFF && buf[end - 1] == kJpegEoi) {
        mark(end - 2);
        return;
    }
    // Otherwise the search runs backward from end - 3 for an EOI above searchFloor. searchFloor
    // stays at start when no SOS was met.
    for (int64_t q = (int64_t)end - 3; q > (int64_t)searchFloor; --q) {
        if (buf[q] == 0xFF && buf[q + 1] == kJpegEoi) {
            mark((uint64_t)q);
            return;
        }
    }
}

unsigned int ThumbNoteBufSize(const tagThumbNote* note) {
    const uint64_t n = note->thumbCount;
    // The space is 4 bytes for FF EB and the count, plus nine 12-byte entries, plus the data of
    // the four n-value arrays and the mask positions.
    return 4 + kThumbEntryCount * kMakerEntrySize + 4 * outOfLineSize(n) + outOfLineSize(note->maskPositions.size());
}

int MakeThumbNoteBuf(unsigned char* buf, unsigned int bufLen, unsigned int start, const tagThumbNote* note,
                     unsigned int* end) {
    if (!buf || !note || !end) return kCameraBufferShort;
    // The 2-byte entry count at start must fit in the buffer.
    if ((uint64_t)start + 2 > bufLen || note->thumbCount > kMergeMaxPictures) return kCameraBufferShort;
    pw_put_be16(buf + start, note->entryCount);
    unsigned int entry = start + 2;
    // The out-of-line data area begins right after the nine entries.
    unsigned int data = entry + kThumbEntryCount * kMakerEntrySize;
    const uint32_t n = note->thumbCount;
    const uint32_t m = (uint32_t)note->maskPositions.size();
    struct Entry {
        unsigned short tag, type;
        unsigned int count;
        const void* src;
    };
    // The entries are written in ascending tag order, and their order here is the order they have
    // in the directory.
    const Entry entries[kThumbEntryCount] = {
        {0, 9, 2, note->version},
        {1, 3, 1, &note->thumbCount},
        {2, 3, 1, &note->thumbTotalSize},
        {5, 3, n, note->thumbOffsets},
        {6, 3, n, note->thumbSizes},
        {7, 3, m, note->maskPositions.data()},
        {8, 3, 1, &m},
        {11, 3, n, note->firstMaskIndex},
        {12, 3, n, note->thumbMaskCounts},
    };
    for (const Entry& e : entries) {
        const int rc = WriteMakerTagInfo(&entry, &data, buf, bufLen, e.tag, e.type, e.count, e.src);
        if (rc != kCameraOk) return rc;
    }
    *end = data;
    return kCameraOk;
}

int WriteMakerTagInfo(unsigned int* entryPos, unsigned int* dataPos, unsigned char* buf, unsigned int bufLen,
                      unsigned short tag, unsigned short type, unsigned int count, const void* src) {
    const unsigned int unitSize = MakerType2ByteLen(type);
    const uint64_t size = (uint64_t)unitSize * count;
    // Unknown types and empty entries are refused. The 64-bit size must also fit in the 32-bit
    // offset field.
    if (count == 0 || unitSize == 0 || size == 0 || size > 0xFFFFFFFFull) return kCameraBadValue;
    if (!entryPos || !dataPos || !buf || !src) return kCameraBadValue;
    const uint64_t e = *entryPos;
    if (e + kMakerEntrySize > bufLen) return kCameraBufferShort;
    unsigned char* value = buf + e + 8;
    unsigned char* target = value;
    // Values of more than 4 bytes go to the data area, whose offset is stored in the entry.
    // Smaller values sit inline.
    if (size > 4) {
        if ((uint64_t)*dataPos + size > bufLen) return kCameraBufferShort;
        target = buf + *dataPos;
    }
    // The value is converted before the entry's header is written, so a failed entry leaves both
    // positions unchanged.
    const int rc =
        MakerValue2Array(target, type, count, unitSize, (unsigned int)size, static_cast<const unsigned char*>(src));
    if (rc != kCameraOk) return rc;
    pw_put_be16(buf + e, tag);
    pw_put_be16(buf + e + 2, type);
    pw_put_be32(buf + e + 4, count);
    if (size > 4) {
        // The offset counts from buf, which is the FF EB when called from buildThumbTrailer.
        pw_put_be32(value, *dataPos);
        *dataPos += (unsigned int)size;
    } else {
        // Unused bytes of the inline value field are zeroed.
        memset(value + size, 0, 4 - size);
    }
    *entryPos += kMakerEntrySize;
    return kCameraOk;
}

// The record is allocated with new in buildThumbTrailer, so delete matches it.
void FreeThumbNoteParam(tagThumbNote* note) { delete note; }

bool savePicWithOutExif(const char* srcPath, const char* dstPath) {
    unsigned char* buf = nullptr;
    unsigned int len = 0;
    if (!dstPath || readFileToStr(srcPath, &buf, &len) != kCameraOk) return false;
    JpegSegment app1 = {};
    // A buffer that does not start with SOI is treated as Broken, and nothing is written.
    const JpegSearch search = pw_jpegStartsWithSoi(buf, len)
                                  ? pw_findJpegSegment(buf, len, kJpegApp1, JpegStop::AtScan, app1)
                                  : JpegSearch::Broken;
    bool ok = false;
    switch (search) {
        case JpegSearch::Found: {
            // Only the first APP1 before the scan is removed.
            const uint64_t app1End = app1.pos + app1.length;
            // The destination gets the bytes before the APP1 segment, then the bytes after it.
            ok = pw_replaceFileWith(dstPath, {{buf, app1.pos}, {buf + app1End, len - app1End}}) == kCameraOk;
            break;
        }
        case JpegSearch::Stopped:
            // With no APP1 before the scan, the source file is moved to dstPath unchanged, so
            // srcPath no longer exists afterwards.
            ok = rename(srcPath, dstPath) == 0;
            break;
        case JpegSearch::Broken:
            break;
    }
    free(buf);
    return ok;
}
