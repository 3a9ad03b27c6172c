/* The older SDK's exported stitch state (the _NTSDK family): one
 * process-wide Stitching360 opened on a chart folder, the camera's firmware
 * character and Wi-Fi name, and the maker note of the current camera file.
 * One stitch at a time per process: the state is unguarded. */
#ifndef PANOWEAVE_PIPELINE360_STITCH_NTSDK_H
#define PANOWEAVE_PIPELINE360_STITCH_NTSDK_H

#include <cstdint>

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

/* ---- Stitch preview -------------------------------------------------------
 * A lens-row handle of its own (open360Stitching_BiLinear, bilinear, the
 * folder not remembered for the older stitch handle) that lays one lens
 * picture at a time into a panorama buffer the preview owns: calls for
 * cameras 0 to 3 in turn build the whole panorama. The pointer handed out
 * stays valid until the next Init or the Release; the caller never frees
 * it. Independent of the correct preview and of g_native_ifa; one caller
 * thread. */

/* Opens the handle on folder (releasing an earlier preview first), sets the
 * seams' colour way to 0 and zeroes a buffer of panoWidth x panoHeight x 3
 * bytes: 0, or the open's code (4444, 3333, 2221, 2222; 5523 no memory)
 * with nothing held. */
PW_EXPORT int InitStitchPreview_NTSDK(const char* folder);
/* widths[i] = the panorama columns camera i contributes, for every camera
 * (16 entries cover any handle); nothing while no preview is open. */
PW_EXPORT void Get_PartImg_width_NTSDK(int* widths);
// wh[0], wh[1] = the preview's panorama width and height ((0, 0) while none is open).
PW_EXPORT void QueryPreviewStitch_WidthHeight_NTSDK(int* wh);
// Sets the whole panorama buffer to black.
PW_EXPORT void PreviewOutPutImgSetBlackColor_NTSDK();
/* Remaps the packed BGR picture of camera (0..3; srcWidth x srcHeight, 3 x
 * srcWidth bytes a row) into its strip of the panorama buffer, from seam to
 * seam, leaving the other strips as they were, and returns the buffer. A
 * camera outside 0..3 changes nothing. Charts of a wide panorama are read
 * from the preview's own folder for the call. Null before a successful
 * Init. */
PW_EXPORT unsigned char* PreviewIMGStitch_NTSDK(unsigned char* picture, int camera);
// Closes the handle and frees the buffer.
PW_EXPORT void ReleaseStitchPreview_NTSDK();

/* ---- Correct preview ------------------------------------------------------
 * A fisheye-correction handle of its own (pipeline360_api.h) that flattens
 * single fisheye pictures into a buffer the preview owns: the pointer it
 * hands out stays valid until the next Init or the Release, and the caller
 * never frees it. Independent of the stitch preview and of g_native_ifa;
 * one caller thread. */

/* Opens the handle on chart 0 of folder (releasing an earlier preview
 * first) and zeroes a buffer of outWidth x outHeight x 3 bytes: 0 with
 * outSize = (outWidth, outHeight) and inSize = (srcWidth, srcHeight), each
 * when given; otherwise the open's code (2221, 2222, -123; 5523 no memory)
 * with both sizes (0, 0) and nothing held. */
PW_EXPORT int InitCorrectPreview_NTSDK(const char* folder, int* outSize, int* inSize);
/* Corrects the packed BGR picture (srcWidth x srcHeight, 3 x srcWidth bytes
 * a row) into the buffer and returns it; pixels without a source keep what
 * they held. Null before a successful Init. */
PW_EXPORT unsigned char* CorrectPreviewProcess_NTSDK(unsigned char* picture);
// Closes the handle and frees the buffer.
PW_EXPORT void ReleaseCorrectPreview_NTSDK();

/* ---- Buffer-based stitches ----------------------------------------------
 * Four lens pictures of dir ("0.jpg" to "3.jpg" unless named), each read,
 * turned a quarter anticlockwise and checked against g_native_ifa's source
 * size, corrected in place (vignetting with camera 0's three-way tables of
 * caliDir when vignetting is nonzero and they load; purple fringe when
 * removeFringe is 1) and fused into a panorama of g_native_ifa's size. The
 * panorama gets the contrast curve when postProcess is nonzero and is
 * levelled when levelGyro is 1, a maker note is loaded and the firmware
 * character is '3'. With outBuffer null it is written as dir +
 * "mosaic.jpg"; otherwise *outBuffer receives it (malloc, W x H x 3 bytes,
 * the caller frees it) and no file is written.
 *
 * Results: 0; 12 a picture missing or unreadable, 13 a picture of another
 * size (nothing written for either); 7342 g_native_ifa not an open
 * cylinder of four cameras (before any picture is read); 7341 a withdrawn
 * large-memory road (its message printed, no panorama); 5521 "mosaic.jpg"
 * not written; the fusion's and the HDR merge's codes; 5523 an internal
 * failure. progress (may be null) receives 0, 2 i per checked picture, 30
 * and then the fusion's values up to 100. */

/* Low-memory optical flow: the pictures wait as temp files of dir, the
 * seam flows computed (flowOption 0), computed and saved (2) or read back
 * (1). */
PW_EXPORT int slow_StitchAPic_ldr_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe,
                                        int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess,
                                        int flowOption, char** names);
/* The same with the four lens pictures and flows computed; lowMemory other
 * than 1 is the withdrawn road. */
PW_EXPORT int StitchAPic_ldr_NTSDK(void (*progress)(int), char* dir, char* caliDir, int lowMemory, int removeFringe,
                                   int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess);
