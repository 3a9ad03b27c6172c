/* Metadata of a finished panorama: the camera's EXIF APP1 segment (maker
 * note attitude fields and software-version record updated), an XMP APP1
 * segment with the GPano panorama packet, and the thumbnail trailer of the
 * camera file after the end of the image.
 *
 * Output layout of a rewritten JPEG: SOI | the file's last APP0 before its
 * first DQT | EXIF APP1 | XMP APP1 | the file from its first DQT on |
 * thumbnail trailer. Every other segment before the first DQT is dropped.
 * A rewritten file is written beside the original and renamed over it, so a
 * failed write leaves the original intact.
 *
 * Plain C++ functions, internal to the library, int results with the codes
 * of camera_codes.h. */
#ifndef PANOWEAVE_METADATA_PANO_METADATA_H
#define PANOWEAVE_METADATA_PANO_METADATA_H

#include <cstdint>
#include <functional>

#include "metadata/camera_codes.h"
#include "metadata/makernote.h"

/* Bytes of the software-version record (maker tag 5 and IFD0 Software). */
enum { kSoftwareVersionRecordSize = 25 };

/* Size of the buffer produceXmpInfo allocates. */
enum { kXmpSegmentBufferSize = 1024 };

/* Maker tags of the software-version record and of the attitude that the
 * panorama writer and the levelling read and rewrite. */
enum MakerAttitudeTag {
    kMakerTagSoftwareVersion = 5,
    kMakerTagEulerAngles = 33,
    kMakerTagRotationSequence = 34,
    kMakerTagLogoPosition = 35,
    kMakerTagAttitudeData = 36,
    kMakerTagGyroCorrectState = 49
};

/* Gyro-correction state that means "no usable attitude". */
enum { kGyroStateNoAttitude = 2 };

/* Gives outFolder/outName the metadata of srcFolder/srcName: its EXIF (maker
 * attitude fields from the record unless its gyro state is 2; the software
 * record in maker tag 5 and IFD0 Software when given), an XMP packet for
 * width x height and srcFolder's "MergeThumb.vm". The record and the
 * software record may be null. 0; 5500 (source folder unreadable, a path too
 * long, no "MergeThumb.vm"); the errors of GetExifInfoFromFile and
 * WriteExifThumbToFile. */
int MosaicPostProcessExifInfo(const char* outFolder, const char* outName, const char* srcFolder, const char* srcName,
                              const tagMarkerNote* record, unsigned int width, unsigned int height,
                              const unsigned char* softwareRecord);

/* MosaicPostProcessExifInfo for a panorama whose JPEG is given in memory:
 * the JPEG with srcFolder/srcName's metadata replaces the file at outPath
 * (which need not exist). The same codes; 5501 / 5506 when jpeg is not a
 * JPEG. outPath is left as it was on any failure. */
int WritePanoramaWithExifInfo(const char* outPath, const unsigned char* jpeg, unsigned int jpegLen,
                              const char* srcFolder, const char* srcName, const tagMarkerNote* record,
                              unsigned int width, unsigned int height, const unsigned char* softwareRecord);

/* Rewrites the JPEG at path with the layout above. exif and thumb may be
 * null (left out). 0; 5500 (cannot read it, or cannot create the new file);
 * 5504 (read short); 5501 / 5506 (not a JPEG, from FindImgData); 5505 (the
 * new file was not written whole; the old one stays). */
int WriteExifThumbToFile(const char* path, const unsigned char* exif, unsigned int exifLen, const unsigned char* thumb,
                         unsigned int thumbLen, unsigned int width, unsigned int height);

/* The same with the JPEG's bytes given in memory; the result replaces the
 * file at path (which need not exist). */
int WriteExifThumbFromJpegData(const char* path, const unsigned char* jpeg, unsigned int jpegLen,
                               const unsigned char* exif, unsigned int exifLen, const unsigned char* thumb,
                               unsigned int thumbLen, unsigned int width, unsigned int height);

/* Walks the segments of a JPEG buffer by their lengths up to its first DQT:
 * the last APP0 (position, whole length; 0, 0 when none) and the image data
 * (from the DQT to the end). 0; 5506 (no buffer, or shorter than 22 bytes);
 * 5501 (no FF D8, a malformed segment, or no DQT before the scan or end). */
int FindImgData(const unsigned char* buf, unsigned int len, unsigned int* app0Pos, unsigned int* app0Len,
                unsigned int* dataPos, unsigned int* dataLen);

