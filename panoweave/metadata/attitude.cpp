// Attitude, gyro-state and chip tags (see attitude.h).
#include "metadata/attitude.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "metadata/bytes_be.h"
#include "metadata/exif_parser.h"
#include "metadata/pano_metadata.h"
#include "metadata/work_folder.h"

namespace {

// Bytes of a lens picture read for its EXIF Software text.
constexpr long kLensPictureHeadBytes = 131072;

// Where the camera's older lens pictures keep their 9-character attitude.
constexpr long kMarvostAttitudeOffset = 870;
// Nine characters hold three values of three hexadecimal digits each, which MarvOst_string2short
// decodes.
constexpr size_t kMarvostAttitudeLength = 9;

// Software texts shorter than this carry no chip field.
constexpr int kChipFieldEnd = 22;

// The chip label that GetChipType fills and GetChipName returns. The buffer lives for the whole
// program, so the returned pointer stays valid, but each GetChipType call overwrites the text.
char g_chiptype_str[128];
// The decimal tool version that GetChipType writes and Get_caliToolVersion returns.
// Init_caliToolVersion empties it until the next GetChipType.
char g_caliToolVersion_str[128];

// A zero numerator or denominator gives 0 instead of dividing by zero. For example, 45/2 gives
// 22.5.
double RationalDegrees(const MakerRational& r) {
    if (r.numerator == 0 || r.denominator == 0) return 0.0;
    return static_cast<double>(r.numerator) / r.denominator;
}

// The leading hexadecimal digit of a 16-bit chip code: the value of the
// first character of the chip field of the Software text.
int ChipFieldLeadingDigit(int chipCode) { return (chipCode >> 12) & 0xF; }

// Chip code of a lens picture from its Software text length and chip code.
int ClassifyChip(int softwareLength, int chipCode) {
    // A Software text shorter than 22 characters has no chip field, so it counts as chip 1
    // whatever chipCode holds.
    if (softwareLength < kChipFieldEnd) return 1;
    const int digit = ChipFieldLeadingDigit(chipCode);
    // Leading digits 1 to 4 map to themselves, and 0 or 5 to 15 fall back to 2. For example, chip
    // code 0x3A10 gives 3 and 0x7000 gives 2.
    return digit >= 1 && digit <= 4 ? digit : 2;
}

// Labels the same cases as ClassifyChip, so the text and the returned code agree: a short text
// gives the first label, and any leading digit outside 1 to 4 gives the default label.
const char* ChipLabel(int softwareLength, int chipCode) {
    if (softwareLength < kChipFieldEnd) return "(first-generation processor, pell)";
    switch (ChipFieldLeadingDigit(chipCode)) {
        case 1:
            return "(first-generation processor, pell2)";
        case 2:
            return "(second-generation processor, pell2)";
        case 3:
            return "(third-generation processor, corvina2)";
        case 4:
            return "(fourth-generation processor, corvina2)";
        default:
            return "(second-generation processor, unknown model)";
    }
}

// fits() is tested first, so a path whose fits() is false counts as absent without touching the
// file system.
bool FileExists(const WorkPath& path) { return path.fits() && access(path.c_str(), F_OK) == 0; }

// Lens picture `number` of a folder: the split's names ("%d.jpg") or the
// extraction's ("IMG_%d.jpg").
WorkPath LensPictureOfSet(const WorkFolder& folder, bool splitNames, int number) {
    return splitNames ? folder.lensPicture(number) : folder.extractedPicture(number);
}

// Attitude values of one picture of a gyro-data check: the second and third.
void StoreTilts(const short attitude[3], float* a, float* b, int i) {
    a[i] = attitude[1];
    b[i] = attitude[2];
}

}  // namespace

