// EXIF rewriting of the lens pictures that an extraction leaves in the work
// folder. Each picture gets a new big-endian EXIF block built from the
// camera file (texts, dates, Exif version, maker note, GPS position), from
// one split lens picture of the shot (exposure time, f-number, ISO,
// exposure bias) and from five fixed lens values, and is written again as
// SOI, the camera file's APP0, the new APP1 and its own image data from its
// first DQT marker on. The picture is replaced atomically: a failure leaves
// it as it was.
#ifndef PARVEX_EXIFREWRITE_H
#define PARVEX_EXIFREWRITE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace parvex {

using ByteBuffer = std::vector<unsigned char>;

// Result codes of the rewrite.
enum ExifRewriteCode : int {
    kExifOk = 0,
    kExifCannotOpen = 5500,       // file cannot be opened or measured
    kExifNotJpeg = 5501,          // file does not start with FF D8
    kExifNotExifSegment = 5502,   // not an APP1 "Exif" segment
    kExifNotBigEndian = 5503,     // TIFF header is not "MM"
    kExifShortWrite = 5505,       // output written short or not replaced
    kExifSegmentTooShort = 5506,  // segment missing or shorter than 20 bytes
    kExifMalformed = 5507,        // EXIF block malformed, entry missing, or new segment too long
    kExifMissingSegment = 5512,   // APP0, APP1 or image data missing
};

struct UnsignedRational {
    uint32_t numerator;
    uint32_t denominator;
};

struct SignedRational {
    int32_t numerator;
    int32_t denominator;
};

// The values that an extracted picture's EXIF block is built from, in host
// order. Fixed-size fields hold at most their size of the source's value.
struct tagExifFileInfo {
    std::string imageDescription;
    std::string make;
    std::string model;
    uint16_t orientation = 0;
    std::string software;
    std::string dateTime;
    std::array<uint8_t, 4> exifVersion{};
    std::string dateTimeOriginal;
    ByteBuffer makerNote;
    UnsignedRational focalLength{};
    UnsignedRational focalPlaneXResolution{};
    UnsignedRational focalPlaneYResolution{};
    uint16_t focalPlaneResolutionUnit = 0;
    uint16_t focalLengthIn35mmFilm = 0;
    UnsignedRational exposureTime{};
    UnsignedRational fNumber{};
    uint16_t isoSpeedRatings = 0;
    SignedRational exposureBiasValue{};
    std::array<uint8_t, 4> gpsVersionId{};
    std::array<uint8_t, 2> gpsLatitudeRef{};
    std::array<UnsignedRational, 3> gpsLatitude{};
    std::array<uint8_t, 2> gpsLongitudeRef{};
    std::array<UnsignedRational, 3> gpsLongitude{};
    uint8_t gpsAltitudeRef = 0;
    UnsignedRational gpsAltitude{};
};

// The rewriter. It keeps no state; the job worker makes one per shot.
class ModifyExif {
public:
    // The whole rewrite: the EXIF of camera file `srcExif` and the exposure
    // values of lens picture `srcParsePic` over the image data of `imgIn`,
    // written to `imgOut` through a temporary file and a rename. `imgIn`
    // and `imgOut` may be the same file. 0 or a code; on a code `imgOut` is
    // unchanged.
    int modifyExifInfo(const char* srcExif, const char* srcParsePic, const char* imgIn, const char* imgOut) const;

    // A JPEG file's first complete APP0 segment and its first APP1 segment
    // when that is a big-endian EXIF block, each from its marker on; a
    // buffer stays empty when the segment is missing. 0, 5500 or 5501.
    int getExifInfoFromFile(const char* path, ByteBuffer* app0, ByteBuffer* app1) const;

    // A JPEG file from its first DQT marker (FF DB) to its end. 0, 5500,
    // 5501, or 5512 when there is no DQT marker.
    int getImgDataFromFile(const char* path, ByteBuffer* data) const;

    // The new APP1 segment from the camera file's APP1 segment and the lens
    // picture: getExifFromBuf, getExifFromParsePic, makeExifBuf.
    int exifBufTransform(const unsigned char* app1, unsigned int app1Len, const char* srcParsePic,
                         ByteBuffer* out) const;

    // Fills the record from the camera file's APP1 segment (texts, dates,
    // orientation, Exif version, maker note, GPS fields, known model names)
    // and sets the fixed lens values.
    int getExifFromBuf(const unsigned char* app1, unsigned int len, tagExifFileInfo* info) const;

    // Adds the exposure values of the lens picture at `path`; a value the
    // picture lacks stays zero.
    int getExifFromParsePic(const char* path, tagExifFileInfo* info) const;

    // Takes the exposure values from a lens picture's APP1 segment.
    int getExposureFromBuf(const unsigned char* app1, unsigned int len, tagExifFileInfo* info) const;

    // Builds the APP1 segment. 5507 when it would not fit a JPEG segment.
    int makeExifBuf(const tagExifFileInfo& info, ByteBuffer* out) const;

    // 5506 for a missing or shorter-than-20-bytes buffer, 5502 unless it is
    // an APP1 "Exif" segment, 5503 unless byte 10 or 11 is 'M', else 0.
    static int checkExifHeader(const unsigned char* buf, unsigned int len);
};

}  // namespace parvex

#endif
