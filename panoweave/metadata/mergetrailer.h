/* The merge trailer of a camera file: the embedded lens pictures and their
 * thumbnails (complete JPEG streams with masked markers), the directory that
 * locates them and the back-distances that find it from the file's end.
 * Splitting a camera file into its lens pictures, writing the thumbnail
 * trailer "MergeThumb.vm", and stripping the EXIF of a single picture.
 *
 * Trailer layout (positions from T, where FF EA stands):
 *   T: FF EA | pictures | D: FF EB, 16-bit entry count, 12-byte entries,
 *   out-of-line data (offsets from D) | E-8: A = (E-8)-T | E-4: B = (E-4)-D |
 *   E: FF EC.  All numbers big-endian.
 *
 * Plain C++ functions in the global namespace, internal to the library (not
 * exported), int results with the codes of camera_codes.h. */
#ifndef PANOWEAVE_METADATA_MERGETRAILER_H
#define PANOWEAVE_METADATA_MERGETRAILER_H

#include <cstdint>
#include <vector>

#include "metadata/camera_codes.h"
#include "metadata/makernote.h"

/* Room for lens pictures (and thumbnails) in a trailer. */
enum { kMergeMaxPictures = 20 };

/* Masking key of embedded marker pairs: first byte ^ 0x71, second ^ 0x3D. */
extern const unsigned char EncryptKey[2];

/* Directory of a camera file's merge trailer, one field per tag in tag order.
 * Offsets count from T. Allocated zeroed, freed with FreeMergeNoteParam. */
struct tagMergeNote {
    uint8_t version[2];    /* 0: major, minor; 1, 0 accepted */
    uint32_t pictureCount; /* 1: n lens pictures (and thumbnails) */
    uint32_t keptTag2;
    uint32_t pictureOffsets[kMergeMaxPictures]; /* 3 */
    uint32_t pictureSizes[kMergeMaxPictures];   /* 4 */
    uint32_t thumbOffsets[kMergeMaxPictures];   /* 5 */
    uint32_t thumbSizes[kMergeMaxPictures];     /* 6 */
    uint32_t* maskPositions;                    /* 7: heap, positions of masked markers */
    uint32_t maskPositionUnits;                 /* units the tag-7 array holds */
    uint32_t maskPositionCount;                 /* 8: positions announced */
    uint32_t keptTag9[kMergeMaxPictures];
    uint32_t keptTag10[kMergeMaxPictures];
    uint32_t keptTag11[kMergeMaxPictures];
    uint32_t thumbMaskCounts[kMergeMaxPictures]; /* 12: masked markers per thumbnail */
    uint8_t* keptTag13;                          /* 13: heap */
    uint32_t keptTag13Size;                      /* bytes of tag 13 */
    uint32_t keptTag14;
    uint32_t keptTag15[kMergeMaxPictures];
    uint32_t keptTag16[kMergeMaxPictures];
};

/* The directory of "MergeThumb.vm" while it is built: 9 entries. */
struct tagThumbNote {
    uint16_t entryCount;                         /* 9 */
    uint8_t version[2];                          /* 0 */
    uint32_t thumbCount;                         /* 1: n */
    uint32_t thumbTotalSize;                     /* 2 */
    uint32_t thumbOffsets[kMergeMaxPictures];    /* 5: from the file's start */
    uint32_t thumbSizes[kMergeMaxPictures];      /* 6 */
    std::vector<uint32_t> maskPositions;         /* 7 (8 is its size) */
    uint32_t firstMaskIndex[kMergeMaxPictures];  /* 11 */
    uint32_t thumbMaskCounts[kMergeMaxPictures]; /* 12 */
};

/* Stitch entry: folder (a '/' is appended unless it ends in one) and
 * file name. 5500 when the folder cannot be read, else parseMergeOneToPhotos. */
int ParsePhoto(const char* folder, const char* fileName, tagMarkerNote** record, int* pictureCount);

/* Reads the file whole, its maker note into *record, splits it into the
 * folder (which ends in a separator). Stops at the first error. The record
 * stays allocated after a failed split; the caller frees it. */
