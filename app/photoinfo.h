// The program's own reader of the photo information that the camera stores
// in each merged camera file: the value of maker tag 42, reached through
// IFD0, the Exif directory and the maker note of the file's big-endian EXIF
// block. The text is a JSON object whose "_photoInfo" string holds, in
// Base64, the album and photo names; decoding it is the job worker's part.
#ifndef PARVEX_PHOTOINFO_H
#define PARVEX_PHOTOINFO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace parvex {

// What the reader keeps of a camera file's maker note.
struct MakerNoteRecord {
    uint16_t count = 0;           // the maker note's entry count
    std::vector<char> photoInfo;  // tag 42's value plus a terminating zero; empty when none
};

// Reads the photo information of one camera file at a time. The text handed
// out belongs to the object and stays valid until the next getPhotoInfo or
// the object's end.
class ParsePhoto {
public:
    ParsePhoto();
    ~ParsePhoto();
    ParsePhoto(const ParsePhoto&) = delete;
    ParsePhoto& operator=(const ParsePhoto&) = delete;

    // Releases the record of an earlier call, reads the first 65,536 bytes
    // of the file and, when a maker note was found, sets *info to its photo
    // information (null when the maker note has no usable tag 42). *info is
    // left untouched when the file cannot be read or no maker note results.
    void getPhotoInfo(const char* path, char** info);

    // Finds the EXIF block and its maker note in `len` bytes and keeps a
    // record of it. 0 when an EXIF header was found (with or without a maker
    // note); -1 when none was, or the maker note is empty or lies outside.
    int getMarkerInfoFromPic(const unsigned char* buf, unsigned int len);

    // The record of the last read; null when it found no maker note.
    const MakerNoteRecord* record() const { return m_record.get(); }

private:
    std::unique_ptr<MakerNoteRecord> m_record;
};

// Looks for the maker note in a big-endian TIFF block of `len` bytes (IFD0
// at offset 8). 1 when found, with its offset from the TIFF header and the
// byte count of its directory entry; else 0.
int findMarkNote(const unsigned char* tiff, unsigned int len, unsigned int* offset, unsigned int* length);

// Stores `count` in the record and the value of the maker note's first
// usable tag-42 entry as zero-terminated photo information. `len` is the
// number of bytes readable from the maker note's first byte (its count).
void getMarkerInfo(const unsigned char* makerNote, unsigned int len, unsigned short count, MakerNoteRecord* record);

// What tells one shot from another: the capture time in the EXIF block
// (DateTimeOriginal) and the camera in the maker note (its serial number,
// tag 3, and its Wi-Fi name, tag 39). A camera file, its panorama and its
// extracted lens pictures carry the same values. A value the file lacks
// stays empty.
struct ShotIdentity {
    std::string captureTime;
    std::string cameraSerial;
    std::string wifiName;
};

// The identity of the JPEG file at path, from its first 65,536 bytes.
ShotIdentity readShotIdentity(const char* path);
// The identity from the first `len` bytes of a file.
ShotIdentity readShotIdentity(const unsigned char* head, unsigned int len);

// True when both name the same shot: a capture time and a camera are known
// and equal. Two files of which either lacks them are never the same shot.
bool isSameShot(const ShotIdentity& a, const ShotIdentity& b);

}  // namespace parvex

#endif
