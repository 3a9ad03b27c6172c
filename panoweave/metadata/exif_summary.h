/* A summary of a panorama's EXIF and the app-info text built from it.
 *
 * An application showing a stitched panorama needs a few facts about the
 * shot without parsing JPEG files itself: when it was taken, which camera
 * took it and the photo information of the shot. getExifInfoForApp reads a
 * big-endian EXIF APP1 segment into a small record; getInfoFromMosicaImgByData
 * turns a panorama held in memory into a JSON text with those facts and the
 * maker note's (makernote.h).
 *
 * The summary reader never fails on bad data: it skips what it cannot read
 * (telling so on standard output, in the messages below) and returns what
 * it found. Every offset and size it reads is checked in 64-bit arithmetic
 * against the segment's length. */
#ifndef PANOWEAVE_METADATA_EXIF_SUMMARY_H
#define PANOWEAVE_METADATA_EXIF_SUMMARY_H

#include <cstdint>

/* An unsigned rational in host order. */
struct ExifRational {
    uint32_t numerator;
    uint32_t denominator;
};

/* The summary record, allocated zeroed by getExifInfoForApp and freed with
 * FreeExifParam. Texts are heap blocks of the entry's data size plus a
 * terminating zero (null when the entry is missing); fixed fields hold as
 * many of the entry's values as fit, converted to host order. */
struct tagExifFileInfo {
    uint16_t ifd0Count;
    char* imageDescription;  // IFD0 tag 270
    char* make;              // IFD0 tag 271
    char* model;             // IFD0 tag 272; an empty text becomes "W9"
    uint16_t orientation;    // IFD0 tag 274
    char* software;          // IFD0 tag 305
    char* dateTime;          // IFD0 tag 306
    uint16_t exifCount;
    uint8_t exifVersion[4];    // Exif tag 36864
    char* dateTimeOriginal;    // Exif tag 36867
    uint32_t makerNoteLength;  // Exif tag 37500: its data size in bytes
    uint16_t gpsCount;
    uint8_t gpsVersion[4];      // GPS tag 0
    char latitudeRef[2];        // GPS tag 1
    ExifRational latitude[3];   // GPS tag 2
    char longitudeRef[2];       // GPS tag 3
    ExifRational longitude[3];  // GPS tag 4
    uint8_t altitudeRef;        // GPS tag 5
    ExifRational altitude;      // GPS tag 6
};

/* Unit size of a TIFF field type: 1 BYTE 1, 2 ASCII 1, 3 SHORT 2, 4 LONG 4,
 * 5 RATIONAL 8, 6 SBYTE 1, 7 UNDEFINED 1, 8 SSHORT 2, 9 SLONG 4,
 * 10 SRATIONAL 8; 0 for type 0 and types above 10. */
unsigned int Type2ByteLen(unsigned int type);

/* Converts count big-endian TIFF values of unitSize bytes (size = count x
 * unitSize bytes) from src into host order at dst: 1-byte units copied, 2-
 * and 4-byte values swapped, 8-byte values as two 32-bit words (numerator
 * first). 0; -1 when the count or the size is 0, the size is not count x
 * unitSize, the unit size is not the type's, or a pointer is null. */
int ReadExifTagInfo(unsigned char* dst, unsigned int type, unsigned int count, unsigned int unitSize, unsigned int size,
                    const unsigned char* src);

/* Reads the summary from an EXIF APP1 buffer of len bytes (from its FF E1;
 * TIFF header at 10, IFD0 count at 18). Null only when memory runs out.
 * Messages on standard output: "Error:   nType = %d\n" (IFD0 entry of a
 * type above 10), "Error:   nLen is 0\n" (IFD0 entry without data),
 * "Info:   Model is null\n" (empty model), "Error   nType = %d\n" (Exif or
 * GPS entry of a type above 10), "33 Error:   nLen is 0\n" (GPS entry
 * without data) and "Error: read exif ifd pointer failed !!! " when the
 * Exif or the GPS directory pointer is missing. */
tagExifFileInfo* getExifInfoForApp(const unsigned char* app1, unsigned int len);

// Frees the six texts and the record; null is allowed.
void FreeExifParam(tagExifFileInfo* info);

/* The app-info text of a panorama held in memory: a JSON object in cJSON's
 * formatted print with "InfoType" (infoType), "DateTime" (IFD0 tag 306,
 * when present), "WifiName" (maker tag 39, when present) and, for info
 * type 2, "PhotoInfo" (maker tag 42 unchanged, when present). Only the
 * first 65,536 bytes are looked at. 0 with a new text in *text, which the
 * caller frees with free(); 5506 fewer than 9 bytes or a null pointer;
 * 5512 no EXIF segment in the bytes looked at, or neither the summary nor
 * the maker note could be read; 5513 memory ran out. No text is made on
 * failure. */
int getInfoFromMosicaImgByData(const unsigned char* data, unsigned int len, int infoType, char** text);

#endif
