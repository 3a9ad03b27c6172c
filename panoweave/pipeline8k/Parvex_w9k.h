/* Application-facing exports of libPanoweave: stitch the camera file of a
 * work folder into an 8000 x 4000 equirectangular panorama, extract its
 * lens pictures, cancel a running stitch, set the pipeline's switches and
 * log sink, report the library version; the older stitch and extraction
 * entries that copy the camera file in and the results out; the logo
 * exports and the raw picture saver.
 *
 * A work folder is an 8-bit path (a "/" is added when it does not end in
 * one). The camera's merged file is put there as HE.jpg; a stitch leaves
 * mosaic.jpg, an extraction IMG_1.jpg to IMG_4.jpg. One job runs at a time per process: the
 * maker-note record, the switches, the cached remap map and the saved seam
 * flows are process-wide. Progress callbacks are called on the caller's
 * thread with percentages 0 to 100 and may be null. */
#ifndef PANOWEAVE_PIPELINE8K_PARVEX_W9K_H
#define PANOWEAVE_PIPELINE8K_PARVEX_W9K_H

#include "pw_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Progress callback: the percentage done, 0 to 100. */
typedef void (*ParvexProgressFn)(int percent);

/* Log sink: one 8-bit text per call. */
typedef void (*ParvexPrintFn)(const char* text);

/* Result codes of the stitch and extraction entries (0 is success). The
 * codes of the calibration unpack (nonzero codes of the little-chart
 * unpack), of the exposure fusion (5000 to 5008) and of the camera-file and
 * metadata layer (5500 to 5518) are passed through unchanged. */
enum ParvexResult {
    PARVEX_OK = 0,
    PARVEX_SPLIT_FAILED = -1,         /* HE.jpg could not be read or split into the work folder */
    PARVEX_PHOTO_COUNT = -5,          /* a stitch of a shot with other than 4, 8 or 12 pictures */
    PARVEX_COPY_SOURCE = 1,           /* older entries: a file to copy could not be opened */
    PARVEX_COPY_DESTINATION = 2,      /* older entries: a copy could not be created or written */
    PARVEX_LENS_PICTURE = 12,         /* a lens picture (or a logo input) could not be read, or its coded
                                         data is damaged */
    PARVEX_LENS_RECORD = 1111,        /* the lens record of lens 0 could not be read */
    PARVEX_CALIBRATION = 1113,        /* lens parameters or match values missing or inconsistent */
    PARVEX_EXTRACT_COUNT = 5519,      /* an extraction of a shot whose picture count is not a multiple of 4 */
    PARVEX_PICTURE_WRITE = 5521,      /* a result picture ("mosaic.jpg", "IMG_%d.jpg", a logo output,
                                         a saved picture) could not be written */
    PARVEX_NOTHING_TO_EXTRACT = 5522, /* an extraction of 0 pictures, or of 8 or more without a maker note */
    PARVEX_INTERNAL = 5523,           /* the job stopped on an internal failure (memory ran out) */
    PARVEX_CANCELLED = 8778           /* ExitCurrentStitching stopped the stitch */
};

/* Stitches work folder + HE.jpg into work folder + mosaic.jpg with the
 * source's metadata. levelling 1 levels the panorama from the shot's gyro
 * angles (the desktop program passes 0). */
PW_EXPORT int Parvex_mosaic_base(char* workFolder, ParvexProgressFn progress, int levelling);

/* Extracts the lens pictures of work folder + HE.jpg as "IMG_1.jpg" to
 * "IMG_4.jpg" in the work folder: without EXIF for a one-exposure shot,
 * fused from exposures 0 and 1 of each lens otherwise. Not cancellable. The
 * four appear together once all are written and decode cleanly: a damaged
 * lens picture gives 5517 (one-exposure shot) or 5000 (an exposure of a
 * fused one) and no output. */
PW_EXPORT int Parvex_FutionForPCTool_base(char* workFolder, ParvexProgressFn progress);

/* Asks the running stitch to stop (it returns 8778 at its next poll). Any
 * thread, any time; a cancel given before a job starts is forgotten. */
