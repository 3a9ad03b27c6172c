/* Two-image lens pictures of the earlier camera form.
 *
 * That camera stores its lens pictures as "0.jpg" to "3.jpg" in a folder.
 * In an HDR shot each holds two pictures: an ordinary JPEG that viewers
 * show, then the second picture without its SOI and EXIF segment and with
 * its marker codes taken out, then a tail block that records where the
 * markers were and what kind of shot it is. The file ends with the tail:
 *
 *   -10  2  number of tagged items in the block (big-endian)
 *    -8  2  tail version (big-endian); only version 1 has a split form
 *    -6  4  block size minus 2 (big-endian)
 *    -2  2  FF D2
 *
 * The block is the last (size) bytes of the file: FF E2, then the items,
 * each a big-endian tag, a big-endian payload length and the payload:
 * 0xAB01 the second picture's position record, 0xAB02 the first's (80
 * bytes each, photo_positions.h), 0xAB03 the work information (up to 384
 * bytes; its shot type tells single from two-picture shots).
 *
 * A tail is refused (kTwoImageNoTail, nothing written) when the file is
 * shorter than the tail, does not end FF D2, its block is shorter than
 * FF E2 and the tail or longer than the file, does not start FF E2, an
 * item runs past the block or is longer than its record, or a position
 * record's check word is wrong. Paths are formed from the folder (with or
 * without its trailing separator) by the work-folder type. */
#ifndef PANOWEAVE_METADATA_TWO_IMAGE_PICTURES_H
#define PANOWEAVE_METADATA_TWO_IMAGE_PICTURES_H

#include <cstdint>
#include <vector>

#include "metadata/photo_positions.h"

constexpr uint64_t kLensTailBytes = 10;

/* The fixed tail of a lens picture. */
struct LensPictureTail {
    uint16_t itemCount;
    uint16_t version;
    uint64_t blockSize;  // the size field + 2
};

/* Reads the last 10 bytes of a lens picture held in memory and checks its
 * block: 0 or kTwoImageNoTail. */
int read_hdr_tail_info(const unsigned char* file, uint64_t length, LensPictureTail* tail);

/* The items of a checked tail block. */
struct LensPictureItems {
    _st_stPhotoExifInfo second;  // 0xAB01, zero when missing
    _st_stPhotoExifInfo first;   // 0xAB02, zero when missing
    _st_VmWorkInfo workInfo;     // 0xAB03 over the caller's record
};

/* Walks the items of the block of a file whose tail was read: 0 or
 * kTwoImageNoTail. An unknown tag's payload is passed over. */
int readTailItems(const unsigned char* file, uint64_t length, const LensPictureTail& tail, LensPictureItems* items);

/* Puts the markers of the second picture back into its bytes (FF D8 and
 * the picture as stored, without the closing FF D9): APP13 (FF ED), APP0
 * (FF E0 and "JFIF" four bytes on), DQT, SOF0, DHT, DRI and SOS at their
 * recorded positions shifted by the APP13 (or, without one, the DQT)
 * position - 2, then appends FF D9. false, and the bytes untouched, when a
 * marker would not lie inside them; nothing happens for a record whose
 * total length is 0. */
bool recover_remove_info(std::vector<unsigned char>& picture, const _st_stPhotoExifInfo& second);

/* Reads the work information of "<i>.jpg" into *workInfo: 0,
 * kTwoImageNotOpened or kTwoImageNoTail (the record untouched then). */
int release_1_img(const char* folder, int index, _st_VmWorkInfo* workInfo);

/* Splits "<i>.jpg" of tail version 1 into "<i>_1.jpg" (the first picture)
 * and "<i>_0.jpg" (the second, markers restored), each written through a
 * new file renamed into place, and with deleteSource removes "<i>.jpg"
 * afterwards. A tail of another version splits nothing and gives 0. The
 * work information is stored in *workInfo. 0; kTwoImageNoTail (also when
 * the second picture's size S is not above 0, S and the block do not leave
 * a first picture in the file, or a restored marker falls outside the
 * second picture; nothing is written); kTwoImageFileError (the picture
 * cannot be read, an output cannot be written (neither is then left), or
 * the source cannot be removed). */
int release_2_img(const char* folder, int index, _st_VmWorkInfo* workInfo, int deleteSource);

/* The work information of the four lens pictures of the current shot, as
 * the older SDK's HDR stitch read it (vm_img_process); zero at load. */
extern _st_VmWorkInfo g_stVMAddInfo[4];

/* Prepares the four lens pictures of a folder: when picture 0's shot type
 * is 2, splits pictures 0 to 3 (release_2_img); otherwise reads their work
 * information (release_1_img). The work information of picture i goes to
 * records[i] (records may be null). The first failure is returned. */
int vm_img_process(const char* folder, _st_VmWorkInfo records[4], int deleteSource);

/* true when lens picture 0 of the folder (a path ending in a separator)
 * has a readable tail and its shot type is not 1. */
bool IsAhdrpic_marvost(const char* folder);

#endif
