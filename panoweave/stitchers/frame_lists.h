/* Pictures of the frame stitchers as chains of frames (linked through
 * frame_t::next) and the layout the perspective renderers need. */
#ifndef PANOWEAVE_STITCHERS_FRAME_LISTS_H
#define PANOWEAVE_STITCHERS_FRAME_LISTS_H

#include <vector>

#include "imagecore/frame.h"

/* The first count frames of the chain; empty when it holds fewer (a chain
 * that comes back to a frame already seen ends there). */
std::vector<frame_t*> framesOfChain(frame_t* first, int count);

/* Frames in the chain, counting at most limit + 1 (enough to tell a chain
 * that is too long), stopping where it comes back to a frame already seen. */
int chainLength(frame_t* first, int limit);

/* Frees every frame of a chain of block frames; null is ignored. */
void freeFrameChain(frame_t* first);

/* A frame the perspective renderers can read and write: width x height,
 * both even, its three planes packed one after another (strides width and
 * width / 2). */
bool isPackedI420(const frame_t* f, int width, int height);

/* The three plane pointers of a frame, as the perspective renderers take
 * them. */
struct FramePlanes {
    unsigned char* planes[3];
    explicit FramePlanes(const frame_t* f) : planes{f->Y, f->U, f->V} {}
};

#endif