int UpdateEulerVectInfo(tagMarkerNote* record, const uint16_t positions[4][2]) {
    if (!record) return kCameraNoRecord;
    // The scan stops at the first lens flagged 1, so when several lenses are flagged the lowest
    // index wins. For example, flags {0, 1, 1, 0} choose lens 1.
    int chosen = -1;
    for (int i = 0; i < 4 && chosen < 0; ++i)
        if (record->lensFlags[i] == 1) chosen = i;
    // With no flagged lens or no position table, the four chosen-lens fields are zeroed rather
    // than left stale, and the call still succeeds.
    if (chosen < 0 || !positions) {
        std::memset(record->eulerAngles, 0, sizeof record->eulerAngles);
        record->rotationSequence = 0;
        std::memset(record->logoPosition, 0, sizeof record->logoPosition);
        std::memset(record->attitudeData, 0, sizeof record->attitudeData);
        return kCameraOk;
    }
    // Sequence, angles and attitude data come from the chosen lens's slot of the record, while the
    // logo position comes from the caller's table at the same index.
    record->rotationSequence = record->lensRotationSequence[chosen];
    std::memcpy(record->eulerAngles, record->lensEulerAngles[chosen], sizeof record->eulerAngles);
    record->logoPosition[0] = positions[chosen][0];
    record->logoPosition[1] = positions[chosen][1];
    std::memcpy(record->attitudeData, record->lensAttitudeData[chosen], sizeof record->attitudeData);
    return kCameraOk;
}

int GetEulerInfoFromMarkerNote(const tagMarkerNote* record, double angles[3]) {
    if (!record) return kCameraNoRecord;
    // angles is written without a null check, so the caller must pass room for three doubles.
    for (int i = 0; i < 3; ++i) angles[i] = RationalDegrees(record->eulerAngles[i]);
    return kCameraOk;
}

int GetEulerInfoFromPano(const char* path, double angles[3], int* sequence, double logo[2], int* state) {
    unsigned char* exif = nullptr;
    unsigned int exifLen = 0;
    int rc = GetExifInfoFromFile(path, &exif, &exifLen);
    if (rc != kCameraOk) return rc;
    MakerRational euler[3] = {};
    uint16_t seq = 0, logoValues[2] = {0, 0};
    uint8_t gyroState = 0;
    unsigned found = 0;  // one bit per tag 33, 34, 35, 49
    // Converts `count` values of `unit` bytes when the entry holds them.
    auto readValues = [](const MakerEntryView& e, void* out, unsigned count, unsigned unit) {
        // An entry counts only when its type's unit size matches and it holds at least the wanted
        // count; extra values are ignored. The angles are three 8-byte rationals, the sequence is
        // one short and the logo is two shorts.
        return MakerType2ByteLen(e.type) == unit && e.count >= count &&
               ReadTagInfo(static_cast<unsigned char*>(out), e.type, count, unit, count * unit, e.data) == kCameraOk;
    };
    // Returning false stops the walk, which happens as soon as all four bits are set. Until then,
    // a repeated tag is read again and its later values win.
    rc = VisitMakerEntries(exif, exifLen, [&](const MakerEntryView& e) {
        // Entries without data are skipped but do not end the walk.
        if (!e.data) return true;
        switch (e.tag) {
            case kMakerTagEulerAngles:
                found |= readValues(e, euler, 3, 8) ? 1 : 0;
                break;
            case kMakerTagRotationSequence:
                found |= readValues(e, &seq, 1, 2) ? 2 : 0;
                break;
            case kMakerTagLogoPosition:
                found |= readValues(e, logoValues, 2, 2) ? 4 : 0;
                break;
            case kMakerTagGyroCorrectState:
                // Tag 49 is taken from its first data byte, whatever its type or count.
                gyroState = e.data[0];
                found |= 8;
                break;
            default:
                break;
        }
        return found != 15;
    });
    // The EXIF buffer from GetExifInfoFromFile is freed before either result is checked, so it is
    // released on every path after a successful read.
    std::free(exif);
    if (rc != kCameraOk) return rc;
    // All four tags are required. If any one is missing, the call fails and leaves every output
    // unwritten.
    if (found != 15) return kCameraMissing;
    for (int i = 0; i < 3; ++i) angles[i] = RationalDegrees(euler[i]);
    if (sequence) *sequence = seq;
    if (logo) {
        logo[0] = logoValues[0];
        logo[1] = logoValues[1];
    }
    if (state) *state = gyroState;
    return kCameraOk;
}

