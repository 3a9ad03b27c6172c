// EXIF reader for lens pictures: parses the EXIF APP1 segment of a JPEG held
// in memory, in either byte order, into plain fields, and decodes the
// camera's own fields that each lens picture carries as a hexadecimal text
// in its Software tag (attitude, extra value, servo rotation error, chip
// code, calibration-tool version).
#ifndef PANOWEAVE_METADATA_EXIF_PARSER_H
#define PANOWEAVE_METADATA_EXIF_PARSER_H

#include <cstdint>
#include <string>

namespace easyexif {

// Result codes of parsing.
enum ExifParseResult {
    PARSE_EXIF_SUCCESS = 0,
    PARSE_EXIF_ERROR_NO_JPEG = 1982,  // no FF D8 at the start, too short, or no FF D9
    PARSE_EXIF_ERROR_NO_EXIF = 1983,  // no APP1 segment, or no "Exif" identifier
    PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN = 1984,
    PARSE_EXIF_ERROR_CORRUPT = 1985  // lengths, offsets or counts outside the data
};

// Value of one hexadecimal digit character; any other character counts as 0.
int HexDigitValue(char c);

// Three signed values from 9 hexadecimal characters (which the caller
// guarantees): value k = 16 x digit 3k+1 + digit 3k+2, negated when digit 3k
// is 1.
void DecodeSignedHexTriple(const char* text, short out[3]);

class EXIFInfo {
public:
    EXIFInfo();
    ~EXIFInfo();

    // Parses a whole JPEG: the data ends at its last FF D9; the first APP1
    // segment is read. Returns one of ExifParseResult.
    int parseFrom(const unsigned char* data, unsigned length);
    int parseFrom(const std::string& data);

    // Parses the head of a JPEG (for example its first bytes read from a
    // file): needs FF D8 at the start but no FF D9 end marker; the first
    // APP1 segment must lie within the bytes given.
    int parseFromJpegHead(const unsigned char* data, unsigned length);

    // Parses the bytes of an APP1 segment from its "Exif" identifier on.
    int parseFromEXIFSegment(const unsigned char* data, unsigned length);

    // Empties every text, sets every number to 0 and both GPS direction
    // characters to '?'.
    void clear();

    // Decodes the camera fields of a Software text into this object; 0.
    int parseQZBInfo(const char* software);

    char ByteAlign;  // 1 Intel ("II"), 0 Motorola ("MM")
    std::string ImageDescription;
    std::string Make;
    std::string Model;
    uint16_t Orientation;
    uint16_t BitsPerSample;
    std::string Software;

    // Camera fields of the Software text.
    short Attitude[3];
    int ExtraValue;
    int ServoRotationError;
    int ChipCode;
    int CaliToolVersion;

    std::string DateTime;
    std::string DateTimeOriginal;
    std::string DateTimeDigitized;
    std::string SubSecTimeOriginal;
    std::string Copyright;
    double ExposureTime;
    double FNumber;
    uint16_t ExposureProgram;
    uint16_t ISOSpeedRatings;
    double ShutterSpeedValue;
    double ExposureBiasValue;
    double SubjectDistance;
    double FocalLength;
    uint16_t FocalLengthIn35mm;
    char Flash;                   // fired: bit 0
    uint16_t FlashReturnedLight;  // bits 1 and 2
    uint16_t FlashMode;           // bits 3 and 4
    uint16_t MeteringMode;
    uint32_t ImageWidth;
    uint32_t ImageHeight;

    struct Geolocation_t {
        double Latitude;
        double Longitude;
        double Altitude;
        char AltitudeRef;  // 0 above sea level, 1 below
        double DOP;
        struct Coord_t {
            double degrees;
            double minutes;
            double seconds;
            char direction;  // '?' when not given
        } LatComponents, LonComponents;
    } GeoLocation;

    struct LensInfo_t {
        LensInfo_t();
        ~LensInfo_t();
        double FStopMin;
        double FStopMax;
        double FocalLengthMin;
        double FocalLengthMax;
        double FocalPlaneXResolution;
        double FocalPlaneYResolution;
        uint16_t FocalPlaneResolutionUnit;
        std::string Make;
        std::string Model;
    } LensInfo;

private:
    int parseFirstApp1(const unsigned char* data, unsigned length);
};

}  // namespace easyexif

#endif
