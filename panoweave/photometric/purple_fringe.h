// Purple-fringe removal around very bright areas of lens pictures.
//
// Pixels near bright areas (grey above 230, dilated by an elliptical
// neighbourhood) whose CIE xy chromaticity lies in the purple region get
// their red and blue channels pulled most of the way toward green, which
// turns the fringe neutral. Green and every pixel outside the neighbourhood
// stay as they are. All functions are stateless and may run on several
// pictures at once.
#ifndef PANOWEAVE_PHOTOMETRIC_PURPLE_FRINGE_H
#define PANOWEAVE_PHOTOMETRIC_PURPLE_FRINGE_H

#include <opencv2/core.hpp>

#include "pw_export.h"

// Job of one picture thread of RemoveZibian_MultiImg_core; failed is set when
// the picture could not be processed.
struct zibianremove_t {
    unsigned char* data;
    int step;
    int width;
    int height;
    int dilateSize;
    int failed;
};

// Removes fringes in place from an 8-bit BGR picture (other types are left
// unchanged). A neighbourhood size below 1 counts as 1.
void vemoRemovePurpleFringing(cv::Mat& bgr, int dilateSize);

// The same correction written into dst, which first becomes a copy of src.
PW_EXPORT void vemoRemovePurpleFringing_kvx(cv::Mat& src, cv::Mat& dst, int dilateSize);

// Runs vemoRemovePurpleFringing on a raw BGR buffer of the given row stride,
// without copying. Returns 0, or 1 for a null buffer, a size below 1 or a row
// stride shorter than width * 3.
int RemoveZibian(unsigned char* bgr, int step, int width, int height, int dilateSize);

// Thread entry: runs RemoveZibian with the fields of its zibianremove_t job,
// catching every exception; marks the job failed on any failure. Returns null.
void* ThreadProc_zibianRemove(void* job);

// Removes fringes from count pictures of one size, one thread per picture,
// in batches of 16 threads; a thread that cannot be started runs its job on
// the calling thread. Returns 0 when every picture was processed, else 1.
int RemoveZibian_MultiImg_core(unsigned char** images, int* steps, int count, int width, int height, int dilateSize);

#endif