int GetImgGyroCorrectState(const char* path, double limit) {
    double angles[3];
    int sequence = 0, state = 0;
    double logo[2];
    if (GetEulerInfoFromPano(path, angles, &sequence, logo, &state) != kCameraOk) return -1;
    // State 1 is returned whatever the angles are, and any state other than 0 and 1 gives -1.
    if (state == 1) return 1;
    if (state != 0) return -1;
    // The sign of limit is ignored, and the first angle is not checked. For example, limit -5 with
    // angles (x, 3, -4.9) gives 2, while angles (x, 3, 5) give 0 because the bound must strictly
    // exceed both.
    const double bound = std::fabs(limit);
    return bound > std::fabs(angles[1]) && bound > std::fabs(angles[2]) ? 2 : 0;
}

int ModifyGyroCorrectTag(unsigned char* app1, unsigned int len, char state) {
    bool written = false;
    // Only the first tag-49 entry is changed: the byte is written in place into app1 through the
    // entry's value field, and the walk stops right after.
    const int rc = VisitMakerEntries(app1, len, [&](const MakerEntryView& e) {
        if (e.tag != kMakerTagGyroCorrectState) return true;
        e.valueField[0] = static_cast<unsigned char>(state);
        written = true;
        return false;
    });
    if (rc != kCameraOk) return rc;
    return written ? kCameraOk : kCameraMissing;
}

int GyroCorrectPostProcessExifInfo(const char* dstPath, const char* srcPath, char state, unsigned int width,
                                   unsigned int height) {
    unsigned char* exif = nullptr;
    unsigned char* trailer = nullptr;
    unsigned int exifLen = 0, trailerLen = 0;
    // Each step runs only if the previous one succeeded, so the first failing code is returned.
    // The tag change happens in the in-memory EXIF, and only dstPath is written.
    int rc = GetExifInfoFromFile(srcPath, &exif, &exifLen);
    if (rc == kCameraOk) rc = ModifyGyroCorrectTag(exif, exifLen, state);
    if (rc == kCameraOk) rc = GetThumbInfoFromFile(srcPath, &trailer, &trailerLen);
    if (rc == kCameraOk) rc = WriteExifThumbToFile(dstPath, exif, exifLen, trailer, trailerLen, width, height);
    // Both buffers are freed on every path; free on a pointer still null does nothing.
    std::free(exif);
    std::free(trailer);
    return rc;
}

int ReadGryoDuojiRotateErrorBaseExif(const char* path, short attitude[3], int* extraValue, int* servoError,
                                     int* chipCode, int* softwareLength, int* toolVersion) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return kGyroDataCannotOpen;
    struct stat info;
    long toRead = kLensPictureHeadBytes;
    // Only the first 128 KiB is read, or the whole file when it is smaller, so the EXIF must lie
    // near the start. If fstat fails, the full 128 KiB is attempted and a shorter file then fails
    // as a short read.
    if (fstat(fileno(f), &info) == 0 && info.st_size < toRead) toRead = static_cast<long>(info.st_size);
    // An empty file still gets a one-byte buffer. Zero bytes are then read and accepted, and the
    // parser rejects the length as not JPEG.
    unsigned char* head = static_cast<unsigned char*>(std::malloc(toRead > 0 ? toRead : 1));
    const size_t got = head ? std::fread(head, 1, static_cast<size_t>(toRead), f) : 0;
    std::fclose(f);
    if (!head || got != static_cast<size_t>(toRead)) {
        std::free(head);
        return kGyroDataReadShort;
    }
    easyexif::EXIFInfo exif;
    // parseFromJpegHead needs no FF D9 end marker, which a cut-off head lacks.
    const int rc = exif.parseFromJpegHead(head, static_cast<unsigned>(got));
    std::free(head);
    // Parser codes are passed through unchanged next to 58 and 59, so only 0 means success.
    if (rc != easyexif::PARSE_EXIF_SUCCESS) return rc;
    if (attitude)
        for (int i = 0; i < 3; ++i) attitude[i] = exif.Attitude[i];
    if (extraValue) *extraValue = exif.ExtraValue;
    if (servoError) *servoError = exif.ServoRotationError;
    if (chipCode) *chipCode = exif.ChipCode;
    // The length runs to the first NUL of the Software text, and this is the value ClassifyChip
    // compares with 22.
    if (softwareLength) *softwareLength = static_cast<int>(std::strlen(exif.Software.c_str()));
    if (toolVersion) *toolVersion = exif.CaliToolVersion;
    return 0;
}

