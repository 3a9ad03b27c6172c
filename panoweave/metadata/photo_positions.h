/* Position records of JPEG pictures and byte-order-aware EXIF values.
 *
 * The tools that build the two-image lens pictures of the earlier camera
 * form (two_image_pictures.h) note where each marker and a few EXIF entries
 * of a picture stand, so the markers can be taken out and put back later.
 * This file holds that record, the routines that fill it from a picture
 * held in memory, and the readers and writers of EXIF values and entries in
 * either byte order. Every position read from a picture is checked in
 * 64-bit arithmetic against its length before use. */
#ifndef PANOWEAVE_METADATA_PHOTO_POSITIONS_H
#define PANOWEAVE_METADATA_PHOTO_POSITIONS_H

#include <cstddef>
#include <cstdint>

/* Result codes of the two-image lens pictures and their position records. */
enum TwoImageResult {
    kTwoImageOk = 0,
    kTwoImageFileError = -1,    // a file cannot be opened, created, written or removed
    kTwoImageNotOpened = 1001,  // a lens picture cannot be opened
    kTwoImageNoTail = 1052,     // no JPEG, or no valid tail
    kTwoImageNoExif = 1053,     // no EXIF segment
    kTwoImageByteOrder = 1054,  // byte order neither "II" nor "MM"
    kTwoImageCorrupt = 1055     // EXIF structure outside its segment
};

/* Position record of one JPEG, 80 bytes, 32-bit fields in host order;
 * positions are byte positions in the picture's file, 0 for none. It
 * travels inside a lens picture's tail, so its layout is fixed. */
struct _st_stPhotoExifInfo {
    uint8_t unused0[2];
    uint8_t byteOrder;  // of the picture's EXIF: 1 Intel, 0 Motorola
    uint8_t unused3;
    int32_t sosLength;  // length field of the SOS segment
    int32_t app1Pos;
    int32_t app13Pos;  // FF ED
    int32_t app0Pos;
    int32_t dqtPos;
    int32_t sof0Pos;
    int32_t dhtPos;
    int32_t driPos;
    int32_t sosPos;
    int32_t unused40;
    int32_t isoEntryPos;           // Exif tag 34855
    int32_t exposureTimeEntryPos;  // Exif tag 33434
    int32_t exposureBiasEntryPos;  // Exif tag 37380
    int32_t totalLength;
    int32_t entropyLength;          // totalLength - entropyStart - 2
    int32_t entropyStartAfterApp1;  // entropyStart - app1Size - app1Pos
    int32_t entropyStart;           // sosPos + 2 + sosLength
    int32_t app1Size;               // APP1 length field + 2
    uint8_t checkWord[4];           // kPositionCheckWord
};
static_assert(sizeof(_st_stPhotoExifInfo) == 80, "position record is 80 bytes");
static_assert(offsetof(_st_stPhotoExifInfo, isoEntryPos) == 44, "position record layout");
static_assert(offsetof(_st_stPhotoExifInfo, checkWord) == 76, "position record layout");

/* The check word of a valid record: 0xA1A11A1A in little-endian order. */
constexpr uint8_t kPositionCheckWord[4] = {0x1A, 0x1A, 0xA1, 0xA1};

/* Work information of a shot, as the camera wrote it into a lens picture's
 * tail (at most 384 bytes). */
struct _st_VmWorkInfo {
    int32_t unused0;
    int32_t infoNumber;  // written as EXIF entry 0xA101
    int32_t shotType;    // 1 single picture, 2 two pictures
    char infoText[32];   // written as EXIF entry 0xA102
    uint8_t unused44[232 - 44];
    int32_t noContrastCurve;  // nonzero: the panorama gets no contrast post-processing
    uint8_t unused236[384 - 236];
};
static_assert(sizeof(_st_VmWorkInfo) == 384, "work information is 384 bytes");
static_assert(offsetof(_st_VmWorkInfo, shotType) == 8, "work information layout");
static_assert(offsetof(_st_VmWorkInfo, noContrastCurve) == 232, "work information layout");