/* HDR 1.0: the two exposures of every lens ("0_1.jpg"/"0_0.jpg" as split
 * from the two-picture lens files of dir, or "IMG_1_2.jpg"/"IMG_1_1.jpg")
 * merged through the charts of caliDir + "HDRUSE/" (made from the handle's
 * chart folder when missing), then the low-memory flow road; the split
 * pictures are removed. The work information of the lens files goes to
 * g_stVMAddInfo; a nonzero no-contrast word of lens 0 leaves out the
 * contrast curve. lowMemory other than 1 is the withdrawn road. */
PW_EXPORT int StitchAPic_hdr10_NTSDK(void (*progress)(int), char* dir, char* caliDir, int lowMemory, int removeFringe,
                                     int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess);
/* HDR 1.0 over the eight pictures already in dir (lens 0's no-contrast
 * word cleared); the fourth argument is not read. */
PW_EXPORT int StitchAPic_hdr10_8IMGS(void (*progress)(int), char* dir, char* caliDir, int ignored, int removeFringe,
                                     int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess);
/* The merge and the low-memory road of HDR 1.0 without preparing the charts
 * or the work information; removeFringe is not used. */
PW_EXPORT int slow_StitchAPic_hdr10_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe,
                                          int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess);
/* The strips through their charts, no seam fusion; never levelled, no temp
 * files. */
PW_EXPORT int Stitch_SimpleMosaic_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int ignored,
                                        unsigned char** outBuffer, int vignetting, int postProcess);
/* Seams fused through the common fusion buffer; never levelled, no temp
 * files. */
PW_EXPORT int fast_Stitch_gong_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int ignored,
                                     unsigned char** outBuffer, int vignetting, int postProcess);

/* ---- Multi-exposure HDR stitches and the stitch dispatcher --------------
 * Common arguments as above; the stitches write dir + "mosaic.jpg". */

/* Stores c as g_camera_firmware and returns it; '3' sends eight-picture
 * shots through the four-picture road. */
PW_EXPORT char SetHDRWay_for_8pics(char c);
/* Two exposures ("0_1.jpg".. then "0_0.jpg"..) stitched with shared seams
 * and fused: firmware '3' through the four-picture road and the first
 * fusion generation, any other through the low-memory buffer road and
 * hdr21. The pictures are removed after both passes. Codes of the passes
 * and of the fusion; 5521 "mosaic.jpg" or a parked panorama not written;
 * 5523 an internal failure. A failed pass returns at once and removes the
 * parked "hdr20_pano_img%d.data" files. progress reaches 50, 70, 100. */
PW_EXPORT int StitchAPic_hdr20_2_IMAGE(void (*progress)(int), char* dir, char* caliDir, int removeFringe,
                                       int levelGyro, int vignetting, int exposureMode, int fusionOption);
/* Three exposures ("0_1.jpg", "0_0.jpg", "0_2.jpg" sets) on firmware '3';
 * 7351 for any other firmware (nothing run). Codes as above. */
PW_EXPORT int StitchAPic_anyscene_3_IMAGE(void (*progress)(int), char* dir, char* caliDir, int removeFringe,
                                          int levelGyro, int vignetting, int exposureMode, int fusionOption);
/* Four single-exposure pictures names[0..3] of dir stitched through the
 * four-picture road (firmware '4': the 3-way vignetting model, no
 * multiband) and written as "mosaic.jpg": the stitch's code, 5521, 5523. */
PW_EXPORT int fast_ldr_smallMemory(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                                   int vignetting, int postProcess, char** names);
/* "0.jpg" to "3.jpg": HDR 1.0 for two-exposure lens files, the buffer road
 * for firmware other than '3' and '4', else fast_ldr_smallMemory. */
PW_EXPORT int StitchAPic_All_NTSDK_Must4Pics(void (*progress)(int), char* dir, char* caliDir, int lowMemory,
                                             int removeFringe, int levelGyro, unsigned char** outBuffer,
                                             int vignetting, int postProcess);
/* Stitches whatever dir holds: "HE.jpg" (split, then by picture count) or
 * the four loose pictures. The fourth argument is taken as 1. -1 camera
 * file not parsed, -3 no input, -5 picture count other than 4, 8, 12, -6
 * twelve pictures the camera may not use; else the stitch's or the
 * metadata finishing's code. The maker note and the flow slots and files
 * are released on every path. */
PW_EXPORT int StitchAPic_All_NTSDK(void (*progress)(int), char* dir, char* caliDir, int ignored, int removeFringe,
                                   int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess);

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

/* ---- Chart preparation from the little chart of a camera file ----------
 * Progress of the preparation: jieya_jindu_1 the completed stage (0, 10 or
 * 20), jieya_jindu_2 the table unpack's 0-100. Both are written and read
 * only through the atomic builtins (__atomic_store_n / __atomic_load_n),
 * so a second thread may poll while a preparation runs. */
PW_EXPORT extern int32_t jieya_jindu_1;
PW_EXPORT extern int32_t jieya_jindu_2;
/* Unpacks dir + "littleChart.vm", rebuilds the four-lens stitching charts
 * in dir, writes them rescaled for an 8000-wide panorama into dir8k, for an
 * inW x inH source and an outW-wide panorama into dstDir, and for a
 * 1000-wide panorama into dir + "HDRUSE/". 0, or the code of the first
 * failing step (the unpacks', the rescalers'; 7361 when "HDRUSE/" is
 * incomplete afterwards; 5523 an internal failure). */
PW_EXPORT int BiaoGeJiZhongDeal_NTSDK(const char* dir, const char* dir8k, const char* dstDir, int inW, int inH,
                                      int outW);
/* The displayed progress: jieya_jindu_1 + 0.8 jieya_jindu_2, truncated;
 * 100 once it passes 98. */
PW_EXPORT int QueryJieYaChartProgress_NTSDK();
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
