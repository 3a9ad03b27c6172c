// Strip and ring cylinder panoramas: opening and closing (see
// cylinder_panorama.h; the processes are in cylinder_processes.cpp).
#include "stitchers/cylinder_panorama.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imagecore/forked_job.h"
#include "stitchers/cylinder_geometry.h"
#include "stitchers/frame_lists.h"
#include "stitchers/paging_files.h"
#include "stitchers/panorama_elements.h"
#include "tables/chart_bands.h"
#include "tables/chart_merging.h"

namespace {

constexpr int kMatrixDoubles = 9;
constexpr size_t kComposedCoordinateBytes = 4;  // per output pixel
constexpr size_t kComposedFractionBytes = 2;

bool validCount(int n) { return n >= 1 && n <= kMaxPanoramaPictures; }

bool allPacked(const std::vector<frame_t*>& pictures, int width, int height) {
    for (const frame_t* f : pictures)
        if (!isPackedI420(f, width, height)) return false;
    return true;
}

CyclinderPanorama_t* allocateRecord(int count, int elements) {
    auto* pano = static_cast<CyclinderPanorama_t*>(mem_allocz(sizeof(CyclinderPanorama_t), -1));
    if (pano == nullptr) return nullptr;
    pano->count = count;
    pano->colorMatch = 1;
    pano->clipPending = 1;
    if (elements > 0 && (pano->trans = allocateElements(elements)) == nullptr) {
        mem_free(pano);
        return nullptr;
    }
    return pano;
}

// What a close frees besides the tables, frames and record of the open.
enum class LastFrame { kFree, kLeave };

void closeRecord(CyclinderPanorama_t* pano, int elements, LastFrame last) {
    freeFrameChain(pano->warped);
    freeFrameChain(pano->bandPair);
    if (last == LastFrame::kFree) freeframe(pano->lastFrame);
    releaseElements(pano->trans, elements);
    mem_free(pano);
}

size_t tableBytes(const perspectiveTrans_t& e, size_t bytesPerPixel) {
    return static_cast<size_t>(e.composedWidth) * static_cast<size_t>(e.composedHeight) * bytesPerPixel;
}

struct FreeBuffer {
    void operator()(float* buffer) const { std::free(buffer); }
};
using MapBuffer = std::unique_ptr<float, FreeBuffer>;

// The lens's float map, read from its paging file into the caller's buffer
// or a fresh one. The file is deleted only once the open has succeeded, so
// a failed open loses nothing.
bool loadPagedFisheyeMap(fisheyeC_t* fisheye, const char* folder, MapBuffer buffer) {
    const size_t bytes = static_cast<size_t>(fisheye->width) * static_cast<size_t>(fisheye->height) * 2 * sizeof(float);
    if (fisheye->width < 1 || fisheye->height < 1) return false;
    fisheye->floatMap = buffer != nullptr ? buffer.release() : static_cast<float*>(std::calloc(bytes, 1));
    return fisheye->floatMap != nullptr && ReadTempBuffer(folder, fisheye->floatMap, bytes, 0, kPagedFisheyeMap);
}

bool composeWithLens(perspectiveTrans_t* element, fisheyeC_t* fisheye) {
    _Step1_t lens{
        fisheye->srcWidth, fisheye->srcHeight, fisheye->width, fisheye->height, fisheye->floatMap, nullptr, nullptr};
    // Each composed row depends on its own row alone: as many bands as the chart code runs.
    return HeBing_Step2_SpeedUp_MultiCore(&lens, element, kMaxChartBands);
}

template <class T>
void freeTable(T*& table) {
    mem_free(table);
    table = nullptr;
}

bool pageOutComposedTables(perspectiveTrans_t* element, const char* folder, int index) {
    const bool saved =
        SaveTempBuffer(folder, element->composedCoordinates, tableBytes(*element, kComposedCoordinateBytes), index,
                       kPagedComposedCoordinates) &&
        SaveTempBuffer(folder, element->composedFractions, tableBytes(*element, kComposedFractionBytes), index,
                       kPagedComposedFractions);
    freeTable(element->composedCoordinates);
    freeTable(element->composedFractions);
    return saved;
}

bool pageInComposedCoordinates(perspectiveTrans_t* element, const char* folder, int index) {
    if (element->composedCoordinates != nullptr) return true;
    const size_t bytes = tableBytes(*element, kComposedCoordinateBytes);
    // The read fills the table whole (or the open fails).
    element->composedCoordinates = static_cast<uint16_t*>(allocateFilledChartTable(bytes));
    return element->composedCoordinates != nullptr &&
           ReadTempBuffer(folder, element->composedCoordinates, bytes, index, kPagedComposedCoordinates);
}

// After a failed open, the element files it may have written.
void deletePagedElementTables(const char* folder, int count) {
    for (int i = 0; i < count; ++i) {
        DeleteTempBuffer(folder, i, kPagedComposedCoordinates);
        DeleteTempBuffer(folder, i, kPagedComposedFractions);
    }
}

// What the ring open is asked to do.
struct RingRequest {
    std::vector<frame_t*> pictures;  // empty: tables only
    int width;
    int height;
    int count;
    const double* matrices;
    fisheyeC_t* fisheye;
    const char* folder;
    bool paging;
    MapBuffer mapBuffer;  // where a paged map is read back (null: fresh)
};

/* Pages one element's composed tables out on a thread of its own, so that
 * the next element is built while its files are written; the tables are
 * freed once written. */
class ElementPager {
public:
    explicit ElementPager(const char* folder) : folder_(folder) {}

