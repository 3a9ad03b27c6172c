/* The parts the strip, ring and plane panorama handles build alike: the
 * block of seam elements, the warped pictures and the band frames. */
#ifndef PANOWEAVE_STITCHERS_PANORAMA_ELEMENTS_H
#define PANOWEAVE_STITCHERS_PANORAMA_ELEMENTS_H

#include "imagecore/frame.h"
#include "tables/perspective_charts.h"

/* count zeroed elements in one block, each chained to the next; null for
 * count 0 or no memory. */
perspectiveTrans_t* allocateElements(int count);
/* Frees every table of the count elements and the block; null is ignored. */
void releaseElements(perspectiveTrans_t* elements, int count);

/* Two cleared frames of width x height, the second chained behind the
 * first; null when there is no memory. */
frame_t* allocateBandPair(int width, int height);

/* Appends frames to a chain through frame_t::next. */
class FrameChainBuilder {
public:
    explicit FrameChainBuilder(frame_t** head) : tail_(head) {}
    void append(frame_t* f) {
        *tail_ = f;
        tail_ = &f->next;
    }

private:
    frame_t** tail_;
};

/* Points the element's source planes at the picture it warps next. */
inline void setElementSource(perspectiveTrans_t* element, const frame_t* picture) {
    element->srcY = picture->Y;
    element->srcU = picture->U;
    element->srcV = picture->V;
}

/* Initialises the element over picture (width x height; picture may be
 * null) with H (mode 1) and computes its tables; with a picture also
 * allocates the warped picture (the element's output width x height),
 * renders it and appends it to warped. Sets the seam points. false when
 * the matrix is singular or memory runs out (what was allocated stays
 * with the element and the chain, for the caller's close). */
bool buildElement(perspectiveTrans_t* element, int width, int height, const frame_t* picture, const double* H,
                  FrameChainBuilder& warped);

#endif
