#include "imagecore/large_pictures.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

namespace {

const size_t kHugePage = size_t(2) << 20;

/* Under AddressSanitizer every block comes from the heap, where overruns are
 * caught; mapped blocks have no guard zones. */
#if defined(__SANITIZE_ADDRESS__)
#define PW_PICTURES_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PW_PICTURES_ON_HEAP 1
#endif
#endif
#ifdef PW_PICTURES_ON_HEAP
const size_t kMappedFrom = SIZE_MAX;
#else
const size_t kMappedFrom = kHugePage;
#endif

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

/* Maps at least `bytes` on a huge-page boundary; null on failure. */
uchar* mapHugeAligned(size_t bytes) {
    const size_t length = roundUp(bytes, kHugePage);
    const size_t padded = length + kHugePage;
    void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + padded, usedEnd = aligned + length;
    if (end > usedEnd) munmap(reinterpret_cast<void*>(usedEnd), end - usedEnd);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint; failure is harmless
    return reinterpret_cast<uchar*>(aligned);
}

/* Mapped blocks given back by released pictures while a job keeps them
 * (LargePictureReuse), for the job's next pictures: their pages are already
 * resident, so reusing them spares the kernel clearing fresh pages. A
 * request no spare block holds gets a new mapping into which spare blocks
 * are moved (mremap moves page tables, not bytes), so only what the spares
 * do not cover is fresh; the spares never sit beside a new mapping they
 * could have filled. The last job to end gives the spares back. */
class SpareBlocks {
public:
    /* A block of `length` bytes (a multiple of the huge page): the smallest
     * spare block that holds it, its unused tail kept as a spare; else a new
     * mapping filled with spare pages. Null when the mapping fails. */
    uchar* take(size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        return takeLocked(length);
    }

    // As take, but only while a job keeps released blocks; else null.
    uchar* takeWhileKeeping(size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        return keepers_ > 0 ? takeLocked(length) : nullptr;
    }

    void give(uchar* block, size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keepers_ > 0)
            blocks_.emplace(length, block);
        else
            munmap(block, length);
    }

    void startKeeping() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++keepers_;
    }

    void stopKeeping() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--keepers_ == 0) releaseAllLocked();
    }

private:
    uchar* takeLocked(size_t length) {
        const auto fit = blocks_.lower_bound(length);
        if (fit == blocks_.end()) return mapFilledWithSpares(length);
        uchar* block = fit->second;
        const size_t spareTail = fit->first - length;
        blocks_.erase(fit);
        if (spareTail > 0) blocks_.emplace(spareTail, block + length);
        return block;
    }

    /* A new mapping whose leading pages are spare blocks moved in, largest
     * first; both ends of every move lie on huge-page boundaries, so huge
     * pages move whole. */
    uchar* mapFilledWithSpares(size_t length) {
        uchar* mapped = mapHugeAligned(length);
        if (mapped == nullptr) {
            releaseAllLocked();
            return mapHugeAligned(length);
        }
        size_t filled = 0;
        while (filled < length && !blocks_.empty()) {
            const auto largest = std::prev(blocks_.end());
            const size_t moved = std::min(largest->first, length - filled);
            uchar* block = largest->second;
            const size_t spareTail = largest->first - moved;
            blocks_.erase(largest);
            if (spareTail > 0) blocks_.emplace(spareTail, block + moved);
            void* landed = mremap(block, moved, moved, MREMAP_MAYMOVE | MREMAP_FIXED, mapped + filled);
            if (landed == MAP_FAILED) {
                munmap(block, moved);  // a block that cannot move goes back to the system
                break;
            }
            filled += moved;
        }
        return mapped;
    }

    void releaseAllLocked() {
        for (const auto& [length, block] : blocks_) munmap(block, length);
        blocks_.clear();
    }

    std::mutex mutex_;
    int keepers_ = 0;                       // jobs that keep released blocks
    std::multimap<size_t, uchar*> blocks_;  // length -> start
};

SpareBlocks& spareBlocks() {
    // Never destroyed, like the allocator that fills it.
    static SpareBlocks* spares = new SpareBlocks;
    return *spares;
}

class LargePictureAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= sizes[i];
        }
        uchar* data = static_cast<uchar*>(data0);
        if (!data) {
            data = total >= kMappedFrom ? spareBlocks().take(roundUp(total, kHugePage))
                                        : static_cast<uchar*>(cv::fastMalloc(total));
            if (!data) CV_Error(cv::Error::StsNoMem, "picture buffer could not be mapped");
        }
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            if (u->size >= kMappedFrom)
                spareBlocks().give(u->origdata, roundUp(u->size, kHugePage));
            else
                cv::fastFree(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }
};

}  // namespace

cv::MatAllocator* largePictureAllocator() {
    // Never destroyed: pictures released during static destruction still need it.
    static LargePictureAllocator* allocator = new LargePictureAllocator;
    return allocator;
}

LargePictureReuse::LargePictureReuse() { spareBlocks().startKeeping(); }

LargePictureReuse::~LargePictureReuse() { spareBlocks().stopKeeping(); }

unsigned char* takeKeptLargeBlock(size_t bytes, size_t* length) {
    if (bytes < kMappedFrom || length == nullptr) return nullptr;
    *length = roundUp(bytes, kHugePage);
    return spareBlocks().takeWhileKeeping(*length);
}

void giveLargeBlock(unsigned char* block, size_t length) {
    if (block != nullptr) spareBlocks().give(block, length);
}

void createLargePicture(cv::Mat& m, cv::Size size, int type) {
    if (m.size() == size && m.type() == type && !m.empty()) return;
    m.release();
    m.allocator = largePictureAllocator();
    m.create(size, type);
}

cv::Mat zeroLargePicture(cv::Size size, int type) {
    cv::Mat m;
    createLargePicture(m, size, type);
    m.setTo(cv::Scalar::all(0));
    return m;
}

void copyToLargePicture(const cv::Mat& src, cv::Mat& dst) {
    dst.release();
    if (src.empty()) return;
    createLargePicture(dst, src.size(), src.type());
    src.copyTo(dst);
}
