// Frame chains of the frame stitchers (see frame_lists.h).
#include "stitchers/frame_lists.h"

#include <algorithm>
#include <cstddef>

namespace {

// Linear search over the frames taken so far; it is what stops a walk where a chain loops back to
// a frame already seen.
bool seenBefore(const std::vector<frame_t*>& frames, const frame_t* f) {
    return std::find(frames.begin(), frames.end(), f) != frames.end();
}

}  // namespace

std::vector<frame_t*> framesOfChain(frame_t* first, int count) {
    std::vector<frame_t*> frames;
    for (frame_t* f = first; f != nullptr && static_cast<int>(frames.size()) < count && !seenBefore(frames, f);
         f = f->next)
        frames.push_back(f);
    // All or nothing: a chain A→B→A asked for 3 frames collects A and B, stops at the repeat and
    // returns empty.
    if (static_cast<int>(frames.size()) < count) frames.clear();
    return frames;
}

int chainLength(frame_t* first, int limit) {
    std::vector<frame_t*> frames;
    // The <= lets one frame past limit be counted: with limit 16, a 20-frame chain gives 17, which
    // tells the caller it is too long.
    for (frame_t* f = first; f != nullptr && static_cast<int>(frames.size()) <= limit && !seenBefore(frames, f);
         f = f->next)
        frames.push_back(f);
    return static_cast<int>(frames.size());
}

void freeFrameChain(frame_t* first) {
    while (first != nullptr) {
        // next is read before freeframe releases the frame that holds it.
        frame_t* next = first->next;
        freeframe(first);
        first = next;
    }
}

bool isPackedI420(const frame_t* f, int width, int height) {
    if (f == nullptr || f->Y == nullptr || width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return false;
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The planes must sit back to back: for 640 x 480, luma is 307200, so U starts 307200 bytes
    // after Y and V starts 76800 bytes after U.
    return f->width == width && f->height == height && f->strideY == width && f->strideUV == width / 2 &&
           f->U == f->Y + luma && f->V == f->U + luma / 4;
}