int GetChipType(const char* folder, const char* fileName, int* toolVersion) {
    const WorkPath path = WorkFolder(folder).file(fileName);
    int chipCode = 0, softwareLength = 0, tool = 0;
    // A path that does not fit, or any read error, resets all three values to 0. That classifies
    // as chip 1 with tool version 0.
    if (!path.fits() || ReadGryoDuojiRotateErrorBaseExif(path.c_str(), nullptr, nullptr, nullptr, &chipCode,
                                                         &softwareLength, &tool) != 0) {
        chipCode = softwareLength = tool = 0;
    }
    if (toolVersion) *toolVersion = tool;
    // Both texts are rewritten on every call, including failed ones, so the getters report the
    // last picture asked about.
    std::snprintf(g_caliToolVersion_str, sizeof g_caliToolVersion_str, "%d", tool);
    std::snprintf(g_chiptype_str, sizeof g_chiptype_str, "%s", ChipLabel(softwareLength, chipCode));
    return ClassifyChip(softwareLength, chipCode);
}

const char* GetChipName() { return g_chiptype_str; }

const char* Get_caliToolVersion() { return g_caliToolVersion_str; }

void InitChipName() { std::memset(g_chiptype_str, 0, sizeof g_chiptype_str); }

void Init_caliToolVersion() { std::memset(g_caliToolVersion_str, 0, sizeof g_caliToolVersion_str); }

bool Read_4_DuojiRptateError(const char* folder, int servoErrors[4], int* extraValue) {
    if (!folder || !servoErrors) return false;
    const WorkFolder work(folder);
    // The split names are preferred whenever "0.jpg" exists; only otherwise is "IMG_1.jpg"
    // checked.
    const bool splitNames = FileExists(work.lensPicture(0));
    if (!splitNames && !FileExists(work.extractedPicture(1))) return false;
    // The split set is numbered from 0 and the extracted set from 1, so i = 3 gives "3.jpg" or
    // "IMG_4.jpg".
    const int first = splitNames ? 0 : 1;
    for (int i = 0; i < 4; ++i) {
        const WorkPath path = LensPictureOfSet(work, splitNames, first + i);
        // extraValue is overwritten by each picture, so the last one read is kept. A failure
        // partway leaves the earlier servoErrors entries written.
        if (!path.fits() || ReadGryoDuojiRotateErrorBaseExif(path.c_str(), nullptr, extraValue, &servoErrors[i],
                                                             nullptr, nullptr, nullptr) != 0)
            return false;
    }
    return true;
}