PW_EXPORT void ExitCurrentStitching(void);

/* Multiband join of the zenith and the cap (on at load): on exactly when
 * the argument is 1; returns the new setting. */
PW_EXPORT int SetAppUseMultiBand_w9k(int on);

/* Vignetting removal of the lens pictures (on at load): on exactly when the
 * argument is 1; returns 1. */
PW_EXPORT int SetUseRemoveAJ_w9k(int on);

/* Saving of intermediate pictures (off at load; nothing on this road saves
 * them): on exactly when the argument is 1; returns 1. */
PW_EXPORT int SetSaveMiddlePic_w9k(int on);

/* Sets the log sink; null switches logging off. */
PW_EXPORT void Set_Print_w9k(ParvexPrintFn sink);

/* Passes the text to the log sink when one is set. */
PW_EXPORT void Print_w9k(const char* text);

/* Points *out at the library version text "1.9.0.3" (when out is not null)
 * and returns 247. */
PW_EXPORT int GetsdkVersion_w9k(char** out);

/* Older stitch entry: copies cameraFile into the work folder as HE.jpg,
 * stitches it and copies mosaic.jpg to panoramaFile, then removes the
 * work files. 1 / 2 when a copy fails (source not opened / destination not
 * written), else the stitch's code. The caller's files are never removed or
 * overwritten by the clean-up, even when they are the work folder's own
 * HE.jpg or mosaic.jpg; a camera file or panorama that is another file
 * the job writes in the work folder (a lens picture, "littleChart.vm", ...),
 * or a panorama that is the camera file, is refused up front with 1 / 2. */
PW_EXPORT int Parvex_mosaic(const char* cameraFile, char* workFolder, char* panoramaFile, ParvexProgressFn progress,
                            int levelling);

/* Older extraction entry: splits cameraFile (any path) into the work folder
 * and writes "IMG_1.jpg" to "IMG_4.jpg" into outputFolder (ends in "/"):
 * the lens pictures copied unchanged for a one-exposure shot, all exposures
 * of each lens fused otherwise. Codes as Parvex_FutionForPCTool_base, and 1
 * / 2 for a failed copy. Progress stays within 0 to 100. */
PW_EXPORT int Parvex_FutionForPCTool(const char* cameraFile, char* workFolder, char* outputFolder,
                                     ParvexProgressFn progress);

/* Builds the round nadir logo strip (width x height, BGRA) from the input
 * picture into outputPath. 0, or 1 when the input cannot be read, the size
 * is refused or the strip cannot be written. */
PW_EXPORT int GenerateLogo_vm_w9k(char* inputPath, char* outputPath, int width, int height);

/* Pastes the logo strip into the picture file and writes the result with the
 * source's EXIF and merge trailer: AddLogo2Img_file_NTSDK. */
PW_EXPORT int AddLogo2Img_file_w9k(const char* picturePath, const char* outputPath, const char* logoPath);

/* Pastes the logo strip into 8-bit BGR pixels in place (rows stride bytes
 * apart). 0, 1 strip not loaded, 2 strip without alpha, 3 strip does not
 * fit the picture. */
PW_EXPORT int AddLogo2Img_NTSDK(unsigned char* bgr, int width, int height, int stride, char* logoPath);

/* Reads the picture, pastes the logo, writes outputPath and gives it the
 * source's EXIF and merge trailer. 0; 12 picture unreadable; the logo code
 * (nothing written); 5521 the picture could not be written; the metadata
 * code. */
PW_EXPORT int AddLogo2Img_file_NTSDK(const char* picturePath, const char* outputPath, const char* logoPath);

/* Writes width x height 8-bit BGR pixels (rows width * 3 bytes apart) as
 * folder + fileName, the format from the name's extension. 0, or 5521 when
 * an argument is missing, the path is too long or the write fails. */
PW_EXPORT int SaveImage_uint8_fileName_native(unsigned char* bgr, int width, int height, char* fileName, char* folder);

#ifdef __cplusplus
}
#endif

#endif
