/* Planar YUV 4:2:0 frame of the frame-based code: one-block allocation,
 * copies of frames and rectangles, plane import/export, raw ".yuv" files and
 * three two-frame blends. */
#ifndef PANOWEAVE_IMAGECORE_FRAME_H
#define PANOWEAVE_IMAGECORE_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct frame_t {
    unsigned char* Y;  // luma plane, height rows of strideY bytes
    unsigned char* U;  // Cb plane, height/2 rows of strideUV bytes
    unsigned char* V;  // Cr plane, same shape as U
    int32_t width;     // luma columns
    int32_t height;    // luma rows
    int32_t strideY;   // bytes from one luma row to the next
    int32_t strideUV;  // bytes from one chroma row to the next
    int64_t reserved;  // zero after every constructor; not read here
    frame_t* next;     // chains frames (pyramid levels, lists); zero after every constructor
};

// Marker for frameCopy2D: width/height of dst for w/h, 0 for dx/dy.
constexpr int kFrameCopyWhole = -1000000;

// Byte size of the packed I420 planes of a width x height frame.
size_t frameBytes(int width, int height);

// One block: 128-byte header area then the Y, U and V planes; clear != 0 makes
// it black (Y 0, U = V = 128). Null on failure or a non-positive size.
frame_t* allocframe(int width, int height, int clear);
// Frees a block frame; null is ignored.
void freeframe(frame_t* f);
// Lays the frame out again for a new size inside the bytes it already owns
// (the block capacity of a block frame, the current planes of a caller-buffer
// frame). 0 on success, -1 (frame unchanged) when the new planes do not fit.
int setNewSize(frame_t* f, int width, int height);
// Header over a caller's packed I420 buffer; returns f.
frame_t* setframe(frame_t* f, unsigned char* buf, int width, int height);
// Copies src's planes into dst of the same size and layout; returns dst, or
// null (nothing copied) when sizes or strides differ.
frame_t* copyframe(frame_t* dst, const frame_t* src);
// Copies a w x h luma rectangle (and its chroma) from (sx, sy) of src to
// (dx, dy) of dst; kFrameCopyWhole markers as described above. 0 on success,
// -1 (nothing copied) when a rectangle does not lie inside its frame.
int frameCopy2D(const frame_t* src, frame_t* dst, int sx, int sy, int w, int h, int dx, int dy);
// Same for packed 3-byte pixels (no bounds known: the caller guarantees them).
void frameCopy2D_RGB(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride, int sx, int sy, int w,
                     int h, int dx, int dy);
// which: 0 Y, 1 U, 2 V, 3 all three in I420 order; any other value does nothing.
void setPlaneOfFrame(frame_t* f, const unsigned char* buf, int which);
void getPlaneOfFrame(frame_t* f, unsigned char* buf, int which);
// Frame `index` of a raw I420 file as a new block frame; null when the file is
// missing or short, or on allocation failure.
frame_t* readframe(const char* path, int width, int height, int index);
// Reads one frame at the stream's position into a block frame; 0 or -1.
int readframe(frame_t* f, FILE* stream, int width, int height, int index);
// Writes the frame as a raw file; withSize != 0 inserts "_<w>x<h>" before the
// extension. 0 on success, -1 when the name does not fit or the write fails.
int saveframe(const frame_t* f, const char* name, int withSize);
// Blends of two frames of equal size and layout; new block frames, null when
// sizes or layouts differ. The caller frees them with freeframe.
frame_t* RongHeLinerReld(const frame_t* a, const frame_t* b);
frame_t* RongHeAverageReld(const frame_t* a, const frame_t* b);
frame_t* LeftAndRight_Reld(frame_t* a, frame_t* b);

#endif