    void start(perspectiveTrans_t* element, int index) {
        saved_ = false;
        job_.start([this, element, index] { saved_ = pageOutComposedTables(element, folder_, index); });
    }

    // Waits for the element being written: false when its files were not
    // both written (true without one).
    bool finish() {
        job_.join();
        return saved_ && job_.error() == nullptr;
    }

private:
    const char* folder_;
    std::atomic<bool> saved_{true};
    ForkedJob job_;  // last: joined before the rest goes
};

bool buildRingElements(CyclinderPanorama_t* pano, const RingRequest& r) {
    FrameChainBuilder warped(&pano->warped);
    ElementPager pager(r.folder);
    for (int i = 0; i < r.count; ++i) {
        perspectiveTrans_t* element = &pano->trans[i];
        const frame_t* picture = r.pictures.empty() ? nullptr : r.pictures[i];
        if (!buildElement(element, r.width, r.height, picture, r.matrices + kMatrixDoubles * i, warped)) return false;
        if (r.fisheye != nullptr && !composeWithLens(element, r.fisheye)) return false;
        if (!r.paging) continue;
        if (!pager.finish()) return false;
        pager.start(element, i);
    }
    return pager.finish();
}

bool buildRing(CyclinderPanorama_t* pano, RingRequest& r) {
    if (!r.pictures.empty() && (pano->bandPair = allocateBandPair(r.width, r.height)) == nullptr) return false;
    if (r.paging && !loadPagedFisheyeMap(r.fisheye, r.folder, std::move(r.mapBuffer))) return false;
    if (!buildRingElements(pano, r)) return false;
    const int width = ringSeamSum(pano->trans, r.count);
    for (int i = 0; r.paging && i < r.count; ++i)
        if (!pageInComposedCoordinates(&pano->trans[i], r.folder, i)) return false;
    pano->outWidth = alignRingWidth(pano->trans, r.count, width);
    pano->outHeight = r.height;
    if (pano->outWidth < 1) return false;
    if (r.paging) {
        // The element files were written, so the folder fits a path buffer.
        std::strncpy(pano->pagingFolder, r.folder, sizeof pano->pagingFolder - 1);
        DeleteTempBuffer(r.folder, 0, kPagedFisheyeMap);
    }
    return true;
}

}  // namespace

CyclinderPanorama_t* InintCyclinderPanoramaHANDLE(frame_t* pictures, int n, double* matrices) {
    if (pictures == nullptr || !validCount(n) || (n > 1 && matrices == nullptr)) return nullptr;
    const std::vector<frame_t*> list = framesOfChain(pictures, n);
    if (list.empty()) return nullptr;
    for (const frame_t* f : list)
        if (!isPackedI420(f, f->width, f->height)) return nullptr;
    CyclinderPanorama_t* pano = allocateRecord(n, n - 1);
    if (pano == nullptr) return nullptr;
    const frame_t* first = list.front();
    bool built = (pano->bandPair = allocateBandPair(first->width, first->height)) != nullptr;
    FrameChainBuilder warped(&pano->warped);
    for (int i = 0; built && i + 1 < n; ++i)
        built = buildElement(&pano->trans[i], list[i]->width, list[i]->height, list[i], matrices + kMatrixDoubles * i,
                             warped);
    if (!built) {
        CloseCyclinderPanoramaHANDLE(pano);
        return nullptr;
    }
    pano->outWidth = stripPanoramaWidth(pano->trans, n - 1, first->width);
    pano->outHeight = first->height;
    return pano;
}

CyclinderPanorama_t* Inint_360_CyclinderPanoramaHANDLE(frame_t* pictures, int width, int height, int n,
                                                       double* matrices, fisheyeC_t* fisheye, char* folder) {
    return openRingReadingMapInto(pictures, width, height, n, matrices, fisheye, folder, nullptr);
}

CyclinderPanorama_t* openRingReadingMapInto(frame_t* pictures, int width, int height, int n, double* matrices,
                                            fisheyeC_t* fisheye, char* folder, float* mapBuffer) {
    MapBuffer buffer(mapBuffer);
    if (!validCount(n) || matrices == nullptr) return nullptr;
    RingRequest request{{}, width, height, n, matrices, fisheye, folder, false, std::move(buffer)};
    if (pictures != nullptr) {
        request.pictures = framesOfChain(pictures, n);
        if (request.pictures.empty() || !allPacked(request.pictures, width, height)) return nullptr;
    }
    request.paging = fisheye != nullptr && fisheye->floatMap == nullptr;
    if (request.paging && folder == nullptr) return nullptr;
    CyclinderPanorama_t* pano = allocateRecord(n, n);
    if (pano == nullptr) return nullptr;
    const bool built = buildRing(pano, request);
    closeFisheyeC(fisheye);
    if (!built) {
        if (request.paging) deletePagedElementTables(folder, n);
        Close_360_CyclinderPanoramaHANDLE(pano);
        return nullptr;
    }
    return pano;
}

void CloseCyclinderPanoramaHANDLE(CyclinderPanorama_t* pano) {
    if (pano != nullptr) closeRecord(pano, pano->count - 1, LastFrame::kFree);
}

void Close_360_CyclinderPanoramaHANDLE(CyclinderPanorama_t* pano) {
    if (pano != nullptr) closeRecord(pano, pano->count, LastFrame::kLeave);
}
