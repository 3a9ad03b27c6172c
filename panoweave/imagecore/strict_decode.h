/* Decoding pictures so that damage is a failure, not a picture. A JPEG whose
 * coded data is corrupt, cut short or padded still decodes in an ordinary
 * reader, which only warns and fills the rest with grey or colour smears;
 * here every decoder warning ends the decode with nothing. The camera's lens
 * pictures are always decoded this way, once, where the job needs their
 * pixels anyway. */
#ifndef PANOWEAVE_IMAGECORE_STRICT_DECODE_H
#define PANOWEAVE_IMAGECORE_STRICT_DECODE_H

#include <cstddef>

#include <opencv2/core.hpp>

/* The encoded picture as 8-bit BGR in a large-picture buffer: a JPEG through
 * libjpeg-turbo with every warning an error, any other format through
 * OpenCV. Empty when the bytes do not decode cleanly. */
cv::Mat decodeColourPicture(const unsigned char* data, size_t size);

/* True when the bytes are a JPEG whose coded data decodes without an error
 * or a warning. Every coefficient is still read, but the pixels are formed
 * at an eighth of the size, so the check costs far less than a decode. */
bool jpegDecodesCleanly(const unsigned char* data, size_t size);

/* jpegDecodesCleanly on the whole file; false when it cannot be read. */
bool jpegFileDecodesCleanly(const char* path);

#endif
