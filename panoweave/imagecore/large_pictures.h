/* Buffers of full-size pictures (panoramas, strips, fusion intermediates).
 * Blocks of 2 MiB and more are mapped on 2 MiB boundaries with transparent
 * huge pages requested, so that first touching hundreds of megabytes costs a
 * few hundred page faults rather than tens of thousands; on this platform
 * those faults otherwise dominate the seams, the joins and the fusions.
 * Under AddressSanitizer every block comes from the heap, where overruns are
 * caught. */
#ifndef PANOWEAVE_IMAGECORE_LARGE_PICTURES_H
#define PANOWEAVE_IMAGECORE_LARGE_PICTURES_H

#include <opencv2/core.hpp>

/* Allocator for cv::Mat: blocks of 2 MiB and more are mapped with huge pages
 * requested, smaller ones come from OpenCV's aligned heap. Thread-safe. */
cv::MatAllocator* largePictureAllocator();

/* While one of these lives, the buffers of released pictures are kept and
 * handed to the next pictures instead of going back to the system (fresh
 * pages cost the kernel a clearing each); the last one to end gives the kept
 * buffers back. For the span of a job. */
class LargePictureReuse {
public:
    LargePictureReuse();
    ~LargePictureReuse();
    LargePictureReuse(const LargePictureReuse&) = delete;
    LargePictureReuse& operator=(const LargePictureReuse&) = delete;
};

/* Raw large blocks for tables that live and go like pictures (see
 * allocateLargeTable in memory.h): while a LargePictureReuse lives, a block
 * of at least `bytes` bytes (2 MiB and more) from the kept buffers, its
 * pages already resident where a released buffer covers it, and its mapped
 * length in *length; null when no job keeps buffers, for a smaller request,
 * under AddressSanitizer, or when it cannot be mapped. The block goes back
 * with giveLargeBlock(block, *length). Thread-safe. */
unsigned char* takeKeptLargeBlock(size_t bytes, size_t* length);
void giveLargeBlock(unsigned char* block, size_t length);

/* Makes m a picture of the given size and type backed by the allocator above
 * (an m that already has that size and type is kept as it is). */
void createLargePicture(cv::Mat& m, cv::Size size, int type);

/* A new zero-filled picture backed by the allocator above. */
cv::Mat zeroLargePicture(cv::Size size, int type);

/* Copies src into dst, a new buffer of the allocator above (an empty src
 * leaves dst empty); dst shares nothing with src afterwards. */
void copyToLargePicture(const cv::Mat& src, cv::Mat& dst);

/* Makes m take its next buffers from the allocator above. */
inline cv::Mat& onLargePictures(cv::Mat& m) {
    m.allocator = largePictureAllocator();
    return m;
}

#endif
