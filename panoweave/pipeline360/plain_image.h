/* The plain 8-bit image __SMatUChar of the seam fusions and the levelling:
 * rows of `step` bytes held in one malloc block. */
#ifndef PANOWEAVE_PIPELINE360_PLAIN_IMAGE_H
#define PANOWEAVE_PIPELINE360_PLAIN_IMAGE_H

#include <opencv2/core/types_c.h>

#include "imagecore/debug_view.h"

/* Sets the four fields and allocates height x step bytes (not cleared).
 * A negative size, a step shorter than width x channels or a block that
 * cannot be allocated leaves data null. */
void kaCreateSMatUChar(__SMatUChar* m, int step, int width, int height, int channels);
/* Frees data when set; the field keeps its value. */
void kaFreeSMatUChar(__SMatUChar* m);
/* Creates m with the image's row step, width, height and channels and
 * copies width x channels bytes of every row; data stays null for a
 * missing image or one that is not 8-bit. */
void kaIplImageToSMatUChar(IplImage* img, __SMatUChar* m);

#endif
