// Brightness matching across a seam (see seam_matching.h).
#include "stitchers/seam_matching.h"

#include <cstddef>

#include "blending/frame_pyramid_blend.h"
#include "stitchers/brightness_adjust.h"
#include "stitchers/cylinder_geometry.h"

namespace {

// A block of one plane of a frame.
struct SeamPlaneBlock {
    // Null when the block was asked for outside its plane; adjustBlock then skips it.
    unsigned char* data;
    int width;
    int height;
    int stride;

    // True only for a non-empty block lying wholly in the plane: in a plane 100 wide, a 48-wide
    // block at x 60 ends at 108 and fails.
    bool inside(int planeWidth, int planeHeight, int x, int y) const {
        return width > 0 && height > 0 && x >= 0 && y >= 0 && x + width <= planeWidth && y + height <= planeHeight;
    }
};

// Plane p (0 Y, 1 U, 2 V) of f; chroma planes have half the size.
struct PlaneOf {
    unsigned char* base;
    int width, height, stride;
    PlaneOf(const frame_t* f, int p)
        : base(p == 0   ? f->Y
               : p == 1 ? f->U
                        : f->V),
          width(p == 0 ? f->width : f->width / 2),
          height(p == 0 ? f->height : f->height / 2),
          stride(p == 0 ? f->strideY : f->strideUV) {}
    // The block at (x, y) of the given size, or an empty one when it leaves the
    // plane.
    SeamPlaneBlock block(int x, int y, int w, int h) const {
        SeamPlaneBlock b{nullptr, w, h, stride};
        // A block that leaves the plane comes back with null data and size 0, so callers test data
        // rather than the size they asked for.
        if (!b.inside(width, height, x, y)) return {nullptr, 0, 0, stride};
        b.data = base + static_cast<ptrdiff_t>(y) * stride + x;
        return b;
    }
    SeamPlaneBlock whole() const { return block(0, 0, width, height); }
};

// Mean and spread of a sample block.
struct SampleLevel {
    int mean;
    int spread;
};

SampleLevel levelOf(const SeamPlaneBlock& b, bool withSpread) {
    // The spread is measured only when asked for, since only the mean-and-spread rule reads it;
    // otherwise it stays 0.
    const int mean = getAvgYuv(b.data, b.width, b.height, b.stride);
    return {mean, withSpread ? getStdYuv(b.data, b.width, b.height, b.stride, mean) : 0};
}

// Each rule works from the side's own level and the shared one. With means 120 and 100, the
// additive rule passes 120 - 110 = 10 for the left side and -10 for the right. The gain rule
// passes a factor of 110 / 120.0001 for the left; the 0.0001 keeps a zero mean from dividing by
// zero.
void adjustBlock(const SeamPlaneBlock& b, BrightnessRule rule, SampleLevel from, SampleLevel common, double target) {
    if (b.data == nullptr) return;
    switch (rule) {
        case BrightnessRule::kAdditive:
            AdjustYuv(b.data, b.width, b.height, b.stride, from.mean - common.mean);
            break;
        case BrightnessRule::kMeanAndSpread:
            AdjustYuv_std(b.data, b.width, b.height, b.stride, from.mean, from.spread, common.mean, common.spread);
            break;
        case BrightnessRule::kGain:
            AdjustYuv_Multi(b.data, b.width, b.height, b.stride, static_cast<float>(target / (0.0001 + from.mean)));
            break;
    }
}

// The part of plane p of f that a match changes.
SeamPlaneBlock adjustedPart(const frame_t* f, int p, const SeamMatch& m, SampleRows rows) {
    const PlaneOf plane(f, p);
    // Whole planes change unless only the sample rows should. The rows arrive already halved for
    // chroma, and rows outside the plane give an empty block that is left alone.
    if (!m.adjustSampleRowsOnly) return plane.whole();
    return plane.block(0, rows.first, plane.width, rows.count);
}

void matchPlane(const SeamMatch& m, int p) {
    const int shift = p == 0 ? 0 : 1;  // chroma planes are half the size
    // Chroma coordinates are halved: luma rows from 270, 540 rows long, become rows from 135, 270
    // rows long.
    const SampleRows rows{m.rows.first >> shift, m.rows.count >> shift};
    const int width = kStitchBandWidth >> shift;
    const SeamPlaneBlock left =
        PlaneOf(m.leftPictures.back(), p).block((m.a - kHalfStitchBand) >> shift, rows.first, width, rows.count);
    const SeamPlaneBlock right =
        PlaneOf(m.right, p).block((m.b - kHalfStitchBand) >> shift, rows.first, width, rows.count);
    // Both samples must lie inside their pictures, or this plane is left as it is.
    if (left.data == nullptr || right.data == nullptr) return;
    const bool withSpread = m.rule == BrightnessRule::kMeanAndSpread;
    const SampleLevel l = levelOf(left, withSpread), r = levelOf(right, withSpread);
    // The shift and spread rules use an integer mean and the gain rule an exact one: means 101 and
    // 100 give 100 and 100.5.
    const SampleLevel common{(l.mean + r.mean) >> 1, (l.spread + r.spread) >> 1};
    const double target = (l.mean + r.mean) / 2.0;
    // Levels are measured once, before any picture changes, so every picture left of the seam
    // moves by the left sample's correction rather than by its own.
    for (frame_t* f : m.leftPictures) adjustBlock(adjustedPart(f, p, m, rows), m.rule, l, common, target);
    adjustBlock(adjustedPart(m.right, p, m, rows), m.rule, r, common, target);
}

}  // namespace

// For 1080 rows: from row 270, 540 rows.
SampleRows middleHalfRows(int height) { return {height / 4, height / 2}; }

SampleRows middle80Rows(int height) {
    constexpr float kShare = 0.8f;
    const float h = static_cast<float>(height);
    // For 1080 rows: from row 108, 864 rows.
    return {static_cast<int>(h * (1.0f - kShare) * 0.5f), static_cast<int>(h * kShare)};
}

void matchAcrossSeam(const SeamMatch& m) {
    // There is nothing to match without at least one left picture and the right one.
    if (m.leftPictures.empty() || m.right == nullptr) return;
    // Either luma alone or all three planes, luma first; each plane is measured and adjusted on
    // its own.
    const int planes = m.planes == MatchedPlanes::kAllThree ? 3 : 1;
    for (int p = 0; p < planes; ++p) matchPlane(m, p);
}
