/* The older SDK's exported stitch state (the _NTSDK family): one
 * process-wide Stitching360 opened on a chart folder, the camera's firmware
 * character and Wi-Fi name, and the maker note of the current camera file.
 * One stitch at a time per process: the state is unguarded. */
#ifndef PANOWEAVE_PIPELINE360_STITCH_NTSDK_H
#define PANOWEAVE_PIPELINE360_STITCH_NTSDK_H

#include "pipeline360/pipeline360_api.h"
#include "pw_export.h"

struct tagMarkerNote;

extern "C" {

/* The stitch handle of the older exports, zero at load. */
PW_EXPORT extern Stitching360 g_native_ifa;
/* First character of the camera's firmware version ('0' at load); it
 * chooses the roads of the older stitches. */
PW_EXPORT extern char g_camera_firmware;
/* The camera's Wi-Fi name ("QZB" at load). */
PW_EXPORT extern const char* g_WifiName;
/* The maker note of the current camera file, null between jobs. */
PW_EXPORT extern tagMarkerNote* g_pMarkerNote;

/* Fills the SDK version text, frees any loaded maker note and opens
 * g_native_ifa on the chart folder (closing it first when open) with
 * bilinear sampling, remembering the folder: the open's code (4444, 3333,
 * 2221, 2222; 5523 an internal failure). */
PW_EXPORT int InitStitch_NTSDK(const char* folder);
/* wh[0], wh[1] = the panorama width and height of g_native_ifa. */
PW_EXPORT void QueryStitch_WidthHeight_NTSDK(int* wh);
/* Closes g_native_ifa (all zero again). */
PW_EXPORT void ReleaseStitch_NTSDK();

/* ---- Chart folders, version texts, gyro levelling and panorama queries ----
 * Thin layers over services of other parts; every int export gives 5523
 * when that service fails internally (an exception). */

/* The chart folder srcDir ("IF.if", the lens-row charts and the top charts)
 * rescaled for a panorama `width` wide into dstDir: the rescaler's code. */
PW_EXPORT int UseOriginImgPj_2k(const char* srcDir, const char* dstDir, int width);
/* The six-picture sphere stitch ("0.JPG" to "5.JPG" of outDir with the
 * calibration of inDir) into outDir + "mosaic.jpg": its code (17 for a
 * missing lens mask, ...). */
PW_EXPORT int OptimalSphere_NTSDK(void (*progress)(int), char* inDir, char* outDir, int outWidth, bool parkPictures);
/* The caller's SDK and application version texts for the software-version
 * record of the next "mosaic.jpg": copied whole up to 127 characters (a
 * longer text is cut); the characters kept. A null text changes nothing
 * (0). The record packs only texts of its own form ("S_1.2.3_45"); others
 * leave their bytes zero. */
PW_EXPORT int Input_sdkVer_NTSDK(const char* text);
PW_EXPORT int Input_appVer_NTSDK(const char* text);
/* GyroCorrect, GyroAntiCorrect and GetLogoPos of gyro_correct_api.h on
 * panorama files: their codes (5601-5607). */
PW_EXPORT int GyroCorrect_NTSDK(const char* in, const char* out, double threshold);
PW_EXPORT int GyroAntiCorrect_NTSDK(const char* in, const char* out);
PW_EXPORT int GetLogoPos_NTSDK(const char* path, double* uv);
/* 1 levelled; 2 not levelled and both stored tilts below |limit|; 0 not
 * levelled otherwise; -1 attitude not readable or of another state. */
PW_EXPORT int GetImgGyroCorrectState_NTSDK(const char* path, double limit);
}

#include <string>

/* The information text of a panorama (JSON with "InfoType", "DateTime",
 * "WifiName" and, for type 2, "PhotoInfo") into *out. The file form gives
 * the reading codes 5500 (cannot open) and 5504 (short read); both forms
 * 5506 for a null pointer or fewer than 9 bytes, 5512 when the bytes hold
 * no usable EXIF. *out is changed only on 0. */
PW_EXPORT int getInfoFromMosicaImgByFile_NTSDK(const char* path, std::string* out, int infoType);
PW_EXPORT int getInfoFromMosicaImgByData_NTSDK(const char* data, std::string* out, unsigned int len, int infoType);

#endif
