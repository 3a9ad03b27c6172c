/* The camera's maker note: the record of a shot's metadata, reading it out
 * of a camera file's EXIF, and the big-endian value codec shared by the
 * trailer and metadata writers.
 *
 * These are plain C++ functions in the global namespace with the library's
 * C-style names and int results (0 on success, codes in camera_codes.h).
 * They are internal to the library: nothing here is exported from
 * libPanoweave.so; the application-facing entry points that cross the
 * shared-library boundary are declared elsewhere.
 *
 * All values in the camera's EXIF and maker note are big-endian. Buffers are
 * byte arrays with 32-bit lengths; every offset and size read from a buffer
 * is checked in 64-bit arithmetic against the bytes that exist. */
#ifndef PANOWEAVE_METADATA_MAKERNOTE_H
#define PANOWEAVE_METADATA_MAKERNOTE_H

#include <cstdint>

#include "metadata/camera_codes.h"

/* Maker value types 0 to 9; a type above 9 has no size. */
enum { kMakerTypeCount = 10 };

/* Entries of the maker note and of the trailer directories: 12 bytes each
 * (tag 16, type 16, count 32, value or offset 32). */
enum { kMakerEntrySize = 12 };

/* One maker-style directory entry as read from a buffer (maker note or
 * merge-trailer directory). */
struct DirectoryEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    unsigned int unitSize; /* of the type (MakerType2ByteLen); 0 above 9 */
    uint64_t size;         /* unitSize x count */
    uint64_t dataPos;      /* from the base: the value field for at most 4 bytes, else its offset */
    bool dataInside;       /* size above 0 and the data lies inside the base's length */
};

/* Reads the entry at base + entryPos, whose 12 bytes the caller has checked
 * lie inside baseLen; out-of-line data offsets count from base. */
DirectoryEntry readDirectoryEntry(const unsigned char* base, uint64_t baseLen, uint64_t entryPos);

/* Walks `count` 12-byte entries from buf + first for `tag` while the entry
 * lies inside len bytes; gives the first match's position. false when none. */
bool findDirectoryEntry(const unsigned char* buf, uint64_t len, uint64_t first, unsigned int count, unsigned int tag,
                        uint64_t* entry);

/* A heap field of the record: `size` bytes as the maker note held them,
 * allocated one byte longer and zero-terminated so text users stay inside. */
struct MakerBlock {
    unsigned char* data;
    unsigned int size;
};

/* A (signed) rational as two 32-bit words in host order. */
struct MakerRational {
    int32_t numerator;
    int32_t denominator;
};

/* The parsed maker note: the entry count, then one field per tag 0 to 49 in
 * tag order. Inline fields hold the tag's values converted to host order, no
 * more than the field's width. Allocated zeroed by getMarkerInfoFromPic /
 * getMarkerInfoForApp, freed with vmFreeMakerNoteParam. */
struct tagMarkerNote {
    uint16_t entryCount;
    uint8_t version[4];         /* 0: version bytes, the first non-zero */
    MakerBlock keptTag1;        /* 1 */
    MakerBlock firmwareVersion; /* 2: dotted firmware version text */
    MakerBlock keptTag3;        /* 3 */
    MakerBlock keptTag4;        /* 4 */
    MakerBlock softwareVersion; /* 5: software-version data (>= 25 bytes) */
    uint8_t keptTag6[2];
    uint8_t keptTag7[8];
    uint8_t keptTag8[8];
    uint8_t keptTag9[2];
    uint8_t keptTag10[40];
    uint8_t keptTag11[20];
    uint32_t exposure[10]; /* 12: [2] is the exposure time in 0.01 us */
    uint8_t keptTag13[20];
    uint8_t keptTag14[20];
    uint8_t keptTag15[20];
    uint32_t isoInfo[5]; /* 16: [1] is the ISO gain */
    uint8_t keptTag17[20];
    uint8_t keptTag18[20];
    uint8_t keptTag19[20];
    uint8_t keptTag20[20];
    uint8_t keptTag21[16];
    uint8_t keptTag22[32];
    uint8_t keptTag23[16];
    uint8_t keptTag24[16];
    uint8_t keptTag25[16];
    uint8_t keptTag26[16];
    uint8_t keptTag27[16];
    uint8_t keptTag28[16];
    uint8_t keptTag29[16];
    uint8_t keptTag30[16];
    uint32_t fusionOption; /* 31 */
    uint32_t keptTag32;
    MakerRational eulerAngles[3];  /* 33: attitude of the chosen lens (degrees) */
    uint16_t rotationSequence;     /* 34: rotation sequence of the chosen lens */
    uint16_t logoPosition[2];      /* 35: logo position (u, v) of the chosen lens */
    MakerRational attitudeData[4]; /* 36: attitude data of the chosen lens */
    uint32_t exposureMode;         /* 37: HDR mode; 3 or 4 with 8 pictures asks for HDR */
    uint32_t keptTag38;
    MakerBlock wifiName;                  /* 39: camera Wi-Fi name text */
    MakerBlock keptTag40;                 /* 40 */
    MakerBlock littleChart;               /* 41: packed lens calibration and its length */
    MakerBlock photoInfo;                 /* 42: JSON text with "_photoInfo" */
    MakerRational lensEulerAngles[4][3];  /* 43: per-lens attitude */
    uint16_t lensRotationSequence[4];     /* 44: per-lens rotation sequence */
    MakerRational lensAttitudeData[4][4]; /* 45: per-lens attitude data */
    uint8_t lensFlags[4];                 /* 46: the first lens whose byte is 1 is chosen */
    uint8_t keptTag47;
    uint8_t keptTag48;
    uint8_t gyroCorrectState; /* 49: 0 not levelled, 1 levelled, 2 no usable attitude */
};