/* One EXIF directory entry. The value is a number of up to 32 bits, or
 * (format 6) 32 bytes of text. */
struct _st_stIFEntry {
    uint16_t tag;
    uint16_t format;
    uint32_t count;
    uint32_t value;
    uint8_t text[32];
};

// Tag of an entry that does not lie within its data.
constexpr uint16_t kUnreadableEntryTag = 255;

/* Values in the byte order of a picture's EXIF (intel 1: least significant
 * byte first). A rational is numerator / denominator, 0 when the
 * denominator is below 1e-20. */
uint8_t parse_value_8(const unsigned char* bytes, int intel);
uint16_t parse_value_16(const unsigned char* bytes, int intel);
uint32_t parse_value_32(const unsigned char* bytes, int intel);
double parse_value_double(const unsigned char* bytes, int intel);

/* Writes the value into out in that byte order and returns the value whose
 * host-order bytes are the ones written (0xFFE2 with intel 1 writes E2 FF,
 * without it FF E2). */
uint16_t combine_value_16(uint16_t value, int intel, unsigned char* out);
uint32_t combine_value_32(uint32_t value, int intel, unsigned char* out);

/* Writes the entry at out: tag, format and count, then the value: format 1
 * one byte, format 3 a 16-bit value, format 4 a 32-bit value (each in a
 * 4-byte field), format 6 the 32 bytes of text; other formats no value.
 * *written gets the bytes written (8, 12 or 40). */
void combine_info(unsigned char* out, int intel, const _st_stIFEntry* entry, unsigned int* written);

/* Bytes combine_whole_info writes from the block's start. */
constexpr unsigned int kWholeInfoBytes = 64;
/* Writes FF E2 at the block's start and, from offset 12, entry 0xA101
 * (format 4, count 1: the work information's number) and entry 0xA102
 * (format 6, count 1: its 32-byte text), in the first record's byte order.
 * Bytes 2 to 11 (the length field and what follows) are left to the
 * caller; the second record is not used. */
void combine_whole_info(const _st_stPhotoExifInfo* record, const _st_stPhotoExifInfo* second,
                        const _st_VmWorkInfo* workInfo, unsigned char* block);

/* Reads the entry at data + pos in the byte order: tag 255 (and nothing
 * else) when its 12 bytes do not lie within length; tiffStart is not used
 * (values are left where they are). */
void parseIFEntry(_st_stIFEntry* entry, const unsigned char* data, uint64_t pos, int intel, uint64_t tiffStart,
                  uint64_t length);
// Tag, format, count and value of the 12 bytes at data.
void parseIFEntryHeader(_st_stIFEntry* entry, const unsigned char* data, int intel);

/* Records the byte order and the file positions of the ISO, ExposureTime
 * and ExposureBias entries of a JPEG's first APP1 segment. 0;
 * kTwoImageNoTail (not a JPEG: under 4 bytes or no FF D8); kTwoImageNoExif
 * (no APP1 whose header fits, or no "Exif" identifier); kTwoImageByteOrder;
 * kTwoImageCorrupt (segment length below 16 or past the data, TIFF mark not
 * 42, a directory outside the segment). The first text is not used. */
int parseFrom(const char* ignored, const unsigned char* data, unsigned int length, _st_stPhotoExifInfo* record);
/* The same on the APP1 segment whose length field stands at `segment` (and
 * at fieldPos in the file), segmentLength bytes from that field on. */
int parseFromEXIFSegment(const char* ignored, const unsigned char* segment, uint64_t fieldPos,
                         unsigned int segmentLength, _st_stPhotoExifInfo* record);

/* Records the marker positions of a JPEG by walking its segments: APP0,
 * the first APP1 with its size, APP13, DQT, SOF0, DHT and DRI (the last of
 * each kind wins) up to the SOS, then the SOS with its length field, the
 * start of the entropy-coded data and the lengths derived from it and from
 * `length`. The total length is the caller's to set. 0; -1 when no SOS is
 * found (the record may then hold the positions found before). */
int parse_Encode_info(const unsigned char* data, unsigned int length, _st_stPhotoExifInfo* record);

#endif
