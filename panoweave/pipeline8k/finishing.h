/* The services the job driver calls around the stitch core: the queries on
 * the shot's maker-note record (exposure time, ISO gain, camera family,
 * attitude refresh), the fusion of two or three stitched exposure sets, the
 * levelling of the finished panorama from the gyro angles, the metadata
 * finishing of "mosaic.jpg", the release of the record and the library
 * version. All of them work on the process-wide record g_pMarkerNote. */
#ifndef PANOWEAVE_PIPELINE8K_FINISHING_H
#define PANOWEAVE_PIPELINE8K_FINISHING_H

#include <vector>

#include <opencv2/core.hpp>

#include "metadata/makernote.h"
#include "metadata/work_folder.h"
#include "pipeline8k/pipeline_state.h"
#include "pipeline8k/panorama_layout.h"
#include "pw_export.h"

/* The maker-note record of the shot being stitched: filled by the split,
 * freed at the end of every job (vmFreeMakerNoteParam_w9k); null between
 * jobs. One job at a time per process. */
extern "C" PW_EXPORT tagMarkerNote* g_pMarkerNote;

/* The library version text, filled by GetsdkVersion_NTSDK. */
enum { kSdkVersionSize = 16 };
extern char G_SDKVERSION[kSdkVersionSize];

/* Version texts a caller may hand in for the software-version record;
 * empty unless set. */
enum { kCallerVersionSize = 128 };
extern char g_sdkVer_z[kCallerVersionSize];
extern char g_appVer_z[kCallerVersionSize];

/* Result of levelling a record whose gyro-correction state is neither 0
 * nor 1. */
enum { kLevellingRefused = 5520 };

/* Fusion variants of anysecne_all: the colour variant for cameras whose
 * Wi-Fi name begins with 'P' or 'p', the plain one otherwise. */
enum FusionVariant { kFusionColourVariant = 1, kFusionPlainVariant = 2 };

/* Width and height of the 8K panorama's metadata. */
constexpr int kMosaicWidth = kPanoramaWidth;
constexpr int kMosaicHeight = kPanoramaHeight;

/* The camera Wi-Fi name last set by IsChinaCamera_w9k ("QZB" at load). */
extern "C" PW_EXPORT const char* g_WifiName;

/* Points g_WifiName at a bounded, terminated copy of size bytes of text
 * (at most kWifiNameStoreSize - 1 kept; the default name for null text or
 * size 0), so it stays valid after the record it came from is freed. */
enum { kWifiNameStoreSize = 64 };
void setWifiName(const char* text, size_t size);

/* true unless g_WifiName begins with 'P' or 'p'. */
bool IsChinaCamera();

/* Sets g_WifiName to the record's Wi-Fi name (the default name when no
 * record is loaded or it has no name text) and returns IsChinaCamera(). */
bool IsChinaCamera_w9k();

/* Exposure time in seconds (record field in hundredths of a microsecond);
 * 0 without a record. */
float getExpoTimeAnyScene_w9k();

/* ISO gain of the record; 0 without a record. */
int getISOGain();

/* Refreshes the record's current attitude from the lens positions
 * (UpdateEulerVectInfo); nothing without a record. */
void UpdateEulerVectInfo_w9k(const LensPositions positions);

/* Fuses the stitched exposure sets (8-bit BGR, one size; consumed) into out:
 * frameCount frames, the fusion option and HDR mode of the maker note, the
 * exposure time in seconds, variant kFusionColourVariant runs the colour
 * fusion. The fusion's code, 0 on success. */
int anysecne_all(std::vector<cv::Mat>& pictures, cv::Mat& out, int fusionOption, StitchProgressFn progress,
                 float exposureTime, int variant, int frameCount, int hdrMode);

/* Levels the 8-bit BGR panorama (rows stride bytes apart) in place from the
 * record's gyro angles, current rotation sequence and lens position, with a
 * 3-degree limit, and marks the record levelled. 0 also without a record
 * or when the record is already levelled (pixels untouched); 5520 for
 * another gyro state; the angle reader's or the levelling's code (pixels
 * untouched). positions is not read. */
int AntiShake_Tan(unsigned char* bgr, int stride, int width, int height, const LensPositions positions);

/* Gives the folder's panorama the metadata of its camera file for a
 * panorama of width x height: MosaicPostProcessExifInfo's code. */
int MosaicPostProcessExifInfo_he(const char* folder, int width, int height);

/* The same for a panorama encoded in memory: the JPEG with the metadata
 * replaces the folder's panorama file in one write. The folder's panorama
 * is left as it was on any failure. */
int writeMosaicWithExifInfo(const WorkFolder& work, const std::vector<unsigned char>& jpeg, int width, int height);

/* Frees g_pMarkerNote and clears it. */
void vmFreeMakerNoteParam_w9k();

/* Writes "1.9.0.3" into G_SDKVERSION, points *out at it when out is not
 * null, returns 247. */
int GetsdkVersion_NTSDK(char** out);

#endif
