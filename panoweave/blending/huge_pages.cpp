// Matrix allocator that maps large buffers on transparent huge pages.
#include "blending/huge_pages.h"

#include <sys/mman.h>

#include <opencv2/core/core_c.h>

#if defined(__SANITIZE_ADDRESS__)
#define PW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PW_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// Buffers of at least one huge page are mapped (size + one huge page, for
// the alignment); the size alone tells how a buffer was obtained.
constexpr size_t kHugePage = size_t(2) << 20;

class HugePageAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step != nullptr) {
        if (data0 != nullptr && step[i] != CV_AUTOSTEP)
          total = step[i];
        else
          step[i] = total;
      }
      total *= static_cast<size_t>(sizes[i]);
    }
    cv::UMatData* u = new cv::UMatData(this);
    u->size = total;
    if (data0 != nullptr) {
      u->data = u->origdata = static_cast<uchar*>(data0);
      u->flags |= cv::UMatData::USER_ALLOCATED;
    } else if (total >= kHugePage) {
      void* mapped = mmap(nullptr, total + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) {
        delete u;
        CV_Error(cv::Error::StsNoMem, "huge-page mapping failed");
      }
      auto* aligned = reinterpret_cast<uchar*>((reinterpret_cast<uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1));
      madvise(aligned, total, MADV_HUGEPAGE);
      u->origdata = static_cast<uchar*>(mapped);
      u->data = aligned;
    } else {
      u->data = u->origdata = static_cast<uchar*>(cv::fastMalloc(total));
    }
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (u == nullptr) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
      if (u->size >= kHugePage)
        munmap(u->origdata, u->size + kHugePage);
      else
        cv::fastFree(u->origdata);
    }
    delete u;
  }
};

}  // namespace

cv::MatAllocator* hugePageAllocator() {
#if defined(PW_ADDRESS_SANITIZER)
  // AddressSanitizer guards only heap blocks: keep every buffer checkable.
  return cv::Mat::getDefaultAllocator();
#else
  static HugePageAllocator* allocator = new HugePageAllocator();  // never destroyed: matrices may outlive statics
  return allocator;
#endif
}
