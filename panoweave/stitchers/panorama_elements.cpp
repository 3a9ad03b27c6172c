// Parts of the panorama handles (see panorama_elements.h).
#include "stitchers/panorama_elements.h"

#include "imagecore/memory.h"
#include "stitchers/cylinder_geometry.h"
#include "stitchers/frame_lists.h"

namespace {

// Passed as the mode of InitPerspectiveTrans for every element.
constexpr int kRowMajor = 1;  // the matrices are given row by row

}  // namespace

perspectiveTrans_t* allocateElements(int count) {
    if (count < 1) return nullptr;
    const long long bytes = static_cast<long long>(count) * static_cast<long long>(sizeof(perspectiveTrans_t));
    auto* elements = static_cast<perspectiveTrans_t*>(mem_allocz(static_cast<int>(bytes), -1));
    if (elements == nullptr) return nullptr;
    // Each element's next points at its neighbour in the same block; the last keeps its zeroed
    // next, which ends the chain.
    for (int i = 0; i + 1 < count; ++i) elements[i].next = &elements[i + 1];
    return elements;
}

void releaseElements(perspectiveTrans_t* elements, int count) {
    if (elements == nullptr) return;
    // Each element's own tables are freed first, while the block that holds the elements is still
    // allocated.
    for (int i = 0; i < count; ++i) releasePerspectiveTrans(&elements[i]);
    mem_free(elements);
}

frame_t* allocateBandPair(int width, int height) {
    frame_t* first = allocframe(width, height, 1);
    // The second frame is tried only when the first exists.
    frame_t* second = first != nullptr ? allocframe(width, height, 1) : nullptr;
    if (second == nullptr) {
        freeframe(first);
        return nullptr;
    }
    first->next = second;
    return first;
}

bool buildElement(perspectiveTrans_t* element, int width, int height, const frame_t* picture, const double* H,
                  FrameChainBuilder& warped) {
    if (picture == nullptr) {
        if (!InitPerspectiveTrans(element, width, height, nullptr, H, kRowMajor)) return false;
        CalcXishu_PerspectiveTransform(element, nullptr);
    } else {
        FramePlanes source(picture);
        if (!InitPerspectiveTrans(element, width, height, source.planes, H, kRowMajor)) return false;
        // Allocated after the init, since the element's output width is known only once it is set
        // up.
        frame_t* out = allocframe(element->outWidth, picture->height, 0);
        if (out == nullptr) return false;
        // Appended at once, so the caller's close frees the frame even if a later element fails.
        warped.append(out);
        FramePlanes target(out);
        CalcXishu_PerspectiveTransform(element, target.planes);
    }
    // Runs on both paths, after the element's tables exist.
    setSeamPoints(element);
    return true;
}
