/* Attitude, gyro-state and chip tags: choosing the lens whose attitude
 * applies, reading and rewriting a panorama's attitude and gyro-correction
 * state (maker tags 33 to 36 and 43 to 49), the camera fields that each lens
 * picture carries in its EXIF Software text (attitude, servo rotation error,
 * chip code, calibration-tool version), the chip-type query and the gyro
 * data checks of the calibration code.
 *
 * Plain C++ functions, internal to the library. */
#ifndef PANOWEAVE_METADATA_ATTITUDE_H
#define PANOWEAVE_METADATA_ATTITUDE_H

#include <cstdint>

#include "metadata/camera_codes.h"
#include "metadata/makernote.h"

/* Result codes of the gyro-data file readers. */
enum GyroDataReadResult { kGyroDataCannotOpen = 58, kGyroDataReadShort = 59 };

/* Chooses the first lens whose tag-46 flag is 1 and copies its sequence
 * (tag 44), attitude (43), attitude data (45) and position table entry into
 * tags 34, 33, 36 and 35; clears those four when no lens is flagged or no
 * table is given. 0 or 5518 (no record). */
int UpdateEulerVectInfo(tagMarkerNote* record, const uint16_t positions[4][2]);

/* The three tag-33 angles in degrees: numerator / denominator, 0 when either
 * is 0. 0 or 5518 (no record). */
int GetEulerInfoFromMarkerNote(const tagMarkerNote* record, double angles[3]);

/* Reads tags 33 (three angles, degrees), 34 (sequence), 35 (logo column and
 * row) and 49 (state) from a JPEG file's maker note. 0; the error of
 * GetExifInfoFromFile or findMarkNote; 5512 (one of the four missing). */
int GetEulerInfoFromPano(const char* path, double angles[3], int* sequence, double logo[2], int* state);

/* -1 (attitude unreadable, or a state other than 0 and 1); 1 (levelled); with
 * state 0: 2 when |limit| exceeds |angle 2| and |angle 3|, else 0. */
int GetImgGyroCorrectState(const char* path, double limit);

/* Sets the first value byte of maker tag 49 in an APP1 buffer. 0; the error
 * of findMarkNote; 5512 (no tag 49). */
int ModifyGyroCorrectTag(unsigned char* app1, unsigned int len, char state);

/* Writes the source's EXIF with tag 49 set to state, an XMP packet and the
 * source's trailer into the destination JPEG. The errors of reading the
 * EXIF, of the tag change, of reading the trailer (5516 when there is none)
 * and of the writing are returned. */
int GyroCorrectPostProcessExifInfo(const char* dstPath, const char* srcPath, char state, unsigned int width,
                                   unsigned int height);

/* Chip code (1 to 4) of a lens picture (folder ending in a separator + file
 * name): a Software text of at least 22 characters is classified by the
 * first character of its chip field ('1'..'4' give 1..4, any other 2); a
 * shorter text or an unreadable picture gives 1. Stores the tool version
 * through the pointer when given, and fills the chip label and tool-version
 * texts. */
int GetChipType(const char* folder, const char* fileName, int* toolVersion);
const char* GetChipName();
const char* Get_caliToolVersion();
void InitChipName();
void Init_caliToolVersion();

/* Reads the camera fields of a lens picture's EXIF Software text from the
 * file's first 128 KiB. Every output may be null. 0; 58 (cannot open); 59
 * (read short); the EXIF parser's code (1982 no JPEG, 1983 no EXIF, ...). */
int ReadGryoDuojiRotateErrorBaseExif(const char* path, short attitude[3], int* extraValue, int* servoError,
                                     int* chipCode, int* softwareLength, int* toolVersion);

/* Servo rotation errors of the four lens pictures of a folder ("0.jpg" to
 * "3.jpg", else "IMG_1.jpg" to "IMG_4.jpg"); the last picture's extra value.
 * false when neither set is present or a picture cannot be read. */
bool Read_4_DuojiRptateError(const char* folder, int servoErrors[4], int* extraValue);

/* Gyro-data checks of three (v100: name set 1 "1.jpg".."3.jpg", 2
 * "IMG_2.jpg".."IMG_4.jpg") or four (v200: 1 "0.jpg".."3.jpg", 2
 * "IMG_1.jpg".."IMG_4.jpg") lens pictures. a and b receive the second and
 * third attitude values when given. */
bool IsTuoLuoDataFrom3559OK_v100(const char* folder, int nameSet, float a[3], float b[3]);
bool IsTuoLuoDataFrom3559OK_v200(const char* folder, int nameSet, float a[4], float b[4]);

/* true when a0..a2 differ pairwise by less than 30 and b0..b2 pairwise by
 * more than 0. */
bool vemoGyroCorrect(const float a[3], const float b[3]);

/* Decodes the 9 characters at offsets 870 to 878 of a file. 0, or 1 when the
 * file cannot be opened or is shorter than 879 bytes. */
int ReadGyroDataFromIMGMarvost(const char* path, short out[3]);

/* Three signed values from 9 hexadecimal characters: value k = 16 x digit
 * 3k+1 + digit 3k+2, negated when digit 3k is 1. */
void MarvOst_string2short(const char* text, short out[3]);

/* Always 1. */
int GIsXiuDingMosaic();

#endif
