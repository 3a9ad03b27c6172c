/* JPEG encoding through libjpeg-turbo's TurboJPEG, which the library links
 * anyway, so that writing a JPEG does not load OpenCV's codec library. */
#ifndef PANOWEAVE_IMAGECORE_JPEG_ENCODE_H
#define PANOWEAVE_IMAGECORE_JPEG_ENCODE_H

#include <vector>

#include <opencv2/core.hpp>

/* OpenCV's JPEG quality when none is given. */
constexpr int kDefaultJpegQuality = 95;

/* The JPEG bytes of an 8-bit BGR picture, byte for byte those of OpenCV's
 * JPEG encoder at its defaults (baseline, 4:2:0 chroma, accurate integer DCT)
 * with this quality. false when the picture is not 8-bit three-channel or
 * the encoder fails. */
bool encodeBgrJpeg(const cv::Mat& picture, int quality, std::vector<unsigned char>& encoded);

#endif