int parseMergeOneToPhotos(const char* path, const char* folder, tagMarkerNote** record, int* pictureCount);

/* Splits a camera file buffer: writes "%d.jpg" (n < 8) or "%d_%d.jpg" (lens,
 * exposure) and "MergeThumb.vm" into the folder. Every picture's range is
 * checked before any file is written. Unmasks the pictures in buf.
 * 0 (count set to n); 5516; 5500 (a file cannot be created); 5505. */
int getPhotosFromPic(unsigned char* buf, unsigned int len, const char* folder, int* pictureCount);

/* Finds and reads the trailer directory of a buffer. 0 or 5516 (no valid
 * trailer, a type above 9, entry data outside, more than 20 pictures). On
 * failure the record may hold heap arrays: free it with FreeMergeNoteParam. */
int ParseMergeTagInfo(const unsigned char* buf, unsigned int len, tagMergeNote* note, unsigned int* trailerPos);

/* Finds E, the trailer's closing FF EC: the last FF EC of the buffer after
 * its first third. false when there is none. */
bool FindMergeTrailerEnd(const unsigned char* buf, unsigned int len, uint64_t* end);

/* Frees the heap arrays of tags 7 and 13 and the record (malloc'ed); null allowed. */
void FreeMergeNoteParam(tagMergeNote* note);

/* Writes the thumbnail trailer of the n thumbnails of `trailer` (an unmasked
 * buffer starting at T) to folder + fileName; the thumbnails are masked in
 * the file, the buffer stays as it is. The directory is sized from its
 * contents. 0; 5500; 5513; 5516 (no thumbnails, or one outside the buffer);
 * 5505. */
int MergeThumbFile(const unsigned char* trailer, unsigned int len, const tagMergeNote* note, const char* folder,
                   const char* fileName);

/* Masks the markers of the JPEG stream of `length` bytes at buf + start (the
 * caller guarantees the range) and appends each position within the stream
 * plus `base` to the list. */
void EncryThumbData(unsigned char* buf, unsigned int start, unsigned int length, std::vector<uint32_t>* positions,
                    unsigned int base);

/* Writes the entry count and the 9 entries with their data after the FF EB
 * at buf[0..1], starting at `start`; *end is the directory's length.
 * 0; 5506 when it does not fit in bufLen; the errors of WriteMakerTagInfo. */
int MakeThumbNoteBuf(unsigned char* buf, unsigned int bufLen, unsigned int start, const tagThumbNote* note,
                     unsigned int* end);

/* Bytes MakeThumbNoteBuf needs for a note (FF EB included). */
unsigned int ThumbNoteBufSize(const tagThumbNote* note);

/* Writes one 12-byte entry at buf + *entryPos (advanced by 12). Data of at
 * most 4 bytes goes big-endian and left-aligned into the value field (rest
 * zero); longer data is written big-endian (MakerValue2Array) at
 * buf + *dataPos, the value field gets *dataPos (offsets count from buf[0]),
 * and *dataPos advances by the data size.
 * `src` holds `count` host-order values of the type's unit size.
 * 0; 5507 (count 0, type above 9, size 0); 5506 (does not fit in bufLen);
 * 5510 from the value conversion. */
int WriteMakerTagInfo(unsigned int* entryPos, unsigned int* dataPos, unsigned char* buf, unsigned int bufLen,
                      unsigned short tag, unsigned short type, unsigned int count, const void* src);

/* Frees the record (its position list with it); null allowed. */
void FreeThumbNoteParam(tagThumbNote* note);

/* Writes the picture at srcPath to dstPath without its EXIF: walks the
 * segments from SOI and leaves out the first APP1 segment, which must fit in
 * the file; the source stays. A picture without APP1 before its scan is
 * moved (renamed) to dstPath. false when the source is no JPEG, a segment
 * runs past the file, or a file operation fails. */
bool savePicWithOutExif(const char* srcPath, const char* dstPath);

#endif
