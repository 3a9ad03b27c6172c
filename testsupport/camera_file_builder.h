// Builds merged camera files for tests, benchmarks, fuzz seeds and the demo:
// a primary JPEG with a big-endian EXIF APP1 (IFD0, Exif IFD with the maker
// note, GPS IFD) within the first 65,536 bytes, then the merge trailer with
// the lens pictures and thumbnails (markers masked), its directory, the two
// back-distances and FF EC. Each lens picture gets its own small EXIF
// (exposure time, F-number, ISO, exposure bias, Software text, thumbnail).
// Damage knobs produce the broken variants the readers must refuse.
#ifndef PANOWEAVE_TESTSUPPORT_CAMERA_FILE_BUILDER_H
#define PANOWEAVE_TESTSUPPORT_CAMERA_FILE_BUILDER_H

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pwtest {

using Bytes = std::vector<uint8_t>;

struct Rational {
    int32_t numerator;
    int32_t denominator;
};

// One maker-note entry: tag, maker type (0..9, or anything for damage), the
// value count and the data bytes exactly as stored (big-endian).
struct MakerEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data;
};

// The values the builder writes into the maker note, in host order. Texts
// are stored with their terminating zero (type 1); byte blocks use type 5;
// 16-bit values type 2, 32-bit type 3, rationals type 8.
struct MakerNoteFields {
    std::array<uint8_t, 4> version{1, 2, 0, 0};                               // 0  (type 9)
    std::string keptTag1 = "PV-4L";                                           // 1
    std::string firmwareVersion = "2.1.7.300";                                // 2
    std::string keptTag3 = "SN0123456789";                                    // 3
    std::string keptTag4 = "K4";                                              // 4
    Bytes softwareVersion;                                                    // 5  (>= 25 bytes, default 32)
    uint16_t keptTag6 = 6;                                                    // 6
    std::array<uint32_t, 2> keptTag7{7, 70};                                  // 7
    std::array<uint32_t, 2> keptTag8{8, 80};                                  // 8
    uint16_t keptTag9 = 9;                                                    // 9
    std::array<uint32_t, 10> keptTag10{};                                     // 10
    std::array<uint32_t, 5> keptTag11{};                                      // 11
    std::array<uint32_t, 10> exposure{0, 0, 1000000, 0, 0, 0, 0, 0, 0, 0};    // 12: [2] exposure time, 0.01 us
    std::array<std::array<uint32_t, 5>, 3> keptTags13to15{};                  // 13..15
    std::array<uint32_t, 5> isoInfo{0, 100, 0, 0, 0};                         // 16: [1] ISO gain
    std::array<std::array<uint32_t, 5>, 4> keptTags17to20{};                  // 17..20
    std::array<uint32_t, 4> keptTag21{};                                      // 21
    std::array<uint32_t, 8> keptTag22{};                                      // 22
    std::array<std::array<uint32_t, 4>, 8> keptTags23to30{};                  // 23..30
    uint32_t fusionOption = 1;                                                // 31
    uint32_t keptTag32 = 32;                                                  // 32
    std::array<Rational, 3> eulerAngles{{{10, 10}, {-5, 2}, {0, 1}}};         // 33
    uint16_t rotationSequence = 1;                                            // 34
    std::array<uint16_t, 2> logoPosition{1000, 500};                          // 35
    std::array<Rational, 4> attitudeData{{{1, 2}, {3, 4}, {-5, 6}, {7, 8}}};  // 36
    uint32_t exposureMode = 0;                                                // 37
    uint32_t keptTag38 = 38;                                                  // 38
    std::string wifiName = "PV_4L_0A1B2C";                                    // 39
    Bytes keptTag40{0x40, 0x41, 0x42, 0x43, 0x44, 0x45};                      // 40
    Bytes littleChart;                                                        // 41 (default 1,000 bytes)
    std::string photoInfo;                                      // 42 (default: album "Trip", photo "IMG_0001")
    std::array<std::array<Rational, 3>, 4> lensEulerAngles{};   // 43
    std::array<uint16_t, 4> lensRotationSequence{1, 2, 3, 4};   // 44
    std::array<std::array<Rational, 4>, 4> lensAttitudeData{};  // 45
    std::array<uint8_t, 4> lensFlags{0, 1, 0, 0};               // 46
    uint8_t keptTag47 = 47;                                     // 47
    uint8_t keptTag48 = 48;                                     // 48
    uint8_t gyroCorrectState = 1;                               // 49

    MakerNoteFields();
};

// Tag 42 text: {"_photoInfo":"<base64 of {"album":..,"photo":..}>"}.
std::string makePhotoInfoJson(const std::string& album, const std::string& photo);

// The maker-note entries of the fields, tag 0 to 49 in order.
std::vector<MakerEntry> makerNoteEntries(const MakerNoteFields& fields);

// One entry of an EXIF (TIFF) directory: tag, TIFF type, value count and
// the big-endian value bytes (out of line when longer than 4).
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data;
};

using Ifd = std::vector<TiffEntry>;

// A big-endian EXIF APP1 segment from its FF E1: IFD0 (given an Exif IFD
// pointer and, when gps is not empty, a GPS IFD pointer), the Exif IFD, the
// GPS IFD and, when a thumbnail is given, IFD1 with that JPEG thumbnail.
Bytes exifSegment(Ifd ifd0, const Ifd& exif, const Ifd& gps, const Bytes& thumbnail);

