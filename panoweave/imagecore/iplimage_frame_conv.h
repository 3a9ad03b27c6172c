/* Bridge between the picture forms of the library: YUV 4:2:0 frames,
 * OpenCV's legacy IplImage (8-bit interleaved BGR) and cv::Mat. Fixed-point
 * BT.601 studio-range conversions in both directions, a header view of a Mat
 * as an IplImage, the library's own cvLoadImage / cvSaveImage over OpenCV's
 * image codecs (OpenCV 4 no longer has them) and small save helpers. */
#ifndef PANOWEAVE_IMAGECORE_IPLIMAGE_FRAME_CONV_H
#define PANOWEAVE_IMAGECORE_IPLIMAGE_FRAME_CONV_H

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <string>

#include "imagecore/frame.h"

/* YUV to BGR into dst (8-bit, 3 channels, the frame's size; a bottom-left
 * origin fills dst's rows from the frame's bottom row up). 0, or -1 (dst
 * untouched) when the image does not fit that description. */
int Frame2IplImage(IplImage* dst, const frame_t* src);
/* BGR to YUV into a frame of the image's size; bottom-up when exactly one of
 * (origin bottom-left, flip != 0) holds. 0, or -1 (frame untouched). */
int IplImage2Frame(frame_t* dst, const IplImage* src, int flip);
/* Builds both conversion tables (they are also built, once, on first use). */
void InitCvtTable();

/* Header over m's pixels (no copy), valid while m keeps its data. Depths
 * 8U, 8S, 16U, 16S, 32S and 32F; any other depth gives a header without data
 * (imageData null, size 0). */
IplImage MAT2IPLIMAGEHEADER(cv::Mat& m);

/* Reads a picture file with OpenCV's reader and the given imread flags; null
 * when nothing could be read. Release with cvReleaseImage. */
IplImage* cvLoadImage(const char* path, int flags);
/* cvLoadImage's flag for a three-channel colour picture (imread's colour). */
constexpr int kLoadImageColour = 1;
/* Writes the picture (format by the extension) through a temporary file that
 * replaces path only once complete; params is not used. 0, or -1 when the
 * picture is missing or cannot be written. */
int cvSaveImage(const char* path, const IplImage* img, const int* params);
/* The same for a Mat; false when it cannot be written. */
bool writeImageFile(const std::string& path, const cv::Mat& image);

/* New cleared block frame holding the picture file read as colour; null when
 * it cannot be read. */
frame_t* ReadFrame(const char* path);
/* Saves the frame as BMP under name (".bmp" appended unless name already
 * ends in it). */
void saveFrameAsBmp(const frame_t* f, const char* name);

/* Copy a packed buffer (width * 3 bytes a row) into a 3-channel image. */
void lib__Array2IplImage(const unsigned char* rgb, IplImage* img);
void Array2IplImage_stitchFile(const unsigned char* rgb, IplImage* img);
/* Save a packed 3-byte buffer as folder + name, or as
 * prefix + "%03d_%03d.jpg" of a and b. */
void SaveImage_uint8_fileName(unsigned char* rgb, int width, int height, const char* name, const char* folder);
void SaveImage_uint8(const unsigned char* rgb, int width, int height, int a, int b, const char* prefix);

#endif
