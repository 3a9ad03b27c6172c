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
}

#endif