/* A new malloc'ed copy of the file's first APP1 segment before its first DQT
 * (marker and length included) when it is a big-endian EXIF segment. Frees
 * what *buf held first. 0; 5500 (cannot open); 5501 (no FF D8); 5512 (no
 * such APP1, a short read, or CheckExifHeader fails: *buf null, *len 0). */
int GetExifInfoFromFile(const char* path, unsigned char** buf, unsigned int* len);

/* 5506 (no buffer or shorter than 20 bytes); 5502 (not FF E1 with "Exif" 00
 * 00 at position 4); 0 when byte 10 or 11 is 'M'; else 5503. */
int CheckExifHeader(const unsigned char* app1, unsigned int len);

/* A new malloc'ed copy of the merge trailer at the end of a file, from its
 * FF EA to its last FF EC inclusive. 0; 5500 / 5504 (reading); 5513; 5516. */
int GetThumbInfoFromFile(const char* path, unsigned char** buf, unsigned int* len);

/* The XMP APP1 segment (FF E1, length, XMP namespace identifier, 0, packet)
 * for a full equirectangular panorama of width x height, in a new zeroed
 * malloc'ed buffer of 1024 bytes; *len is the segment's length (null and 0
 * when memory runs out). */
void produceXmpInfo(unsigned char** segment, int* len, unsigned int width, unsigned int height);

/* Fills the 25-byte software-version record (zeroed by the caller): byte 23
 * = 2; firmware text -> bytes 0..2; library text -> 3..5 and its fourth
 * number -> 18; SDK text -> 6..11 and application text -> 12..17 (with
 * prefix letter and 16-bit build number). A text that cannot be packed
 * leaves its bytes zero. */
void produceSoftwareVersion_corvsdk(unsigned char* record, const char* firmware, const char* library, const char* sdk,
                                    const char* app);

/* Packs one version text: with prefix 6 bytes (prefix letter, three
 * numbers, build number big-endian), without prefix 3 bytes (and the fourth
 * number into *fourth when given). Writes nothing and returns false when the
 * text is refused. */
bool versionStringFormat_corvsdk(unsigned char* out, const char* text, int withPrefix, unsigned char* fourth);

/* Rewrites the maker note's attitude entries in place from the record:
 * tag 33 (type 8, count 3), 34, 35, 36 (type 8, count 4) and 49. An
 * attitude entry of another form, or whose data is outside the buffer, is
 * left alone and counts as missing. 0; 5518 (no record); the error of
 * findMarkNote; 5512 (not all five rewritten). */
int ModifyExifInfo(unsigned char* app1, unsigned int len, const tagMarkerNote* record);

/* Copies the software-version record over the data of maker tag 5 when that
 * is at least 25 bytes inside the buffer. 0; the error of findMarkNote; 5512
 * (no such tag 5). */
int ModifySoftwareInMarker(unsigned char* app1, unsigned int len, const unsigned char* record);

/* Copies the software-version record over the data of IFD0's Software entry
 * when that holds at least 25 bytes inside the buffer; does nothing for an
 * IFD0 of more than 128 entries or without such an entry. */
void ModifySoftwareTag(unsigned char* app1, unsigned int len, const unsigned char* record);

/* Copies the EXIF and the trailer of srcPath (each left out when it has
 * none) into dstPath with a new XMP packet; the result of
 * WriteExifThumbToFile. */
int LogoPicPostProcessExifInfo(const char* srcPath, const char* dstPath, unsigned int width, unsigned int height);

/* Frame size from a JPEG file's baseline frame header (FF C0). 0; 5500
 * (cannot open or read); 5501 (no FF D8); 5507 (no FF C0 before the scan). */
int GetSizeInfoFromPano(const char* path, int* width, int* height);

/* One maker-note entry of an EXIF APP1 buffer. valueField points at the
 * entry's 4-byte value field; data at its data (the value field for at most
 * 4 bytes) or null when its size is 0 (type above 9, count 0) or the data
 * does not lie inside the maker note. */
struct MakerEntryView {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint64_t size;
    unsigned char* valueField;
    unsigned char* data;
};

/* Calls visit for each entry of the maker note of an APP1 buffer, in order,
 * while the entry lies inside the maker note; visit returns false to stop.
 * 0 or the error of findMarkNote. */
int VisitMakerEntries(unsigned char* app1, unsigned int len, const std::function<bool(const MakerEntryView&)>& visit);

#endif
