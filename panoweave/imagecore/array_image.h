/* Array images: pictures packed as width x height 3-byte pixels, kept on disk
 * by the low-memory stitching path instead of in memory. Numbered temp files
 * in the temp folder of stitching_settings.h ("%sTemp%d.arrayData" and
 * "%sTemphdr%d_%d.arrayData": int32 width, int32 height, then the pixels, all
 * little-endian), the final picture "%sTempFinal.data" (pixels only) and the
 * deleters that remove them at the end of a stitch. Different slots may be
 * written and read on different threads; one slot must not be written and
 * read at the same time. */
#ifndef PANOWEAVE_IMAGECORE_ARRAY_IMAGE_H
#define PANOWEAVE_IMAGECORE_ARRAY_IMAGE_H

#include <opencv2/core/types_c.h>

#include <cstdint>

/* Result of a reader that cannot open its file or finds a header it refuses. */
enum { kArrayImageUnreadable = 1314 };

/* The pixels come from malloc; ReleaseArrayImage_core frees them. */
struct _ArrayImage {
    int32_t width;
    int32_t height;
    unsigned char* data;  // width x height x 3 bytes, rows packed
};

/* Copies each row's width x 3 bytes of an 8-bit 3-channel image into dst,
 * rows packed. Nothing for another kind of image. */
void IplImage2Array(unsigned char* dst, const IplImage* img);
/* a gets the image's size and a new zeroed buffer filled with its pixels; an
 * image that is not 8-bit 3-channel, or no memory, leaves a empty (0 x 0,
 * no buffer). */
void IplImage_2_ArrayImage_core(const IplImage* img, _ArrayImage* a);
/* Frees the pixels and sets the pointer to null. */
void ReleaseArrayImage_core(_ArrayImage* a);

/* Writes header and pixels through a new file that replaces path only once
 * complete. Nothing is written, and nothing reported, for an empty or
 * inconsistent record or a file that cannot be made. */
void WriteArrayImage_core(const _ArrayImage* a, const char* path);
/* 0, with a's size from the header and a new zeroed buffer holding the pixels
 * (a short file leaves the rest zero); 1314 with a unchanged when the file
 * cannot be opened, its header is short, a side is 0 or less, the pixels would
 * take more than 2 GiB, or there is no memory for them. */
int ReadArrayImage_core(_ArrayImage* a, const char* path);

/* The same on slot i ("%sTemp%d.arrayData") of the temp folder. With no temp
 * folder set the writers write nothing and the readers give 1314. */
void WriteArrayImage_core_LIMITMEMORY(const _ArrayImage* a, int i);
int ReadArrayImage_core_LIMITMEMORY(_ArrayImage* a, int i);
/* The same on "%sTemphdr%d_%d.arrayData" of (i, j). */
void WriteArrayImage_HDR_LIMITMEMORY(const _ArrayImage* a, int i, int j);
int ReadArrayImage_HDR_LIMITMEMORY(_ArrayImage* a, int i, int j);

/* Writes width x height x 3 bytes to "%sTempFinal.data"; nothing for a null
 * picture, a side of 0 or less, more than 2 GiB or a file that cannot be made. */
void WriteFinalImage_LIMITMEMORY(const unsigned char* rgb, int width, int height);
/* A new zeroed malloc buffer of width x height x 3 bytes filled from
 * "%sTempFinal.data" (a short file leaves zeros); the caller frees it. Null
 * when the file cannot be opened or the size is refused as above. */
unsigned char* ReadFinalImage_LIMITMEMORY(int width, int height);

/* Removes slots 0 .. n - 1, then the final picture. Missing files are ignored. */
void DeleteTempFileInHardDisk_LIMITMEMORY_core(int n);
/* Removes "%sTemphdr%d_%d.arrayData" for i in 0 .. a - 1 and j in 0 .. b - 1,
 * j in the outer loop. Missing files are ignored. */
void DeleteTempFile_HDR_InHardDisk(int a, int b);

#endif
