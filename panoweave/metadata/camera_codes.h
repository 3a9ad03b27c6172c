/* Result codes of the camera-file and metadata functions (0 is success). */
#ifndef PANOWEAVE_METADATA_CAMERA_CODES_H
#define PANOWEAVE_METADATA_CAMERA_CODES_H

#include "metadata/whole_file.h"

enum CameraFileResult {
    kCameraOk = 0,
    kCameraFileIo = 5500,       /* a file or folder cannot be opened, read, created or sized; a file of 2 GiB or more */
    kCameraNotJpeg = 5501,      /* no FF D8 at the start, or no DQT before the data ends */
    kCameraNotExif = 5502,      /* an APP1 buffer is not an EXIF segment */
    kCameraNotBigEndian = 5503, /* the EXIF's TIFF header is not big-endian */
    kCameraReadShort = 5504,    /* a file was read short */
    kCameraWriteShort = 5505,   /* a file was written short */
    kCameraBufferShort = 5506,  /* a buffer is missing or too short; Exif IFD or maker note outside */
    kCameraBadValue = 5507,     /* a value cannot be converted; no baseline frame header */
    kCameraBadMakerNote = 5508, /* bad version entry, entry data past the maker note, note shorter than one entry */
    kCameraTypeNotWritable = 5510, /* a value of a type above 9 cannot be written */
    kCameraMissing = 5512,         /* no EXIF segment, no maker note, or a required entry is missing */
    kCameraNoMemory = 5513,        /* memory cannot be allocated */
    kCameraBadTrailer = 5516,      /* no valid merge trailer, wrong version, a picture outside the file */
    kCameraBadPicture = 5517,      /* a lens picture's coded data is damaged (it does not decode cleanly) */
    kCameraNoRecord = 5518         /* no maker-note record was given */
};

/* The code of a whole-file read or write: a file that cannot be opened or
 * is too large is 5500, a short read 5504, a short write 5505. */
inline int cameraFileCode(FileIoResult result, bool writing) {
    switch (result) {
        case FileIoResult::kOk:
            return kCameraOk;
        case FileIoResult::kShort:
            return writing ? kCameraWriteShort : kCameraReadShort;
        case FileIoResult::kNoMemory:
            return kCameraNoMemory;
        default:
            return kCameraFileIo;
    }
}

#endif
