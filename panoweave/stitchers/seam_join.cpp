// The seam join of the strip and ring panoramas (see seam_join.h).
#include "stitchers/seam_join.h"

#include <memory>

#include "blending/frame_seam_blend.h"
#include "stitchers/cylinder_geometry.h"

namespace {

// Lets the blended band returned by blendBands be freed through freeframe on every exit path of
// the join.
struct FrameDeleter {
    void operator()(frame_t* f) const { freeframe(f); }
};
using OwnedFrame = std::unique_ptr<frame_t, FrameDeleter>;

bool columnsInside(const frame_t* f, int first, int count, int row, int rows) {
    // A zero-width range is accepted, but a negative count or one running past the frame's width
    // or height is not.
    return f != nullptr && first >= 0 && count >= 0 && first + count <= f->width && row >= 0 && row + rows <= f->height;
}

// The copies the join makes, checked before any is made.
bool joinFits(const JoinRequest& r, const frame_t* out) {
    // Follows the same column walk as joinAlongSeams so that no copy there starts out of range; a
    // band that begins before the previous seam's end gives a negative segment and fails.
    int previous = r.startColumn, position = 0;
    for (const JoinSeam& s : r.seams) {
        const int segment = s.a - kHalfStitchBand - previous;
        if (!columnsInside(s.left, previous, segment, 0, r.bandHeight) ||
            !columnsInside(s.left, s.a - kHalfStitchBand, kStitchBandWidth, 0, r.bandHeight) ||
            !columnsInside(s.right, s.b - kHalfStitchBand, kStitchBandWidth, 0, r.bandHeight) ||
            !columnsInside(out, position, segment + kStitchBandWidth, s.row, r.bandHeight))
            return false;
        position += segment + kStitchBandWidth;
        previous = s.b + kHalfStitchBand;
    }
    // With no tail frame nothing follows the last band.
    if (r.tail == nullptr) return true;
    const int rest = r.tail->width - previous;
    return columnsInside(r.tail, previous, rest, 0, r.bandHeight) &&
           columnsInside(out, position, rest, 0, r.bandHeight);
}

// Each branch returns a new frame that the caller frees; a value outside the enum gives null,
// which the join treats as failure.
frame_t* blendBands(BandBlend blend, frame_t* left, frame_t* right) {
    switch (blend) {
        case BandBlend::kOptimalSeam:
            return OptimalSeamImage(left, right, nullptr);
        case BandBlend::kLinear:
            return RongHeLinerReld(left, right);
        case BandBlend::kAverage:
            return RongHeAverageReld(left, right);
    }
    return nullptr;
}

}  // namespace

bool joinAlongSeams(const JoinRequest& r, frame_t* bandPair, frame_t* out) {
    // The right band is the frame chained after bandPair, so both must exist; a band height below
    // 2 is refused.
    if (bandPair == nullptr || bandPair->next == nullptr || out == nullptr || r.bandHeight < 2 || !joinFits(r, out))
        return false;
    // The band frames are used through headers re-laid to the band's size.
    frame_t leftBand = *bandPair, rightBand = *bandPair->next;
    if (setNewSize(&leftBand, kStitchBandWidth, r.bandHeight) != 0 ||
        setNewSize(&rightBand, kStitchBandWidth, r.bandHeight) != 0)
        return false;
    // The same walk as joinFits: previous is the next unused column of the current source and
    // position is the next output column.
    int previous = r.startColumn, position = 0;
    for (const JoinSeam& s : r.seams) {
        frameCopy2D(s.left, &leftBand, s.a - kHalfStitchBand, 0, kStitchBandWidth, r.bandHeight, 0, 0);
        frameCopy2D(s.right, &rightBand, s.b - kHalfStitchBand, 0, kStitchBandWidth, r.bandHeight, 0, 0);
        const int segment = s.a - kHalfStitchBand - previous;
        // Segments and bands are written at the seam's row offset in out, read from row 0 of their
        // sources.
        if (segment > 0) frameCopy2D(s.left, out, previous, 0, segment, r.bandHeight, position, s.row);
        position += segment;
        // The blended frame is freed at the end of each iteration.
        const OwnedFrame band(blendBands(r.blend, &leftBand, &rightBand));
        // A failed blend returns false, with the earlier seams already written into out.
        if (band == nullptr) return false;
        frameCopy2D(band.get(), out, 0, 0, kStitchBandWidth, r.bandHeight, position, s.row);
        position += kStitchBandWidth;
        previous = s.b + kHalfStitchBand;
    }
    // The tail is written at row 0 of out, not at a seam's row.
    if (r.tail != nullptr && r.tail->width > previous)
        frameCopy2D(r.tail, out, previous, 0, r.tail->width - previous, r.bandHeight, position, 0);
    return true;
}