/* Unit size in bytes of a maker value type; 0 for a type above 9. */
unsigned int MakerType2ByteLen(unsigned int type);

/* Reads a whole file into a new malloc'ed buffer the caller frees.
 * 0; 5500 (cannot open, size unknown, or 2 GiB or more); 5504 (read short:
 * the buffer is freed, *data null and *len 0). */
int readFileToStr(const char* path, unsigned char** data, unsigned int* len);

/* Position of the first APP1 EXIF segment (FF E1, then "Exif" 00 00 at +4).
 * 0; 5506 (length below 9); 5512 (none). */
int findExifStartPos(const unsigned char* buf, unsigned int len, unsigned int* pos);

/* Position (from the APP1 marker) and length of the maker note inside an
 * EXIF APP1 buffer of the given length.
 * 0; 5506 (no Exif IFD pointer, Exif IFD or maker note outside the buffer);
 * 5512 (no MakerNote entry). */
int findMarkNote(const unsigned char* app1, unsigned int len, unsigned int* notePos, unsigned int* noteLen);

/* Fills a zeroed record from a maker note of the given length. 0 or 5508
 * (also for a note shorter than one entry); 5513 when a heap field cannot be
 * allocated. On failure the record may hold partial heap fields: the caller
 * frees it. */
int getMarkerInfo(const unsigned char* note, unsigned int len, tagMarkerNote* record);

/* Reads the maker note of a whole camera file into *record (freeing what it
 * held first). A file without a MakerNote entry gives 0 and leaves *record
 * as it was. 0; 5506 / 5512 from the searches; 5508 from the walk (then
 * *record is null); 5513 (no memory). */
int getMarkerInfoFromPic(const unsigned char* buf, unsigned int len, tagMarkerNote** record);

/* A new record parsed from an EXIF APP1 buffer, or null when the maker note
 * is missing or invalid or memory runs out. */
tagMarkerNote* getMarkerInfoForApp(const unsigned char* app1, unsigned int len);

/* Frees the heap fields and the record and sets *record to null; does
 * nothing when record or *record is null. */
void vmFreeMakerNoteParam(tagMarkerNote** record);

/* Converts `count` big-endian values of `unitSize` bytes from src into host
 * order at dst (size = count x unitSize bytes written). Units of 1 byte are
 * copied unchanged. 0; 5507 (count or size 0, no source or destination,
 * a unit size other than the type's, which includes every type above 9, or
 * a size other than count x unitSize). */
int ReadTagInfo(unsigned char* dst, unsigned short type, unsigned int count, unsigned int unitSize, unsigned int size,
                const unsigned char* src);

/* Zeroes a record field of `width` bytes and converts into it as many of
 * the `count` big-endian values at src as fit (a longer entry keeps what
 * fits). 0 or the error of ReadTagInfo. */
int ReadTagIntoField(unsigned char* field, unsigned int width, unsigned short type, unsigned int count,
                     unsigned int unitSize, const unsigned char* src);

/* The reverse of ReadTagInfo: host-order values at src written big-endian
 * at dst. 0; 5510 (type above 9); otherwise 5507 as above. */
int MakerValue2Array(unsigned char* dst, unsigned short type, unsigned int count, unsigned int unitSize,
                     unsigned int size, const unsigned char* src);

#endif
