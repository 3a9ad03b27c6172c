// Large picture buffers on transparent huge pages. On this platform the
// first touch of every fresh 4 KiB page is expensive; buffers of many
// megabytes (the polar join and seam work on 8000-row pictures) are mapped
// with 2 MiB alignment and advised for huge pages, which cuts those faults
// by a factor of 512. Small buffers use OpenCV's own allocation.
#ifndef PANOWEAVE_BLENDING_HUGE_PAGES_H
#define PANOWEAVE_BLENDING_HUGE_PAGES_H

#include <opencv2/core.hpp>

// The allocator; it lives for the whole process.
cv::MatAllocator* hugePageAllocator();

// Makes m take its next buffers from the huge-page allocator.
inline cv::Mat& onHugePages(cv::Mat& m) {
  m.allocator = hugePageAllocator();
  return m;
}

#endif