bool IsTuoLuoDataFrom3559OK_v100(const char* folder, int nameSet, float a[3], float b[3]) {
    if (!folder || (nameSet != 1 && nameSet != 2)) return false;
    const WorkFolder work(folder);
    // Name set 1 starts at "1.jpg" in the split names, and set 2 starts at "IMG_2.jpg" in the
    // extracted names.
    const int first = nameSet == 1 ? 1 : 2;
    float ta[3], tb[3];
    for (int i = 0; i < 3; ++i) {
        const WorkPath path = LensPictureOfSet(work, nameSet == 1, first + i);
        short attitude[3] = {0, 0, 0};
        // An unreadable picture counts as attitude 0, 0, 0 instead of failing the check, so
        // vemoGyroCorrect sees zeros for it.
        if (!path.fits() || ReadGyroDataFromIMGMarvost(path.c_str(), attitude) != 0)
            attitude[0] = attitude[1] = attitude[2] = 0;
        StoreTilts(attitude, ta, tb, i);
    }
    // The tilts are copied out before the check, so callers get them whether or not it passes.
    if (a) std::memcpy(a, ta, sizeof ta);
    if (b) std::memcpy(b, tb, sizeof tb);
    return vemoGyroCorrect(ta, tb);
}

bool IsTuoLuoDataFrom3559OK_v200(const char* folder, int nameSet, float a[4], float b[4]) {
    if (!folder || (nameSet != 1 && nameSet != 2)) return false;
    const WorkFolder work(folder);
    const int first = nameSet == 1 ? 0 : 1;
    float ta[4] = {0, 0, 0, 0}, tb[4] = {0, 0, 0, 0};
    int chipCode = 0, softwareLength = 0;
    for (int i = 0; i < 4; ++i) {
        const WorkPath path = LensPictureOfSet(work, nameSet == 1, first + i);
        short attitude[3] = {0, 0, 0};
        // Reset before each read, so after the loop chipCode and softwareLength belong to the
        // fourth picture only, and are 0 when it could not be read.
        chipCode = softwareLength = 0;
        if (!path.fits() || ReadGryoDuojiRotateErrorBaseExif(path.c_str(), attitude, nullptr, nullptr, &chipCode,
                                                             &softwareLength, nullptr) != 0)
            attitude[0] = attitude[1] = attitude[2] = 0;
        StoreTilts(attitude, ta, tb, i);
    }
    if (a) std::memcpy(a, ta, sizeof ta);
    if (b) std::memcpy(b, tb, sizeof tb);
    // The last picture must come from a second-generation chip.
    return vemoGyroCorrect(ta, tb) && softwareLength >= kChipFieldEnd && ChipFieldLeadingDigit(chipCode) == 2;
}

bool vemoGyroCorrect(const float a[3], const float b[3]) {
    // Only the first three values of each array are compared. For example, a = (0, 20, 35) fails
    // because 35 - 0 is not below 30.
    const bool aClose =
        std::fabs(a[0] - a[1]) < 30.0f && std::fabs(a[0] - a[2]) < 30.0f && std::fabs(a[1] - a[2]) < 30.0f;
    // No two b values may be equal. For example, b = (1, 1, 2) fails on its first pair.
    const bool bApart = std::fabs(b[0] - b[1]) > 0.0f && std::fabs(b[0] - b[2]) > 0.0f && std::fabs(b[1] - b[2]) > 0.0f;
    return aClose && bApart;
}

int ReadGyroDataFromIMGMarvost(const char* path, short out[3]) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return 1;
    char text[kMarvostAttitudeLength + 1] = {};
    // The 9 bytes at offset 870 are read raw into text, whose extra zeroed byte keeps it
    // NUL-terminated. A file shorter than 879 bytes fails the read and gives 1.
    const bool read = std::fseek(f, kMarvostAttitudeOffset, SEEK_SET) == 0 &&
                      std::fread(text, 1, kMarvostAttitudeLength, f) == kMarvostAttitudeLength;
    std::fclose(f);
    if (!read) return 1;
    MarvOst_string2short(text, out);
    return 0;
}

void MarvOst_string2short(const char* text, short out[3]) { easyexif::DecodeSignedHexTriple(text, out); }

int GIsXiuDingMosaic() { return 1; }