// Encodes entries as a directory: 16-bit count, 12-byte entries, then the
// data of entries longer than 4 bytes in entry order; each offset is the
// data's position in the output plus `offsetBase` (2 for a trailer
// directory, whose offsets count from the FF EB before the count).
Bytes encodeDirectory(const std::vector<MakerEntry>& entries, uint32_t offsetBase);

// A maker note: encodeDirectory with offsets from the note start.
Bytes encodeMakerNote(const std::vector<MakerEntry>& entries);

// EXIF values of one lens picture.
struct LensExif {
    Rational exposureTime{1, 120};
    Rational fNumber{20, 10};
    uint16_t iso = 100;
    Rational exposureBias{0, 10};
    std::string software = "0123456789ABCDEF01234567";  // 24 hex digits
};

// Ways to damage a camera file, each for one refusal the readers must make.
struct CameraFileDamage {
    bool omitEndMarker = false;        // no FF EC anywhere
    bool zeroTrailerDistance = false;  // back-distance A = 0
    std::array<uint8_t, 2> trailerVersion{1, 0};
    bool addType12Entry = false;          // a trailer directory entry of type 12
    bool addZeroCountEntry = false;       // a trailer directory entry of count 0
    int announcedPictureCount = -1;       // trailer tag 1 says this many pictures (arrays unchanged)
    int picturePastEnd = -1;              // this picture's offset points past the file end
    bool omitExif = false;                // primary JPEG without APP1 EXIF
    bool omitMakerNote = false;           // Exif IFD without MakerNote entry
    bool zeroVersionByte = false;         // maker-note version entry with first byte 0
    int makerNoteLengthDelta = 0;         // added to the MakerNote entry's length (-1: data one byte past)
    std::vector<uint16_t> omitMakerTags;  // maker tags left out
};

// The camera file's own EXIF values. Empty texts and a zero orientation are
// left out; the GPS directory holds tags 0 to gpsEntries - 1 (none at 0).
struct PrimaryExifFields {
    std::string imageDescription;                             // 0x010E
    std::string make = "Parvex";                              // 0x010F
    std::string model = "PV-4L";                              // 0x0110
    uint16_t orientation = 0;                                 // 0x0112
    std::string software = "Parvex 360 camera software 1.0";  // 0x0131
    std::string dateTime = "2026:12:12 08:00:00";             // 0x0132
    std::string dateTimeOriginal = "2026:12:12 08:00:00";     // 0x9003
    int gpsEntries = 3;
    std::array<Rational, 3> latitude{{{22, 1}, {32, 1}, {0, 1}}};     // tag 2, reference "N"
    std::array<Rational, 3> longitude{{{113, 1}, {56, 1}, {30, 1}}};  // tag 4, reference "E"
    Rational altitude{1205, 10};                                      // tag 6, above sea level
    bool app1AfterApp0 = false;  // EXIF after the primary JPEG's APP0 instead of right after SOI
};

// The complete EXIF the camera writes: all of IFD0's texts and the whole
// GPS position, with the given make and model, placed after the APP0.
PrimaryExifFields completePrimaryExif(const std::string& make = "Parvex", const std::string& model = "pell2");

// What to build. Lens pictures are encoded JPEGs (see encodeJpeg), any
// count (more than 20 makes a trailer the readers refuse); the builder
// inserts each picture's EXIF after its SOI. Thumbnails, when
// empty, are made from the lens pictures (160 x 120). The primary JPEG,
// when empty, is a small generated picture.
struct CameraFileSpec {
    std::vector<Bytes> lensPictures;
    std::vector<Bytes> thumbnails;
    std::vector<LensExif> lensExif;  // per picture; default values when shorter
    Bytes primaryJpeg;
    MakerNoteFields maker;
    PrimaryExifFields primaryExif;
    CameraFileDamage damage;
};

struct BuiltCameraFile {
    Bytes bytes;                      // the whole camera file
    std::vector<Bytes> lensPictures;  // embedded lens pictures as a split must give them
    std::vector<Bytes> thumbnails;    // embedded thumbnails, unmasked
    uint32_t trailerPos = 0;          // T
    uint32_t makerNotePos = 0;        // from the file start
    uint32_t makerNoteLen = 0;
};

BuiltCameraFile buildCameraFile(const CameraFileSpec& spec);

// Builds and writes the file (throws std::runtime_error when it cannot).
BuiltCameraFile writeCameraFile(const CameraFileSpec& spec, const std::string& path);

// JPEG bytes of a picture, as cv::imencode gives them.
Bytes encodeJpeg(const cv::Mat& picture, int quality = 90);

// The 160 x 120 thumbnail the builder makes of a lens picture.
Bytes makeThumbnail(const Bytes& jpeg);

// A picture with a recognisable pattern for lens index `index`.
cv::Mat patternPicture(int index, int width, int height);

// A ready spec of `pictureCount` pattern lens pictures of the given size.
CameraFileSpec sampleCameraFileSpec(int pictureCount, int width = 320, int height = 240);

/* The 36-byte head of a lens file ("fc_%d.fc", "fc_yh_%d.fc") that the
 * vignetting correction reads: picture width and height, then the image
 * circle's centre and radius at bytes 24, 28 and 32 (little-endian int32). */
Bytes lensCircleRecord(int width, int height, int centreX, int centreY, int radius);

// Reads / writes a whole file (throw std::runtime_error on failure).
Bytes readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace pwtest

#endif
